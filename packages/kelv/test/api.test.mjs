// The package's own terms: strings and bytes, UTF-16 positions, the 16 MiB bound counted in
// bytes, the shape of KelvError, and what happens around a failure.
import assert from 'node:assert/strict';
import test from 'node:test';

import * as kelv from '../node.js';

await kelv.init();

test('strings give strings, bytes give bytes', () => {
  assert.equal(typeof kelv.compress('{a}:(1)'), 'string');
  const bytes = kelv.compress(new Uint8Array(Buffer.from('{a}:( 1 )')));
  assert.ok(bytes instanceof Uint8Array);
  assert.equal(Buffer.from(bytes).toString(), '{a}:(1)');
  assert.ok(kelv.fromJSON(new Uint8Array(Buffer.from('[1]'))).text instanceof Uint8Array);
});

test('ill-formed bytes pass through format as the binary writes them; strings cannot hold them', () => {
  const raw = new Uint8Array([0x5b, 0x61, 0xff, 0x62, 0x5d]);  // [a\xFFb]
  assert.deepEqual([...kelv.compress(raw)], [...raw]);
  // A lone surrogate in a string is encoded as U+FFFD before the module sees it.
  assert.equal(kelv.compress('[a\ud800b]'), '[a\ufffdb]');
});

test('a failure is a KelvError naming the error, with a zero-based place in UTF-16 units', () => {
  const error = (() => {
    try {
      kelv.toJSON('{a}:(😀,30');
    } catch (thrown) {
      return thrown;
    }
  })();
  assert.ok(error instanceof kelv.KelvError);
  assert.ok(error instanceof Error);
  assert.equal(error.name, 'KelvError');
  assert.equal(error.code, 'ParseError');
  assert.deepEqual([error.line, error.character], [0, 10]);
  assert.equal(error.message, 'ParseError at line 1, column 11');
  // The same text as bytes: columns in bytes.
  assert.throws(() => kelv.toJSON(new Uint8Array(Buffer.from('{a}:(😀,30'))), { code: 'ParseError', character: 12 });
  assert.throws(() => kelv.fromJSON('{"a":1,"a":2}'), { code: 'DuplicateField', line: 0, character: 7 });
  assert.throws(() => kelv.fromJSON(''), { code: 'UnexpectedEndOfInput' });
  assert.throws(() => kelv.format(42), TypeError);
});

test('check counts characters in UTF-16 units after a byte-order mark', () => {
  const [diagnostic] = kelv.check('\ufeff{n@int}:(é😀x)');
  assert.deepEqual(diagnostic, {
    line: 0, character: 9, endLine: 0, endCharacter: 13, severity: 2,
    message: "field 'n' expects int, found 'é😀x'", code: 'value-type',
  });
  assert.deepEqual(kelv.check('{a}:(1)'), []);
});

test('inputs over 16 MiB fail with StreamTooLong, counted in UTF-8 bytes', () => {
  const limit = kelv.MAX_TEXT_BYTES;
  assert.equal(limit, 16 * 1024 * 1024);
  assert.throws(() => kelv.compress(new Uint8Array(limit + 1)), { code: 'StreamTooLong' });
  // Fewer UTF-16 units than the limit, more bytes: é is two bytes.
  assert.throws(() => kelv.toJSON('é'.repeat(limit / 2 + 1)), { code: 'StreamTooLong' });
  assert.throws(() => kelv.check(' '.repeat(limit + 1)), { code: 'StreamTooLong' });
  assert.equal(kelv.compress(' '.repeat(limit)), '');
});

test('a result past the output bound is OutOfMemory, and the next call works', () => {
  // A pretty layout 40,000 levels deep passes the 1 GiB bound.
  assert.throws(() => kelv.format('['.repeat(40000) + '1'), { code: 'OutOfMemory' });
  assert.equal(kelv.compress('{a}:(1)'), '{a}:(1)');
});

test('the memory of repeated conversions stays as large as the first left it', () => {
  const text = '[{name,age@int,tags@[str]}]:' + '(Alice Smith,30,[a,b,c]),'.repeat(40000);
  const sizes = [];
  for (let i = 0; i < 20; i++) {
    kelv.toJSON(text);
    kelv.format(text);
    sizes.push(kelv.memoryBytes());
  }
  assert.equal(sizes.at(-1), sizes[0]);
});

test('string positions are the byte positions counted again in UTF-16 units, in any order', () => {
  const texts = [
    '[{n@int,m@bool}]:(é,x),(😀,y,z),(ü)',
    '\ufeff{a@int,b@bool}:(😀😀,é)\n[{x@int}]:(a\u00e9,)',
    '[{k@int}]:' + '(ß),'.repeat(50) + '(1,2,3)),((',
  ];
  for (const text of texts) {
    const bytes = Buffer.from(text, 'utf8');
    const mark = text.startsWith('\ufeff') ? 3 : 0;
    const lines = bytes.subarray(mark).toString('utf8').split('\n').map((line) => Buffer.from(line, 'utf8'));
    const units = (line, column) => lines[line].subarray(0, column).toString('utf8').length;
    const expected = kelv.check(new Uint8Array(bytes)).map((d) => ({
      ...d, character: units(d.line, d.character), endCharacter: units(d.endLine, d.endCharacter),
    }));
    assert.ok(expected.length > 1);
    assert.deepEqual(kelv.check(text), expected);
  }
});
