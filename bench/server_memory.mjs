// The server's memory over long sessions, and its answers after thousands of edits:
//   - 100 documents of about 1 MiB open at once: resident memory as a multiple of their total,
//     and again after all are closed;
//   - a typing soak: 2,000 changes of a 1 MiB document, one character typed each time, with a
//     request after every few changes; every 100th answer is compared with that of a second
//     server that has just opened the same text (a fresh parse), and resident memory is
//     sampled to show that it stays flat.
//
//   node bench/server_memory.mjs BINARY FILE     (FILE: a document of about 1 MiB)

import { readFileSync } from 'node:fs';

import { Session } from './lsp_session.mjs';

const [binary, file] = process.argv.slice(2);
const text = readFileSync(file, 'utf8');
const mib = (kib) => `${(kib / 1024).toFixed(1)} MiB`;
const capabilities = { textDocument: { inlayHint: {} } };

async function started() {
  const session = new Session(binary);
  await session.request('initialize', { processId: process.pid, rootUri: null, capabilities });
  return session;
}

async function manyDocuments(count) {
  const session = await started();
  const before = await session.residentKiB();
  for (let i = 0; i < count; i++) await session.open(`file:///bench/many-${i}.kelv`, `${text}\n/* copy ${i} */`);
  const open = await session.residentKiB();
  for (let i = 0; i < count; i++) await session.close(`file:///bench/many-${i}.kelv`);
  await session.request('textDocument/hover', { textDocument: { uri: 'file:///bench/many-0.kelv' }, position: { line: 0, character: 0 } });
  const closed = await session.residentKiB();
  await session.stop();
  const total = count * Buffer.byteLength(text) / 1024;
  console.log(`server      ${count} documents of ${mib(total / count)} open: resident ${mib(open)} = ` +
    `${(open / total).toFixed(2)}x their total (${mib(before)} before opening, ${mib(closed)} after closing)`);
}

// The answer's body without its id, which differs between the two servers.
const answer = (run) => run.reply.toString('utf8').replace(/^\{"jsonrpc":"2.0","id":\d+,/, '');

async function typingSoak(changes, every) {
  const editing = await started();
  const fresh = await started();
  const uri = 'file:///bench/typed.kelv';
  const lines = text.split('\n');
  const line = Math.floor(lines.length / 2);
  const before = lines.slice(0, line).join('\n') + '\n';
  const after = lines.slice(line).join('\n');
  await editing.open(uri, text);
  let typed = '';
  let checked = 0;
  const samples = [];
  let cpu = 0;
  for (let version = 2; version < 2 + changes; version++) {
    typed += 'abc, '[version % 5];
    const current = before + typed + after;
    cpu += (await editing.change(uri, current, version)).cpu;
    if (version % every !== 0) continue;
    const position = { line, character: typed.length };
    const asks = [
      ['textDocument/hover', { textDocument: { uri }, position }],
      ['kelv/cursorInfo', { textDocument: { uri }, position }],
      ['textDocument/inlayHint', { textDocument: { uri }, range: { start: { line, character: 0 }, end: { line: line + 50, character: 0 } } }],
    ];
    const [method, params] = asks[(version / every) % asks.length];
    const run = await editing.request(method, params);
    cpu += run.cpu;
    if (version % 100 === 0) {
      const freshUri = `file:///bench/fresh-${version}.kelv`;
      await fresh.open(freshUri, current);
      const expected = await fresh.request(method, { ...params, textDocument: { uri: freshUri } });
      await fresh.close(freshUri);
      const same = answer(run).replace(uri, freshUri) === answer(expected);
      if (!same) console.log(`server      typing soak: ${method} after change ${version} differs from a fresh parse`);
      checked += same ? 1 : 0;
      samples.push(await editing.residentKiB());
    }
  }
  console.log(`server      typing soak: ${changes} changes of ${mib(Buffer.byteLength(text) / 1024)}, ` +
    `${Math.floor(changes / every)} requests, ${(cpu / changes).toFixed(1)} ms server CPU per change; ` +
    `${checked} of ${samples.length} checked answers equal a fresh parse; resident ${samples.map(mib).join(', ')}`);
  await editing.stop();
  await fresh.stop();
}

await manyDocuments(100);
await typingSoak(2000, 4);
