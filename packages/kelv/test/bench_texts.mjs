// The bench's generated documents (bench/generate.cpp), built and written on first use into
// build/bench/data, where bench/run keeps them too.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { repository } from './native.mjs';

export const forms = ['object-array', 'single-object', 'plain-array', 'dense'];

export function generator() {
  const program = path.join(repository, 'build/bench/generate');
  const source = path.join(repository, 'bench/generate.cpp');
  if (!fs.existsSync(program) || fs.statSync(source).mtimeMs > fs.statSync(program).mtimeMs) {
    fs.mkdirSync(path.dirname(program), { recursive: true });
    execFileSync(process.env.CXX ?? 'c++', ['-O2', '-std=c++20', '-o', program, source]);
  }
  return program;
}

// The bytes of the FORM document of about `mebibytes` MiB.
export function benchText(form, mebibytes) {
  const file = path.join(repository, `build/bench/data/${form}-${mebibytes}mib.kelv`);
  if (!fs.existsSync(file) || fs.statSync(file).size === 0) {
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, execFileSync(generator(), [form, String(mebibytes * 1024 * 1024)], { maxBuffer: 1 << 30 }));
  }
  return fs.readFileSync(file);
}
