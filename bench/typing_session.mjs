// Typing into a large document as VS Code types with the Kelv extension: per keystroke the
// ranged change (a comma typed into a row in the middle, then deleted again) and what VS Code
// then asks (as bench/lsp_tap.mjs recorded it in code-server 1.100): completion at the cursor
// (the comma is a trigger character), the cursor's value path, code actions there, the
// symbols for the breadcrumbs and sticky scroll, the inlay hints of the 35 lines shown (the
// extension cuts VS Code's wider range to them) and the colouring: as edits against the
// result held, or for a text of 2 MiB or more the colours of the lines shown.
// Prints the server's CPU time per keystroke (median, 90th percentile, and as a multiple of
// the floor copy of the same file when BENCH_FLOOR_MS gives it), where that time goes by
// message, the bytes the server writes per keystroke (what the editor must take in) and the
// bytes both ways, the size of each reply, and the resident memory sampled over the run.
// Then the same keystrokes as a client that declares nothing sends them (the full text each
// time, the whole colouring back), for a few keystrokes only, as the measure of what the
// ranged path saves.
// A BINARY ending in .wasm is the WebAssembly module, run through the kelv package in this
// process as the browser extension's worker runs it (bench/wasm_session.mjs); one ending in
// .js is that worker as packaged (editors/vscode/dist/browser/server_worker.js) in headless
// Chromium, timed in the page from each message posted to its answer (bench/worker_session.mjs).
// BENCH_NATIVE_MS, the native server's median on the same keystrokes, adds the ratio to it.
//
//   node bench/typing_session.mjs BINARY FILE LABEL [KEYSTROKES]

import { readFileSync } from 'node:fs';

import { Session, median } from './lsp_session.mjs';
import { WasmSession } from './wasm_session.mjs';
import { WorkerSession } from './worker_session.mjs';

const [binary, file, label, keystrokesArgument] = process.argv.slice(2);
const keystrokes = Number(keystrokesArgument ?? process.env.BENCH_KEYSTROKES ?? 2000);
const floorMs = Number(process.env.BENCH_FLOOR_MS ?? 0);
const nativeMs = Number(process.env.BENCH_NATIVE_MS ?? 0);

const text = readFileSync(file, 'utf8');
const lines = text.split('\n');
const line = Math.floor(lines.length / 2);
// Just after the row's first value, or in the middle of a one-line text.
const character = lines.length > 1 ? Math.max(0, lines[line].indexOf(',')) : Math.floor(text.length / 2);
const uri = 'file:///bench/typed.kelv';
// The lines shown from the cursor's row on.
const shown = { start: { line, character: 0 }, end: { line: Math.min(line + 35, lines.length - 1), character: 0 } };
// From this size on, the extension has the lines shown coloured rather than the whole text.
const colouredByScreen = Buffer.byteLength(text) >= 2 * 1024 * 1024;
const cursor = { line, character };

