#!/usr/bin/env node
// A language server stand-in that runs lsp-kelv and passes every byte through unchanged,
// noting each framed message both ways: for seeing what an editor asks after a keystroke
// and what each answer costs. The editor starts this in place of the server (the VS Code
// typing bench does so when KELV_SERVER_COMMAND names it).
//
//   KELV_TAP_SERVER=build/release/lsp-kelv KELV_TAP_LOG=/tmp/tap.jsonl bench/lsp_tap.mjs
//
// Each line of the log is one message as JSON: `at` (ms since the epoch), `way` ("in" from
// the editor, "out" from the server), `bytes` (framed, header included), and the `method`,
// with `id` for requests and replies; a reply is named by its request's method.
import { spawn } from 'node:child_process';
import fs from 'node:fs';

const server = process.env.KELV_TAP_SERVER;
const logPath = process.env.KELV_TAP_LOG;
if (!server || !logPath) {
  console.error('lsp_tap: set KELV_TAP_SERVER to the server and KELV_TAP_LOG to the log file');
  process.exit(2);
}
const log = fs.openSync(logPath, 'a');
const child = spawn(server, process.argv.slice(2), { stdio: ['pipe', 'pipe', 'inherit'] });
const asked = new Map();  // request id -> method, both ways

// Splits a byte stream into framed messages and notes each; reads only the start of a body.
function framer(way) {
  let pending = Buffer.alloc(0);
  return (chunk) => {
    pending = Buffer.concat([pending, chunk]);
    for (;;) {
      const headerEnd = pending.indexOf('\r\n\r\n');
      if (headerEnd < 0) return;
      const length = Number(/Content-Length: *(\d+)/i.exec(pending.subarray(0, headerEnd).toString())?.[1] ?? 0);
      const end = headerEnd + 4 + length;
      if (pending.length < end) return;
      const head = pending.subarray(headerEnd + 4, Math.min(end, headerEnd + 4 + 400)).toString();
      pending = pending.subarray(end);
      const id = /"id":("?[\w-]+"?)/.exec(head)?.[1];
      let method = /"method":"([^"]+)"/.exec(head)?.[1];
      if (method && id !== undefined) asked.set(id, method);
      if (!method && id !== undefined) {
        method = `${asked.get(id) ?? '?'} (reply)`;
        asked.delete(id);
      }
      fs.writeSync(log, `${JSON.stringify({ at: Date.now(), way, bytes: end, method, id })}\n`);
    }
  };
}

const fromEditor = framer('in');
const fromServer = framer('out');
process.stdin.on('data', (chunk) => {
  fromEditor(chunk);
  child.stdin.write(chunk);
});
process.stdin.on('end', () => child.stdin.end());
child.stdout.on('data', (chunk) => {
  fromServer(chunk);
  process.stdout.write(chunk);
});
child.on('exit', (code) => process.exit(code ?? 1));
