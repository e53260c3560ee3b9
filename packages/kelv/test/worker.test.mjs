// The worker adapter: messages posted to it are answered with the server's messages as
// objects; a run of changes that arrive together is published once.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import test from 'node:test';

import { serveWorker } from '../worker.js';

class FakeWorker extends EventTarget {
  posted = [];
  closed = false;
  postMessage(message) {
    this.posted.push(message);
  }
  close() {
    this.closed = true;
  }
  receive(data) {
    const event = new Event('message');
    event.data = data;
    this.dispatchEvent(event);
  }
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 20));

test('a worker answers with objects, publishes a run of changes once, and closes after shutdown', async () => {
  const scope = new FakeWorker();
  const ready = serveWorker(scope, { source: fs.readFileSync(new URL('../kelv.wasm', import.meta.url)) });
  // The first messages come before the module is ready; none is lost.
  const uri = 'file:///a.kelv';
  scope.receive({ jsonrpc: '2.0', id: 1, method: 'initialize', params: { capabilities: { textDocument: { synchronization: {} } } } });
  scope.receive({ jsonrpc: '2.0', method: 'textDocument/didOpen', params: { textDocument: { uri, languageId: 'kelv', version: 1, text: '{a}:(1)' } } });
  await ready;
  await settle();
  assert.equal(scope.posted[0].id, 1);
  assert.equal(scope.posted[0].result.serverInfo.name, 'lsp-kelv');
  assert.equal(scope.posted.length, 2);
  for (const [version, text] of [[2, '{a}:(1'], [3, '{a}:(12'], [4, '{a}:(123']]) {
    scope.receive({ jsonrpc: '2.0', method: 'textDocument/didChange', params: { textDocument: { uri, version }, contentChanges: [{ text }] } });
  }
  await settle();
  assert.equal(scope.posted.length, 3);
  assert.equal(scope.posted[2].params.diagnostics[0].range.start.character, 8);  // of the last text
  scope.receive({ jsonrpc: '2.0', id: 2, method: 'shutdown' });
  await settle();
  assert.deepEqual(scope.posted[3], { jsonrpc: '2.0', id: 2, result: null });
  assert.ok(scope.closed);
});
