// The server fed one message at a time gives, for the same messages, the same bytes as the
// native server reading them from its standard input: every session of the protocol tests
// (tests/client), recorded as the client wrote it, is replayed through both.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import test from 'node:test';

import * as kelv from '../node.js';
import { binary, repository, serveNative } from './native.mjs';

await kelv.init();

// Runs the protocol tests with the recorder in place of the server; gives the sessions.
function recordSessions() {
  const directory = fs.mkdtempSync(path.join(os.tmpdir(), 'kelv-sessions-'));
  const client = path.join(repository, 'tests/client');
  const env = { ...process.env };
  delete env.NODE_TEST_CONTEXT;  // a run of its own, not a part of this one
  const run = spawnSync(process.execPath, ['--test', '--test-reporter=dot', client], {
    cwd: client,
    env: {
      ...env,
      KELV_BINARY: path.join(repository, 'packages/kelv/test/record_server'),
      KELV_RECORD_SERVER: binary,
      KELV_RECORD_DIR: directory,
    },
    encoding: 'utf8',
    maxBuffer: 1 << 28,
  });
  const sessions = fs.readdirSync(directory).map((name) => fs.readFileSync(path.join(directory, name)));
  fs.rmSync(directory, { recursive: true });
  return { sessions, run };
}

// The bodies of a stream of framed messages as a client writes them.
function bodies(stream) {
  const found = [];
  let at = 0;
  while (at < stream.length) {
    const headerEnd = stream.indexOf('\r\n\r\n', at);
    if (headerEnd < 0) break;
    const length = Number(/Content-Length: *(\d+)/i.exec(stream.subarray(at, headerEnd).toString('latin1'))[1]);
    found.push(stream.subarray(headerEnd + 4, headerEnd + 4 + length));
    at = headerEnd + 4 + length;
  }
  return found;
}

function replay(stream) {
  const log = [];
  const server = kelv.createServer({ onLog: (line) => log.push(`${line}\n`) });
  const written = [];
  // Read from a file, the native server finds every next message already there.
  for (const body of bodies(stream)) written.push(server.sendBytes(new Uint8Array(body), { moreWaiting: true }));
  written.push(server.finishBytes());
  return { out: Buffer.concat(written), err: log.join(''), exitCode: server.exitCode };
}

test('every session of the protocol tests gives the native server\'s bytes', { skip: !fs.existsSync(path.join(repository, 'tests/client/node_modules')) && 'run scripts/setup first' }, () => {
  const { sessions, run } = recordSessions();
  assert.ok(sessions.length >= 30, `only ${sessions.length} sessions recorded:\n${run.stdout}\n${run.stderr}`);
  let messages = 0;
  for (const stream of sessions) {
    const native = serveNative(stream);
    const wasm = replay(stream);
    messages += bodies(stream).length;
    assert.ok(wasm.out.equals(native.out), `a session of ${bodies(stream).length} messages answered differently:\n${stream.subarray(0, 600)}`);
    assert.equal(wasm.err, native.err);
    assert.equal(wasm.exitCode, native.status);
  }
  assert.ok(messages > 200);
});

test('diagnostics after changes wait for the next message that is no change of the document', () => {
  const server = kelv.createServer();
  const uri = 'file:///a.kelv';
  server.send({ jsonrpc: '2.0', id: 1, method: 'initialize', params: { capabilities: { textDocument: { synchronization: {} } } } });
  assert.equal(server.send({ jsonrpc: '2.0', method: 'textDocument/didOpen', params: { textDocument: { uri, languageId: 'kelv', version: 1, text: '{a}:(1' } } }, { moreWaiting: true }).length, 1);
  const change = (version, text) => ({ jsonrpc: '2.0', method: 'textDocument/didChange', params: { textDocument: { uri, version }, contentChanges: [{ text }] } });
  assert.equal(server.send(change(2, '{a}:(1)'), { moreWaiting: true }).length, 0);
  const published = server.send(change(3, '{a}:(2'));
  assert.equal(published.length, 1);
  assert.equal(JSON.parse(published[0]).params.diagnostics[0].message, 'expected rparen');  // of the last text
  assert.deepEqual(server.send({ jsonrpc: '2.0', id: 2, method: 'shutdown' }), ['{"jsonrpc":"2.0","id":2,"result":null}']);
  assert.ok(server.ended);
  assert.equal(server.exitCode, 0);
  assert.deepEqual(server.send({ jsonrpc: '2.0', method: 'exit' }), []);
});

test('exit ends the server at once, as it ends the process', () => {
  const server = kelv.createServer();
  assert.deepEqual(server.send('{"jsonrpc":"2.0","method":"exit"}'), []);
  assert.ok(server.ended);
  assert.equal(server.exitCode, 0);
});
