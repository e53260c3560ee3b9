// What the tests compare the package with: the native lsp-kelv binary (KELV_BINARY, or the
// release build), run as a process on the same bytes.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const repository = fileURLToPath(new URL('../../../', import.meta.url));
export const binary = process.env.KELV_BINARY ?? path.join(repository, 'build/release/lsp-kelv');

export const options = { fromJSON: '--from-json', toJSON: '--to-json', format: '--format', compress: '--compress', check: '--check' };

// stdout and stderr as bytes and text, and the status.
export function runNative(args, input) {
  const run = spawnSync(binary, args, { input, maxBuffer: 1 << 30 });
  // A text over the bound is refused before it has all been read.
  if (run.error && run.error.code !== 'EPIPE') throw run.error;
  return { out: run.stdout, err: run.stderr.toString('utf8'), status: run.status };
}

// A server run on `input` from a file: a file is always ready to be read, so the server
// sees every next message already waiting, as the replay through the package says it is.
export function serveNative(input) {
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'kelv-session-')), 'in');
  fs.writeFileSync(file, input);
  const fd = fs.openSync(file, 'r');
  try {
    const run = spawnSync(binary, [], { stdio: [fd, 'pipe', 'pipe'], maxBuffer: 1 << 30 });
    if (run.error) throw run.error;
    return { out: run.stdout, err: run.stderr.toString('utf8'), status: run.status };
  } finally {
    fs.closeSync(fd);
    fs.rmSync(path.dirname(file), { recursive: true });
  }
}

const severities = { 1: 'error', 2: 'warning', 3: 'note' };

// A diagnostic as --check prints it after the file name (columns in bytes: give the package
// bytes to compare), control bytes written as \xHH.
export function checkLine(diagnostic) {
  const message = diagnostic.message.replace(/[\x00-\x1f\x7f]/g, (c) => `\\x${c.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0')}`);
  return `${diagnostic.line + 1}:${diagnostic.character + 1}: ${severities[diagnostic.severity]}: ${message}`;
}

export function withoutFileNames(out) {
  return out.toString('utf8').split('\n').filter((line) => line !== '').map((line) => line.slice(line.indexOf(':') + 1));
}