const percentile = (values, share) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * share))];
const ms = (value) => `${value.toFixed(2).padStart(8)} ms`;
const kib = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`;
const mib = (k) => `${(k / 1024).toFixed(1)}`;

// The requests after each keystroke, as [label, method, params]; `tokens` names the held result.
function requestsAfter(tokensParams) {
  const at = { textDocument: { uri }, position: cursor };
  return [
    ['completion', 'textDocument/completion', { ...at, context: { triggerKind: 2, triggerCharacter: ',' } }],
    ['cursorInfo', 'kelv/cursorInfo', at],
    ['codeAction', 'textDocument/codeAction', { textDocument: { uri }, range: { start: cursor, end: cursor }, context: { diagnostics: [] } }],
    ['symbols', 'textDocument/documentSymbol', { textDocument: { uri } }],
    ['inlayHint', 'textDocument/inlayHint', { textDocument: { uri }, range: shown }],
    ['tokens', ...tokensParams],
  ];
}

// The ranged change of keystroke `k`: a comma typed at the cursor, or the comma deleted.
function keystrokeChange(k) {
  const end = k % 2 === 0 ? cursor : { line, character: character + 1 };
  return { range: { start: cursor, end }, text: k % 2 === 0 ? ',' : '' };
}

async function typing(capabilities, count, ranged) {
  const session = binary.endsWith('.wasm') ? await WasmSession.start(binary)
    : binary.endsWith('.js') ? await WorkerSession.start(binary) : new Session(binary);
  await session.request('initialize', { processId: process.pid, rootUri: null, capabilities });
  await session.open(uri, text);
  let current = text;
  let resultId = null;
  const first = await session.request('textDocument/semanticTokens/full', { textDocument: { uri } });
  resultId = /"resultId":"(\d+)"/.exec(first.reply.subarray(0, 128).toString())?.[1] ?? null;
  const perKeystroke = [];
  const byMessage = new Map();
  const samples = [];
  const replyBytes = new Map();
  const note = (what, run) => {
    if (!byMessage.has(what)) byMessage.set(what, []);
    byMessage.get(what).push(run.cpu);
    if (!replyBytes.has(what)) replyBytes.set(what, []);
    replyBytes.get(what).push(run.bytes);
  };
  for (let k = 0; k < count; k++) {
    const cpuStart = session.cpuMs();
    const bytesStart = session.bytesIn + session.bytesOut;
    const writtenStart = session.bytesIn;
    const start = process.hrtime.bigint();
    const change = keystrokeChange(k);
    if (ranged) {
      note('change', await session.edit(uri, [change], k + 2));
    } else {
      const lineStart = current.split('\n', line).join('\n').length + (line > 0 ? 1 : 0);
      const at = lineStart + character;
      current = k % 2 === 0 ? current.slice(0, at) + ',' + current.slice(at) : current.slice(0, at) + current.slice(at + 1);
      note('change', await session.change(uri, current, k + 2));
    }
    const tokensParams = colouredByScreen && ranged
      ? ['textDocument/semanticTokens/range', { textDocument: { uri }, range: shown }]
      : resultId
        ? ['textDocument/semanticTokens/full/delta', { textDocument: { uri }, previousResultId: resultId }]
        : ['textDocument/semanticTokens/full', { textDocument: { uri } }];
    for (const [what, method, params] of requestsAfter(tokensParams)) {
      const run = await session.request(method, params);
      note(what, run);
      if (what === 'tokens' && resultId && !colouredByScreen) resultId = /"resultId":"(\d+)"/.exec(run.reply.subarray(0, 128).toString())?.[1] ?? null;
    }
    perKeystroke.push({
      cpu: session.cpuMs() - cpuStart,
      ms: Number(process.hrtime.bigint() - start) / 1e6,
      bytes: session.bytesIn + session.bytesOut - bytesStart,
      written: session.bytesIn - writtenStart,
    });
    if (k % Math.max(1, Math.floor(count / 10)) === 0 || k === count - 1) samples.push(await session.residentKiB());
  }
  await session.stop();
  return { perKeystroke, byMessage, replyBytes, samples };
}

function report(name, { perKeystroke, byMessage, replyBytes, samples }) {
  const cpus = perKeystroke.map((run) => run.cpu);
  const bytes = perKeystroke.map((run) => run.bytes);
  const written = perKeystroke.map((run) => run.written);
  let ratio = floorMs ? ` = ${(median(cpus) / floorMs).toFixed(3)}x floor` : '';
  if (nativeMs && name.startsWith('ranged')) ratio += ` = ${(median(cpus) / nativeMs).toFixed(2)}x native`;
  console.log(`  ${name.padEnd(22)} ${perKeystroke.length} keystrokes: cpu median ${ms(median(cpus))}${ratio}, p90 ${ms(percentile(cpus, 0.9))}; ` +
    `wall median ${ms(median(perKeystroke.map((run) => run.ms)))}`);
  console.log(`    server output per keystroke median ${kib(median(written))}, max ${kib(Math.max(...written))}; ` +
    `bytes both ways median ${kib(median(bytes))}, max ${kib(Math.max(...bytes))}`);
  const parts = [...byMessage].map(([what, runs]) => `${what} ${median(runs).toFixed(2)}`);
  console.log(`    cpu by message (median ms): ${parts.join(', ')}`);
  const sizes = [...replyBytes].map(([what, runs]) => `${what} ${kib(median(runs))}`);
  console.log(`    bytes of each reply (median; the change's is its diagnostics): ${sizes.join(', ')}`);
  console.log(`    resident MiB: ${samples.map(mib).join(', ')}`);
}

const declaring = {
  general: { positionEncodings: ['utf-16'] },
  textDocument: {
    synchronization: { didSave: true }, inlayHint: {},
    semanticTokens: { requests: { range: true, full: { delta: true } }, multilineTokenSupport: false },
    completion: { completionItem: { snippetSupport: true } },
    documentHighlight: {}, foldingRange: { rangeLimit: 5000 }, documentSymbol: { hierarchicalDocumentSymbolSupport: true },
    codeAction: { codeActionLiteralSupport: { codeActionKind: { valueSet: ['quickfix'] } } },
  },
};
// What the same editor got before it could send edits: full texts and whole colourings.
const fullSync = { ...declaring, textDocument: { ...declaring.textDocument, synchronization: undefined, semanticTokens: { requests: { range: true, full: true } } } };

console.log(`typing      ${label} (${(Buffer.byteLength(text) / 1048576).toFixed(1)} MiB, line ${line} of ${lines.length})` +
  (floorMs ? `, floor copy cpu ${floorMs.toFixed(1)} ms` : ''));
report('ranged, token edits', await typing(declaring, keystrokes, true));
report('full texts (before)', await typing(fullSync, Math.min(keystrokes, 20), false));
