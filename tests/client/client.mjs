// A small editor-side harness for tests: starts the lsp-kelv binary and talks to it through
// the protocol client library that editors use (vscode-jsonrpc over the process's pipes).
//
//   import { startServer } from './client.mjs';
//   const server = await startServer();          // spawned and initialized
//   const diagnostics = server.nextDiagnostics('file:///a.kelv');
//   server.open('file:///a.kelv', '{a}:(1)');
//   assert.deepEqual((await diagnostics).diagnostics, []);
//   const hover = await server.request('textDocument/hover', { textDocument: { uri }, position: { line: 0, character: 1 } });
//   const { code, stderr } = await server.stop();  // shutdown, exit, and the process's end
//
// Every framing or protocol error the library meets is collected in `server.protocolErrors`,
// so a test can check that the server wrote nothing but well-formed messages.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import protocol from 'vscode-languageserver-protocol/node';

const {
  createProtocolConnection,
  StreamMessageReader,
  StreamMessageWriter,
  InitializeRequest,
  ShutdownRequest,
  ExitNotification,
  DidOpenTextDocumentNotification,
  DidChangeTextDocumentNotification,
  DidCloseTextDocumentNotification,
  PublishDiagnosticsNotification,
} = protocol;

export const binary = process.env.KELV_BINARY;

export class KelvServer {
  constructor(child) {
    this.process = child;
    this.stderr = '';
    this.protocolErrors = [];
    this.versions = new Map();
    // Diagnostics notifications not yet taken, and tests waiting for one, by URI.
    this.published = new Map();
    this.waiting = new Map();
    // 'close' comes after the process has ended and its pipes are drained.
    this.exited = new Promise((resolve) => child.on('close', (code, signal) => resolve({ code, signal })));
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (text) => { this.stderr += text; });
    child.stdin.on('error', () => {});  // a server that has ended refuses further writes
    // Only what the server wrote counts as a protocol error; a write refused by a server that
    // has already ended (the exit after a shutdown) does not.
    const reader = new StreamMessageReader(child.stdout);
    reader.onError((error) => this.protocolErrors.push(String(error)));
    this.connection = createProtocolConnection(reader, new StreamMessageWriter(child.stdin));
    this.connection.onNotification(PublishDiagnosticsNotification.type, (params) => this.#deliver(params));
    this.connection.listen();
  }

  #deliver(params) {
    const waiters = this.waiting.get(params.uri);
    if (waiters?.length) {
      waiters.shift()(params);
      return;
    }
    if (!this.published.has(params.uri)) this.published.set(params.uri, []);
    this.published.get(params.uri).push(params);
  }

  // The next publishDiagnostics params for `uri` ({ uri, diagnostics }), in order of arrival.
  nextDiagnostics(uri, timeoutMs = 60000) {
    const queued = this.published.get(uri);
    if (queued?.length) return Promise.resolve(queued.shift());
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no diagnostics for ${uri} within ${timeoutMs} ms`)), timeoutMs);
      if (!this.waiting.has(uri)) this.waiting.set(uri, []);
      this.waiting.get(uri).push((params) => { clearTimeout(timer); resolve(params); });
    });
  }

  // `capabilities` is what the client declares; an empty object declares nothing.
  initialize(capabilities = {}) {
    return this.connection.sendRequest(InitializeRequest.type, { processId: process.pid, rootUri: null, capabilities });
  }

  // Sends didOpen; the diagnostics follow (take them with nextDiagnostics).
  open(uri, text, languageId = 'kelv') {
    this.versions.set(uri, 1);
    return this.connection.sendNotification(DidOpenTextDocumentNotification.type, {
      textDocument: { uri, languageId, version: 1, text },
    });
  }

  // Sends didChange with the full new text, as the server asks for (full sync).
  change(uri, text) {
    const version = (this.versions.get(uri) ?? 0) + 1;
    this.versions.set(uri, version);
    return this.connection.sendNotification(DidChangeTextDocumentNotification.type, {
      textDocument: { uri, version },
      contentChanges: [{ text }],
    });
  }

  close(uri) {
    this.versions.delete(uri);
    return this.connection.sendNotification(DidCloseTextDocumentNotification.type, { textDocument: { uri } });
  }

  // Any request by method name, e.g. 'textDocument/hover'; resolves with its result.
  request(method, params) {
    return this.connection.sendRequest(method, params);
  }

  notify(method, params) {
    return this.connection.sendNotification(method, params);
  }

  // Shutdown and exit as an editor ends a session; resolves with the exit code and stderr.
  // The server stops reading after the shutdown, so the exit may find the pipe closed.
  async stop() {
    await this.connection.sendRequest(ShutdownRequest.type);
    try {
      await this.connection.sendNotification(ExitNotification.type);
    } catch {
      // already gone
    }
    const ended = await this.exited;
    this.connection.dispose();
    return { ...ended, stderr: this.stderr };
  }

  // Ends the process without the protocol (for tests that leave a server broken).
  async kill() {
    this.process.kill('SIGKILL');
    await this.exited;
    this.connection.dispose();
  }
}

// Spawns the binary (KELV_BINARY unless given) and initializes it, declaring `capabilities`,
// unless told not to.
export async function startServer({ path = binary, args = [], initialize = true, capabilities = {} } = {}) {
  if (!path) throw new Error('KELV_BINARY is not set: run the tests through ctest, or set it to the built binary');
  const server = new KelvServer(spawn(path, args, { stdio: ['pipe', 'pipe', 'pipe'] }));
  if (initialize) server.initializeResult = await server.initialize(capabilities);
  return server;
}

// Runs `body` against a fresh server started with `options` (as startServer takes them),
// which must then end cleanly and have sent nothing the protocol forbids.
export async function withServer(body, options = {}) {
  const server = await startServer(options);
  try {
    await body(server);
  } catch (error) {
    await server.kill();
    throw error;
  }
  assert.deepEqual(await server.stop(), { code: 0, signal: null, stderr: '' });
  assert.deepEqual(server.protocolErrors, []);
}

// Peak resident memory (VmHWM) and current resident memory (VmRSS) of a process, in KiB.
export async function memoryOf(pid) {
  const { readFile } = await import('node:fs/promises');
  const status = await readFile(`/proc/${pid}/status`, 'utf8');
  const field = (name) => Number(status.match(new RegExp(`^${name}:\\s+(\\d+)`, 'm'))?.[1] ?? NaN);
  return { rss: field('VmRSS'), peak: field('VmHWM') };
}
