// Drives lsp-kelv as an editor would on one large document and prints the latencies:
// didOpen and each didChange until its diagnostics notification arrives, then each feature
// request (at a position in the middle of the text) until its response arrives; and the
// server's peak resident memory, after the changes and after the requests. Plain Node, no
// packages: messages are framed here.
//
//   node bench/server_session.mjs BINARY FILE LABEL [REPEATS [REQUEST,...]]
//
// The optional list names the request rows to run (all by default). The requests ask at
// the start of the middle line, or in the middle of the text when it is a single line.
// To measure another request, add a row to `requests` below: a label, the method, and a
// function from the document (its URI, text and a middle position) to the params.

import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { readFile } from 'node:fs/promises';

const [binary, file, label, repeatsArgument, onlyArgument] = process.argv.slice(2);
const repeats = Number(repeatsArgument ?? process.env.BENCH_REPEATS ?? 5);

const requests = [
  { label: 'hover', method: 'textDocument/hover', params: (doc) => ({ textDocument: { uri: doc.uri }, position: doc.middle }) },
  { label: 'completion', method: 'textDocument/completion', params: (doc) => ({ textDocument: { uri: doc.uri }, position: doc.middle }) },
  { label: 'cursorInfo', method: 'kelv/cursorInfo', params: (doc) => ({ textDocument: { uri: doc.uri }, position: doc.middle }) },
  { label: 'semanticTokens', method: 'textDocument/semanticTokens/full', params: (doc) => ({ textDocument: { uri: doc.uri } }) },
  {
    label: 'inlayHint',
    method: 'textDocument/inlayHint',
    params: (doc) => ({ textDocument: { uri: doc.uri }, range: { start: { line: 0, character: 0 }, end: doc.end } }),
  },
  { label: 'definition', method: 'textDocument/definition', params: (doc) => ({ textDocument: { uri: doc.uri }, position: doc.middle }) },
  { label: 'highlight', method: 'textDocument/documentHighlight', params: (doc) => ({ textDocument: { uri: doc.uri }, position: doc.middle }) },
  { label: 'selection', method: 'textDocument/selectionRange', params: (doc) => ({ textDocument: { uri: doc.uri }, positions: [doc.middle] }) },
  {
    label: 'references',
    method: 'textDocument/references',
    params: (doc) => ({ textDocument: { uri: doc.uri }, position: doc.middle, context: { includeDeclaration: true } }),
  },
  { label: 'symbols', method: 'textDocument/documentSymbol', params: (doc) => ({ textDocument: { uri: doc.uri } }) },
  { label: 'folding', method: 'textDocument/foldingRange', params: (doc) => ({ textDocument: { uri: doc.uri } }) },
  {
    label: 'codeAction',
    method: 'textDocument/codeAction',
    params: (doc) => ({ textDocument: { uri: doc.uri }, range: { start: doc.middle, end: doc.middle }, context: { diagnostics: [] } }),
  },
  {
    label: 'formatting',
    method: 'textDocument/formatting',
    params: (doc) => ({ textDocument: { uri: doc.uri }, options: { tabSize: 2, insertSpaces: true } }),
  },
];

