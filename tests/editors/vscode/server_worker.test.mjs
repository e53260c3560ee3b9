// The browser extension's server worker (editors/vscode/dist/browser/server_worker.js, as
// bundled into the package) in a worker thread with the few globals a web worker gives it:
// the module's bytes first, then a session posted at once, before the module has compiled.
// Every request is answered once, as the native server answers the same messages, the last
// diagnostics are the native server's, and the worker ends after shutdown, answering nothing
// more. A module that does not compile fails the worker, so that no client waits on it.
// Usage: node --test server_worker.test.mjs, with KELV_ROOT the checkout (scripts/editor-tests
// runs it after packaging the extension).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Worker } from 'node:worker_threads';

const root = process.env.KELV_ROOT ?? fileURLToPath(new URL('../../../', import.meta.url));
const bundle = path.join(root, 'editors/vscode/dist/browser');
const binary = process.env.KELV_BINARY ?? path.join(root, 'build/release/lsp-kelv');

// A worker thread dressed as a web worker: `self`, its onmessage, postMessage, close (which
// lets the thread end) and reportError (an error as if uncaught, which fails the thread). As
// in a browser, a promise rejected unhandled does not fail it.
const webWorker = `
  const { parentPort, workerData } = require('node:worker_threads');
  process.on('unhandledRejection', () => {});
  globalThis.self = globalThis;
  globalThis.crypto ??= require('node:crypto').webcrypto;
  self.postMessage = (message) => parentPort.postMessage(message);
  self.close = () => parentPort.close();
  self.reportError = (error) => setTimeout(() => { throw error; });
  parentPort.on('message', (data) => self.onmessage({ data }));
  require('node:vm').runInThisContext(workerData);
`;

const uri = 'file:///folder/staff.kelv';
const staff = fs.readFileSync(path.join(root, 'tests/editors/fixtures/staff.kelv'), 'utf8');
const staffLines = staff.split('\n');
const at = (line, text) => ({ line, character: staffLines[line].indexOf(text) });
const comma = at(2, ', 32');

const session = [
  { id: 1, method: 'initialize', params: { processId: null, rootUri: null, capabilities: { textDocument: { synchronization: { didSave: true } } } } },
  { method: 'initialized', params: {} },
  { method: 'textDocument/didOpen', params: { textDocument: { uri, languageId: 'kelv', version: 1, text: staff } } },
  { id: 2, method: 'textDocument/hover', params: { textDocument: { uri }, position: at(2, '32') } },
  // Two changes in a row: the diagnostics of the second are the ones that stand.
  { method: 'textDocument/didChange', params: { textDocument: { uri, version: 2 }, contentChanges: [{ range: { start: comma, end: comma }, text: ',' }] } },
  { method: 'textDocument/didChange', params: { textDocument: { uri, version: 3 }, contentChanges: [{ range: { start: comma, end: { ...comma, character: comma.character + 1 } }, text: '' }] } },
  { id: 3, method: 'textDocument/formatting', params: { textDocument: { uri }, options: { tabSize: 4, insertSpaces: true } } },
  { id: 4, method: 'textDocument/semanticTokens/full', params: { textDocument: { uri } } },
  { id: 5, method: 'workspace/executeCommand', params: { command: 'kelv.toJSON', arguments: [uri] } },
  { id: 6, method: 'shutdown' },
  { method: 'exit' },
].map((message) => ({ jsonrpc: '2.0', ...message }));

// The native server on the same messages, read from a file as a whole.
function nativeAnswers() {
  const framed = Buffer.concat(session.map((message) => {
    const body = Buffer.from(JSON.stringify(message));
    return Buffer.concat([Buffer.from(`Content-Length: ${body.length}\r\n\r\n`), body]);
  }));
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'kelv-worker-')), 'in');
  fs.writeFileSync(file, framed);
  const input = fs.openSync(file, 'r');
  const run = spawnSync(binary, [], { stdio: [input, 'pipe', 'pipe'] });
  fs.closeSync(input);
  fs.rmSync(path.dirname(file), { recursive: true });
  const answers = [];
  for (let rest = run.stdout; rest.length > 0;) {
    const headerEnd = rest.indexOf('\r\n\r\n');
    const length = Number(/Content-Length: (\d+)/.exec(rest.subarray(0, headerEnd).toString())[1]);
    answers.push(JSON.parse(rest.subarray(headerEnd + 4, headerEnd + 4 + length).toString()));
    rest = rest.subarray(headerEnd + 4 + length);
  }
  return answers;
}

const startWorker = () =>
  new Worker(webWorker, { eval: true, workerData: fs.readFileSync(path.join(bundle, 'server_worker.js'), 'utf8') });

const replies = (messages) => messages.filter((message) => message.id !== undefined);
const lastDiagnostics = (messages) => messages.filter((message) => message.method === 'textDocument/publishDiagnostics').at(-1);

test('the server worker answers a session as the native server does, and ends after shutdown', { timeout: 60000 }, async () => {
  const worker = startWorker();
  const posted = [];
  const failed = new Promise((_, reject) => worker.on('error', reject));
  try {
    const module = new Uint8Array(fs.readFileSync(path.join(bundle, 'kelv.wasm'))).buffer;
    worker.postMessage(module, [module]);
    for (const message of session) worker.postMessage(message);
    worker.postMessage({ jsonrpc: '2.0', id: 7, method: 'textDocument/hover', params: { textDocument: { uri }, position: at(2, '32') } });
    worker.on('message', (message) => posted.push(message));
    await Promise.race([new Promise((resolve) => worker.on('exit', resolve)), failed]);
  } finally {
    await worker.terminate();
  }
  const native = nativeAnswers();
  assert.deepEqual(replies(posted).map((reply) => reply.id), [1, 2, 3, 4, 5, 6]);
  assert.deepEqual(replies(posted), replies(native));
  assert.deepEqual(lastDiagnostics(posted), lastDiagnostics(native));
  assert.equal(lastDiagnostics(posted).params.diagnostics.length, 2, 'the fixture\'s two errors stand after the edit and its undoing');
});

test('a module that does not compile fails the worker', { timeout: 60000 }, async () => {
  const worker = startWorker();
  try {
    const failed = new Promise((resolve) => worker.on('error', resolve));
    const broken = new Uint8Array([0, 0x61, 0x73, 0x6d, 9, 9, 9, 9]).buffer;
    worker.postMessage(broken, [broken]);
    worker.postMessage(session[0]);
    assert.match(String(await failed), /CompileError/);
  } finally {
    await worker.terminate();
  }
});
