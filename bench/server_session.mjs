// Drives lsp-kelv as an editor would on one large document and prints the latencies:
// didOpen and each didChange until its diagnostics notification arrives, then each feature
// request (at a position in the middle of the text) until its response arrives; the
// server's peak resident memory, after the changes and after the requests; and its resident
// memory before the document was opened and after it was closed. Plain Node, no packages:
// messages are framed here.
//
//   node bench/server_session.mjs BINARY FILE LABEL [REPEATS [REQUEST,...]]
//
// The client declares what editors declare: the checks' warnings with the diagnostics, what
// hover shows, inlay hints and semantic-token ranges for the
// lines it shows (50 around the middle), and UTF-16 positions when BENCH_ENCODING=utf-16
// (else UTF-8). With BENCH_FLOOR_MS, the CPU time of the floor copy of the same file
// measured in the same run, each line also gives the server's CPU time as a multiple of it.
//
// The optional list names the request rows to run (all by default). The requests ask at
// the start of the middle line, or on a value in the middle of the text when it is a single line;
// rename asks at the header's first field name.
// To measure another request, add a row to `requests` below: a label, the method, and a
// function from the document (its URI, text and a middle position) to the params.

import { readFileSync } from 'node:fs';

import { Session, median } from './lsp_session.mjs';

const [binary, file, label, repeatsArgument, onlyArgument] = process.argv.slice(2);
const repeats = Number(repeatsArgument ?? process.env.BENCH_REPEATS ?? 5);

