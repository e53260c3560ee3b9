// The shared table of cases (tests/cases/surfaces.json) through the package: each case gives
// what it pins, and exactly what the native binary gives for the same bytes.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import test from 'node:test';

import * as kelv from '../node.js';
import { checkLine, options, repository, runNative, withoutFileNames } from './native.mjs';

await kelv.init();

const table = JSON.parse(fs.readFileSync(path.join(repository, 'tests/cases/surfaces.json'), 'utf8'));
const functions = { from_json: 'fromJSON', to_json: 'toJSON', format: 'format', compress: 'compress', check: 'check' };

function inputOf(each) {
  return each.input_hex !== undefined ? Buffer.from(each.input_hex, 'hex') : Buffer.from(each.input, 'utf8');
}

function outcome(name, input) {
  try {
    return { value: kelv[name](new Uint8Array(input)) };
  } catch (error) {
    assert.ok(error instanceof kelv.KelvError, String(error));
    return { error };
  }
}

for (const each of table.cases) {
  test(`${each.operation}: ${each.name}`, () => {
    const name = functions[each.operation];
    const input = inputOf(each);
    const native = runNative([options[name]], input);
    const { value, error } = outcome(name, input);
    if (name === 'check') {
      const lines = value.map(checkLine);
      assert.deepEqual(lines, withoutFileNames(native.out));
      if (each.diagnostics) assert.deepEqual(lines, each.diagnostics);
      return;
    }
    if (each.error) {
      assert.equal(error?.code, each.error);
      assert.equal(native.err, `error: ${name === 'toJSON' || name === 'fromJSON' ? 'error.' : ''}${each.error}\n`);
      if (each.place) assert.deepEqual([error.line, error.character], each.place);
      else assert.equal(error.line, undefined);
      return;
    }
    assert.equal(error, undefined);
    const text = name === 'fromJSON' ? value.text : value;
    assert.ok(Buffer.from(text).equals(native.out), 'the same bytes as the binary');
    if (each.output !== undefined) assert.equal(Buffer.from(text).toString('utf8'), each.output);
    const warning = name === 'fromJSON' ? value.warning : undefined;
    assert.equal(warning, each.warning);
    assert.equal(native.err, warning !== undefined && name === 'fromJSON' ? `warning: ${warning}\n` : native.err);
    // A text given as a string gives the same text back as a string.
    if (each.input_hex === undefined) {
      const fromString = kelv[name](each.input);
      assert.equal(name === 'fromJSON' ? fromString.text : fromString, Buffer.from(text).toString('utf8'));
    }
  });
}