class Session {
  constructor(path) {
    this.child = spawn(path, [], { stdio: ['pipe', 'pipe', 'inherit'] });
    this.pending = Buffer.alloc(0);
    this.chunks = [];  // received after `pending`, joined only once a whole body is there
    this.chunkBytes = 0;
    this.needed = 0;   // bytes `pending` must hold before it is worth looking again
    this.waiters = new Map();  // 'id:N' or 'diagnostics:URI' -> resolve
    this.nextId = 1;
    this.child.stdout.on('data', (chunk) => this.#receive(chunk));
  }

  #receive(chunk) {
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
      resolve(length);
    }
  }

  // The server's own CPU time so far in ms (scheduler statistics, in nanoseconds): steadier
  // than wall time on a shared machine, and free of the driver's own work.
  cpuMs() {
    return Number(readFileSync(`/proc/${this.child.pid}/schedstat`, 'utf8').split(' ')[0]) / 1e6;
  }

  async #send(message, key) {
    const body = Buffer.from(JSON.stringify({ jsonrpc: '2.0', ...message }));
    const done = key ? new Promise((resolve) => this.waiters.set(key, resolve)) : Promise.resolve(0);
    const cpuStart = this.cpuMs();
    const start = process.hrtime.bigint();
    this.child.stdin.write(`Content-Length: ${body.length}\r\n\r\n`);
    this.child.stdin.write(body);
    const bytes = await done;
    const ms = Number(process.hrtime.bigint() - start) / 1e6;
    return { ms, cpu: this.cpuMs() - cpuStart, bytes };
  }

  open(uri, text) {
    return this.#send({ method: 'textDocument/didOpen', params: { textDocument: { uri, languageId: 'kelv', version: 1, text } } },
      `diagnostics:${uri}`);
  }

  change(uri, text, version) {
    return this.#send({ method: 'textDocument/didChange', params: { textDocument: { uri, version }, contentChanges: [{ text }] } },
      `diagnostics:${uri}`);
  }

  request(method, params) {
    const id = this.nextId++;
    return this.#send({ id, method, params }, `id:${id}`);
  }

  async peakKiB() {
    const status = await readFile(`/proc/${this.child.pid}/status`, 'utf8');
    return Number(/^VmHWM:\s+(\d+)/m.exec(status)[1]);
  }

  async stop() {
    await this.request('shutdown', null);
    this.child.stdin.end();
    await new Promise((resolve) => this.child.on('close', resolve));
  }
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor((sorted.length - 1) / 2)];
}

// One line per measured step: the median wall time (send to reply received) with its
// spread, the server's median CPU time, the throughput by each, and the reply's size.
function summary(name, runs, megabytes) {
  const times = runs.map((run) => run.ms);
  const cpus = runs.map((run) => run.cpu);
  const ms = (value) => `${value.toFixed(1).padStart(7)} ms`;
  const rate = (value) => (megabytes ? ` ${(megabytes / (value / 1000)).toFixed(1).padStart(6)} MB/s` : '');
  const reply = runs[0].bytes > 1024 ? `   reply ${(runs[0].bytes / 1048576).toFixed(1)} MiB` : '';
  return `  ${name.padEnd(15)} wall ${ms(median(times))}${rate(median(times))} (${ms(Math.min(...times))} to ${ms(Math.max(...times))})` +
    `   cpu ${ms(median(cpus))}${rate(median(cpus))}${reply}`;
}

const text = readFileSync(file, 'utf8');
const bytes = Buffer.byteLength(text);
const lines = text.split('\n');
const middleLine = Math.floor(lines.length / 2);
const doc = {
  uri: 'file:///bench/document.kelv',
  middle: {
    line: middleLine,
    character: lines.length > 1 ? Math.min(2, lines[middleLine].length) : Math.floor(bytes / 2),
  },
  end: { line: lines.length - 1, character: Buffer.byteLength(lines[lines.length - 1]) },
};
const megabytes = bytes / 1e6;

const session = new Session(binary);
// The navigation methods are answered only for a client that declares them.
const capabilities = {
  textDocument: {
    definition: {}, documentHighlight: {}, selectionRange: {}, references: {}, foldingRange: {},
    documentSymbol: { hierarchicalDocumentSymbolSupport: true },
    codeAction: { codeActionLiteralSupport: { codeActionKind: { valueSet: ['quickfix'] } } },
  },
};
await session.request('initialize', { processId: process.pid, rootUri: null, capabilities });
const opened = await session.open(doc.uri, text);
// Each change is a new full text, as an editor sends after an edit near the end.
const changes = [];
for (let version = 2; version < 2 + repeats; version++) {
  changes.push(await session.change(doc.uri, `${text}\n/* edit ${version} */`, version));
}
const peakOfChanges = await session.peakKiB();
const answered = [];
const only = onlyArgument ? onlyArgument.split(',') : null;
for (const row of requests.filter((request) => !only || only.includes(request.label))) {
  const runs = [];
  for (let i = 0; i < repeats; i++) runs.push(await session.request(row.method, row.params(doc)));
  answered.push(summary(row.label, runs));
}
const peak = await session.peakKiB();
await session.stop();

const peakText = (kib) => `${(kib / 1024).toFixed(1).padStart(6)} MiB = ${(kib * 1024 / bytes).toFixed(1)}x input`;
console.log(`server      ${label.padEnd(20)} peak ${peakText(peakOfChanges)} after open and changes, ` +
  `${peakText(peak)} after the requests`);
console.log(summary('didOpen', [opened], megabytes));
console.log(summary('didChange', changes, megabytes));
for (const line of answered) console.log(line);