const requests = [
  { label: 'hover', method: 'textDocument/hover', params: (doc) => ({ textDocument: { uri: doc.uri }, position: doc.middle }) },
  { label: 'completion', method: 'textDocument/completion', params: (doc) => ({ textDocument: { uri: doc.uri }, position: doc.middle }) },
  { label: 'cursorInfo', method: 'kelv/cursorInfo', params: (doc) => ({ textDocument: { uri: doc.uri }, position: doc.middle }) },
  { label: 'semanticTokens', method: 'textDocument/semanticTokens/full', params: (doc) => ({ textDocument: { uri: doc.uri } }) },
  { label: 'semanticRange', method: 'textDocument/semanticTokens/range', params: (doc) => ({ textDocument: { uri: doc.uri }, range: doc.shown }) },
  { label: 'inlayHint', method: 'textDocument/inlayHint', params: (doc) => ({ textDocument: { uri: doc.uri }, range: doc.shown }) },
  { label: 'definition', method: 'textDocument/definition', params: (doc) => ({ textDocument: { uri: doc.uri }, position: doc.middle }) },
  { label: 'highlight', method: 'textDocument/documentHighlight', params: (doc) => ({ textDocument: { uri: doc.uri }, position: doc.middle }) },
  { label: 'selection', method: 'textDocument/selectionRange', params: (doc) => ({ textDocument: { uri: doc.uri }, positions: [doc.middle] }) },
  {
    label: 'references',
    method: 'textDocument/references',
    params: (doc) => ({ textDocument: { uri: doc.uri }, position: doc.middle, context: { includeDeclaration: true } }),
  },
  {
    label: 'rename',
    method: 'textDocument/rename',
    params: (doc) => ({ textDocument: { uri: doc.uri }, position: doc.field, newName: 'renamed' }),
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

// One line per measured step: the median wall time (send to reply received) with its
// spread, the server's median CPU time, the throughput by each, and the reply's size.
function summary(name, runs, megabytes) {
  const times = runs.map((run) => run.ms);
  const cpus = runs.map((run) => run.cpu);
  const ms = (value) => `${value.toFixed(1).padStart(7)} ms`;
  const rate = (value) => (megabytes ? ` ${(megabytes / (value / 1000)).toFixed(1).padStart(6)} MB/s` : '');
  const reply = runs[0].bytes > 1024 ? `   reply ${(runs[0].bytes / 1048576).toFixed(1)} MiB` : '';
  const ratio = floorMs ? `   = ${(median(cpus) / floorMs).toFixed(2).padStart(6)}x floor` : '';
  return `  ${name.padEnd(15)} wall ${ms(median(times))}${rate(median(times))} (${ms(Math.min(...times))} to ${ms(Math.max(...times))})` +
    `   cpu ${ms(median(cpus))}${rate(median(cpus))}${ratio}${reply}`;
}

const floorMs = Number(process.env.BENCH_FLOOR_MS ?? 0);
const encoding = process.env.BENCH_ENCODING === 'utf-16' ? 'utf-16' : 'utf-8';

// The start of the first name after a `{`, as a line and a column (the header is ASCII).
function fieldPosition(text) {
  const at = text.search(/\{\s*[A-Za-z_]/);
  if (at < 0) return { line: 0, character: 0 };
  const name = text.slice(at).search(/[A-Za-z_]/) + at;
  const lineStart = text.lastIndexOf('\n', name) + 1;
  return { line: text.slice(0, lineStart).split('\n').length - 1, character: name - lineStart };
}

// On a single line: the first value of the first tuple from the middle on, in the client's units.
function oneLineMiddle(text) {
  const at = text.indexOf('(', Math.floor(text.length / 2)) + 1;
  const before = at > 0 ? text.slice(0, at) : text.slice(0, Math.floor(text.length / 2));
  return encoding === 'utf-16' ? before.length : Buffer.byteLength(before);
}

const text = readFileSync(file, 'utf8');
const bytes = Buffer.byteLength(text);
const lines = text.split('\n');
const middleLine = Math.floor(lines.length / 2);
const doc = {
  uri: 'file:///bench/document.kelv',
  middle: {
    line: middleLine,
    character: lines.length > 1 ? Math.min(2, lines[middleLine].length) : oneLineMiddle(text),
  },
  // The header's first field name, where rename asks.
  field: fieldPosition(text),
  end: { line: lines.length - 1, character: Buffer.byteLength(lines[lines.length - 1]) },
  // The 50 lines an editor shows around the middle (the middle of a one-line text).
  shown: lines.length > 1
    ? { start: { line: middleLine, character: 0 }, end: { line: Math.min(middleLine + 50, lines.length - 1), character: 0 } }
    : { start: { line: 0, character: Math.floor(bytes / 2) }, end: { line: 0, character: Math.floor(bytes / 2) + 4000 } },
};
const megabytes = bytes / 1e6;

const session = new Session(binary);
const capabilities = {
  general: { positionEncodings: [encoding] },
  textDocument: {
    publishDiagnostics: {}, hover: {},
    inlayHint: {}, semanticTokens: { requests: { range: true, full: true }, multilineTokenSupport: true },
    // The navigation methods are answered only for a client that declares them.
    definition: {}, documentHighlight: {}, selectionRange: {}, references: {}, foldingRange: {}, rename: {},
    documentSymbol: { hierarchicalDocumentSymbolSupport: true },
    codeAction: { codeActionLiteralSupport: { codeActionKind: { valueSet: ['quickfix'] } } },
  },
};
await session.request('initialize', { processId: process.pid, rootUri: null, capabilities });
const residentBefore = await session.residentKiB();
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
await session.close(doc.uri);
await session.request('textDocument/hover', { textDocument: { uri: doc.uri }, position: doc.middle });
const residentAfter = await session.residentKiB();
await session.stop();

const peakText = (kib) => `${(kib / 1024).toFixed(1).padStart(6)} MiB = ${(kib * 1024 / bytes).toFixed(1)}x input`;
console.log(`server      ${label.padEnd(20)} peak ${peakText(peakOfChanges)} after open and changes, ` +
  `${peakText(peak)} after the requests`);
console.log(`  resident        ${(residentBefore / 1024).toFixed(1)} MiB before opening, ` +
  `${(residentAfter / 1024).toFixed(1)} MiB after closing (${encoding} client)`);
console.log(summary('didOpen', [opened], megabytes));
console.log(summary('didChange', changes, megabytes));
for (const line of answered) console.log(line);
