// A language-server session driven as an editor drives it, for the server benchmarks: the
// binary spawned, messages framed here (plain Node, no packages), each reply awaited and
// timed by wall clock and by the server's own CPU time.

import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { readFile } from 'node:fs/promises';

import { SessionMessages } from './session_messages.mjs';

export class Session extends SessionMessages {
  constructor(path) {
    super();
    this.child = spawn(path, [], { stdio: ['pipe', 'pipe', 'inherit'] });
    this.pending = Buffer.alloc(0);
    this.chunks = [];  // received after `pending`, joined only once a whole body is there
    this.chunkBytes = 0;
    this.needed = 0;   // bytes `pending` must hold before it is worth looking again
    this.waiters = new Map();  // 'id:N' or 'diagnostics:URI' -> resolve
    this.child.stdout.on('data', (chunk) => this.#receive(chunk));
  }

  #receive(chunk) {
    this.bytesIn += chunk.length;
    this.chunks.push(chunk);
    this.chunkBytes += chunk.length;
    if (this.pending.length + this.chunkBytes < this.needed) return;
    this.pending = Buffer.concat([this.pending, ...this.chunks]);
    this.chunks = [];
    this.chunkBytes = 0;
    for (;;) {
      const headerEnd = this.pending.indexOf('\r\n\r\n');
      if (headerEnd < 0) return;
      const length = Number(/Content-Length: (\d+)/.exec(this.pending.subarray(0, headerEnd).toString())[1]);
      this.needed = headerEnd + 4 + length;
      if (this.pending.length < this.needed) return;
      this.needed = 0;
      const body = this.pending.subarray(headerEnd + 4, headerEnd + 4 + length);
      this.pending = this.pending.subarray(headerEnd + 4 + length);
      this.#deliver(body, length);
    }
  }

  // Only the envelope is looked at: parsing a large result would be the driver's time.
  #deliver(body, length) {
    const head = body.subarray(0, 256).toString();
    const id = /^\{"jsonrpc":"2.0","id":(\d+)/.exec(head);
    const uri = /"method":"textDocument\/publishDiagnostics","params":\{"uri":"([^"]*)"/.exec(head);
    const key = id ? `id:${id[1]}` : uri ? `diagnostics:${uri[1]}` : null;
    const resolve = key && this.waiters.get(key);
    if (resolve) {
      this.waiters.delete(key);
      resolve({ length, body });
    }
  }

  // The server's own CPU time so far in ms (scheduler statistics, in nanoseconds): steadier
  // than wall time on a shared machine, and free of the driver's own work.
  cpuMs() {
    return Number(readFileSync(`/proc/${this.child.pid}/schedstat`, 'utf8').split(' ')[0]) / 1e6;
  }

  async send(message, key) {
    const body = Buffer.from(JSON.stringify({ jsonrpc: '2.0', ...message }));
    const done = key ? new Promise((resolve) => this.waiters.set(key, resolve)) : Promise.resolve({ length: 0 });
    const cpuStart = this.cpuMs();
    const start = process.hrtime.bigint();
    const header = `Content-Length: ${body.length}\r\n\r\n`;
    this.bytesOut += header.length + body.length;
    this.child.stdin.write(header);
    this.child.stdin.write(body);
    const { length: bytes, body: reply } = await done;
    const ms = Number(process.hrtime.bigint() - start) / 1e6;
    return { ms, cpu: this.cpuMs() - cpuStart, bytes, reply };
  }

  async peakKiB() {
    const status = await readFile(`/proc/${this.child.pid}/status`, 'utf8');
    return Number(/^VmHWM:\s+(\d+)/m.exec(status)[1]);
  }

  async residentKiB() {
    const status = await readFile(`/proc/${this.child.pid}/status`, 'utf8');
    return Number(/^VmRSS:\s+(\d+)/m.exec(status)[1]);
  }

  async stop() {
    await this.request('shutdown', null);
    this.child.stdin.end();
    await new Promise((resolve) => this.child.on('close', resolve));
  }
}

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor((sorted.length - 1) / 2)];
}

