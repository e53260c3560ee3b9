// Every function on the bench texts and on a generated corpus of Kelv and JSON texts (broken
// ones and ill-formed bytes among them) gives exactly the native binary's bytes, its
// warning and its error name.
import assert from 'node:assert/strict';
import test from 'node:test';

import * as kelv from '../node.js';
import { benchText, forms } from './bench_texts.mjs';
import { checkLine, options, runNative, withoutFileNames } from './native.mjs';

await kelv.init();

function jsonForm(run) {
  return run.err.startsWith('error: error.') ? run.err.slice('error: error.'.length, -1) : run.err.slice('error: '.length, -1);
}

function assertSame(name, input) {
  const native = runNative([options[name]], input);
  let value;
  try {
    value = kelv[name](new Uint8Array(input));
  } catch (error) {
    assert.ok(error instanceof kelv.KelvError, String(error));
    assert.equal(native.status, 1, `the binary succeeded where the package failed with ${error.code}`);
    assert.equal(error.code, jsonForm(native));
    return;
  }
  if (name === 'check') {
    assert.deepEqual(value.map(checkLine), withoutFileNames(native.out));
    return;
  }
  assert.equal(native.status, 0, native.err);
  const text = name === 'fromJSON' ? value.text : value;
  assert.ok(Buffer.from(text).equals(native.out), `${name}: the same bytes as the binary`);
  if (name === 'fromJSON') assert.equal(native.err, value.warning === undefined ? '' : `warning: ${value.warning}\n`);
}

const kelvFunctions = ['toJSON', 'format', 'compress', 'check'];

test('the bench texts of 1 MiB', () => {
  for (const form of forms) {
    const text = benchText(form, 1);
    for (const name of kelvFunctions) assertSame(name, text);
    const json = runNative(['--to-json'], text).out;
    assertSame('fromJSON', json);
  }
});

test('the bench texts of 16 MiB', () => {
  for (const form of ['object-array', 'dense']) {
    const text = benchText(form, 16);
    for (const name of kelvFunctions) assertSame(name, text);
    // Its JSON passes the bound: StreamTooLong from both.
    assertSame('fromJSON', runNative(['--to-json'], text).out);
  }
});

// A small seeded generator, so that a failure names a text that can be made again.
function random(seed) {
  let state = seed >>> 0 || 1;
  return (bound) => {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    return (state >>> 0) % bound;
  };
}

const kelvPieces = ['{', '}', '[', ']', '(', ')', ',', ':', '@', 'int', 'float', 'str', 'bool', 'name', 'age', 'e-mail',
  '名前', ' ', '\n', '\t', '/* c */', '/*', '"q\\"s"', '"', '\\', '\\,', '12', '-3.5e2', '007', 'true', 'x y', '\r\n',
  '\ufeff', '\u{1F600}', 'é'];
const badBytes = [[0xff], [0xc3], [0xe2, 0x82], [0xed, 0xa0, 0x80], [0xf4, 0x90, 0x80, 0x80], [0x00], [0x80]];

function kelvText(next) {
  const parts = [];
  const count = 1 + next(40);
  for (let i = 0; i < count; i++) {
    if (next(12) === 0) parts.push(Buffer.from(badBytes[next(badBytes.length)]));
    else parts.push(Buffer.from(kelvPieces[next(kelvPieces.length)], 'utf8'));
  }
  return Buffer.concat(parts);
}

function jsonValue(next, depth) {
  switch (depth > 3 ? next(4) : next(7)) {
    case 0: return next(1000) - 500;
    case 1: return [1.5, 1e30, -0.25, 2.0e-7, 123456789.125][next(5)];
    case 2: return ['a', 'x,y', 'int', '', 'é\n', '"q"', '\u0001'][next(7)];
    case 3: return [true, false, null][next(3)];
    case 4: return Array.from({ length: next(4) }, () => jsonValue(next, depth + 1));
    default: {
      const object = {};
      for (let i = next(4); i > 0; i--) object[['a', 'b', 'name', 'int', 'k k'][next(5)]] = jsonValue(next, depth + 1);
      return object;
    }
  }
}

function jsonText(next) {
  const value = next(3) === 0 ? jsonValue(next, 0) : Array.from({ length: 1 + next(5) }, () => jsonValue(next, 1));
  const text = JSON.stringify(value, null, next(2) === 0 ? 2 : undefined);
  // Now and then a broken one: cut short, or a byte changed.
  if (next(6) === 0) return Buffer.from(text.slice(0, next(text.length + 1)), 'utf8');
  if (next(8) === 0) return Buffer.concat([Buffer.from(text, 'utf8'), Buffer.from(badBytes[next(badBytes.length)])]);
  return Buffer.from(text, 'utf8');
}

test('a generated corpus of Kelv texts', () => {
  for (let seed = 1; seed <= 150; seed++) {
    const text = kelvText(random(seed));
    for (const name of kelvFunctions) assertSame(name, text);
  }
});

test('a generated corpus of JSON texts', () => {
  for (let seed = 1; seed <= 150; seed++) assertSame('fromJSON', jsonText(random(seed * 7919)));
});
