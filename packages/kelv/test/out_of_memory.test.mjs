// An allocation that fails in the module (a trap) throws KelvError OutOfMemory, and the
// instance that failed is never used again: the module is run here with its memory capped
// at 64 MiB, so that a large text runs it out.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import test from 'node:test';

import * as kelv from '../node.js';

function leb128(value) {
  const bytes = [];
  do {
    let byte = value & 0x7f;
    value >>>= 7;
    if (value !== 0) byte |= 0x80;
    bytes.push(byte);
  } while (value !== 0);
  return bytes;
}

function readLeb128(bytes, at) {
  let value = 0;
  let shift = 0;
  for (;;) {
    const byte = bytes[at++];
    value += (byte & 0x7f) * 2 ** shift;
    shift += 7;
    if ((byte & 0x80) === 0) return [value, at];
  }
}

// The module with its one memory's maximum set to `pages` of 64 KiB.
function capped(module, pages) {
  const parts = [module.subarray(0, 8)];
  let at = 8;
  while (at < module.length) {
    const id = module[at];
    const [size, bodyAt] = readLeb128(module, at + 1);
    const end = bodyAt + size;
    if (id === 5) {
      let [count, limitsAt] = readLeb128(module, bodyAt);
      assert.equal(count, 1);
      assert.equal(module[limitsAt] & 1, 1, 'the memory has a maximum');
      const [initial] = readLeb128(module, limitsAt + 1);
      const body = [1, 1, ...leb128(initial), ...leb128(pages)];
      parts.push(Uint8Array.from([5, ...leb128(body.length), ...body]));
    } else {
      parts.push(module.subarray(at, end));
    }
    at = end;
  }
  return Buffer.concat(parts);
}

await kelv.init(new WebAssembly.Module(capped(fs.readFileSync(new URL('../kelv.wasm', import.meta.url)), 1024)));

const large = '[{name,age@int,tags@[str]}]:' + '(Alice Smith,30,[a,b,c]),'.repeat(500000);

test('a conversion that runs the memory out fails with OutOfMemory, and the next one works', () => {
  assert.equal(kelv.compress('{a}:( 1 )'), '{a}:(1)');
  assert.throws(() => kelv.toJSON(large), { name: 'KelvError', code: 'OutOfMemory' });
  assert.equal(kelv.compress('{a}:( 1 )'), '{a}:(1)');
  assert.ok(kelv.memoryBytes() < 16 << 20, 'a fresh instance');
});

test('a server that runs the memory out has ended', () => {
  const server = kelv.createServer();
  server.send({ jsonrpc: '2.0', id: 1, method: 'initialize', params: { capabilities: {} } });
  const open = (n) => ({ jsonrpc: '2.0', method: 'textDocument/didOpen', params: { textDocument: { uri: `file:///${n}.kelv`, languageId: 'kelv', version: 1, text: large } } });
  assert.throws(() => { for (let n = 0; n < 20; n++) server.send(open(n)); }, { code: 'OutOfMemory' });
  assert.ok(server.ended);
  assert.equal(server.exitCode, undefined);
  assert.deepEqual(server.send({ jsonrpc: '2.0', id: 2, method: 'shutdown' }), []);
  const fresh = kelv.createServer();
  assert.equal(fresh.send({ jsonrpc: '2.0', id: 1, method: 'initialize', params: { capabilities: {} } }).length, 1);
});
