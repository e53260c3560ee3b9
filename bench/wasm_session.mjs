// The language-server session of bench/lsp_session.mjs over the kelv package's server (the
// WebAssembly module) in this process, handled as the browser extension's worker handles
// it: each message object handed to the module, each body it writes parsed before it would
// be posted on. Its time is this thread's CPU time in that work, the worker's share of a
// keystroke.

import { readFileSync } from 'node:fs';

import { createServer, init } from '../packages/kelv/node.js';
import { SessionMessages } from './session_messages.mjs';

const headerBytes = (body) => `Content-Length: ${body}\r\n\r\n`.length;

export class WasmSession extends SessionMessages {
  static async start(modulePath) {
    await init(readFileSync(modulePath));
    return new WasmSession();
  }

  constructor() {
    super();
    this.server = createServer();
    this.cpu = 0;
  }

  cpuMs() {
    return this.cpu;
  }

  // Everything happens within the call; what comes back is searched for the awaited body.
  send(message, key) {
    const envelope = { jsonrpc: '2.0', ...message };
    const outgoing = Buffer.byteLength(JSON.stringify(envelope));
    this.bytesOut += headerBytes(outgoing) + outgoing;
    const start = process.hrtime.bigint();
    const cpuStart = process.cpuUsage();
    const bodies = this.server.send(envelope);
    const messages = bodies.map((body) => JSON.parse(body));
    const used = process.cpuUsage(cpuStart);
    const cpu = (used.user + used.system) / 1000;
    const ms = Number(process.hrtime.bigint() - start) / 1e6;
    this.cpu += cpu;
    let reply = Buffer.alloc(0);
    bodies.forEach((body, index) => {
      const bytes = Buffer.byteLength(body);
      this.bytesIn += headerBytes(bytes) + bytes;
      const got = messages[index];
      const gotKey = got.id !== undefined ? `id:${got.id}` : got.method === 'textDocument/publishDiagnostics' ? `diagnostics:${got.params.uri}` : null;
      if (gotKey === key) reply = Buffer.from(body);
    });
    if (key && reply.length === 0) throw new Error(`no ${key} in the server's answer`);
    return { ms, cpu, bytes: reply.length, reply };
  }

  // This process's resident set: the module's memory and Node's own.
  async residentKiB() {
    return Math.round(process.memoryUsage().rss / 1024);
  }

  async stop() {
    this.send({ id: this.nextId++, method: 'shutdown', params: null });
    this.server.dispose();
  }
}
