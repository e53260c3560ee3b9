#!/usr/bin/env node
// A stand-in for the lsp-kelv server that runs it and passes every byte through unchanged, keeping what
// the client wrote to the server in a file of KELV_RECORD_DIR: the protocol tests run
// through it once, and the server tests replay each session through both servers.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const server = process.env.KELV_RECORD_SERVER;
const args = process.argv.slice(2);
const child = spawn(server, args, { stdio: ['pipe', 'pipe', 'inherit'] });
// Only server runs are sessions; a conversion mode's input is no message stream.
const serving = args.every((arg) => arg === '--stdio');
const record = serving ? fs.createWriteStream(path.join(process.env.KELV_RECORD_DIR, `${process.pid}.in`)) : null;
if (record !== null) process.stdin.pipe(record);
process.stdin.pipe(child.stdin);
child.stdin.on('error', () => {});
child.stdout.pipe(process.stdout);
child.on('close', (code, signal) => {
  const end = () => process.exit(signal ? 1 : code);
  if (record !== null) record.end(end);
  else end();
});
