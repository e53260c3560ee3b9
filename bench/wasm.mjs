#!/usr/bin/env node
// The JavaScript package against the native binary, side by side in one run: for the bench
// documents of 1 and 16 MiB, the processor time of each function in Node (the median of
// BENCH_REPEATS calls, with strings and with bytes in and out) and of the binary doing the same work
// (bench/tools/measure), and their ratio; then the module's gzip size and the memory of the
// conversions' instance after one 16 MiB call of each function and after 100 more.
//
//   scripts/build && scripts/build-wasm && bench/wasm.mjs
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

import * as kelv from '../packages/kelv/node.js';
import { benchText, generator } from '../packages/kelv/test/bench_texts.mjs';
import { binary, repository } from '../packages/kelv/test/native.mjs';

const repeats = Number(process.env.BENCH_REPEATS ?? 5);
const form = process.env.BENCH_FORM ?? 'object-array';

function measureTool() {
  const program = path.join(repository, 'build/bench/tools/measure');
  const source = path.join(repository, 'bench/tools/measure.cpp');
  if (!fs.existsSync(program) || fs.statSync(source).mtimeMs > fs.statSync(program).mtimeMs) {
    fs.mkdirSync(path.dirname(program), { recursive: true });
    execFileSync(process.env.CXX ?? 'c++', ['-O2', '-std=c++20', '-o', program, source]);
  }
  return program;
}

// The binary's median processor time in ms for `option` on the bytes of `file`.
function nativeCpu(option, file) {
  const out = execFileSync(measureTool(), [String(repeats), file, binary, option], {
    encoding: 'utf8',
    env: { ...process.env, MEASURE_MAX_STATUS: '1' },
  });
  return Number(out.trim().split(/\s+/)[3]);
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// The package's median processor time in ms for one call, after one warm-up call.
function wasmCpu(call) {
  call();
  const times = [];
  for (let i = 0; i < repeats; i++) {
    const start = process.cpuUsage();
    call();
    const used = process.cpuUsage(start);
    times.push((used.user + used.system) / 1000);
  }
  return median(times);
}

await kelv.init();
const scratch = path.join(repository, 'build/bench/wasm');
fs.mkdirSync(scratch, { recursive: true });
console.log(`kelv package vs lsp-kelv, ${form} documents, median processor ms of ${repeats} runs`);
console.log('function      size   wasm ms  native ms  ratio  bytes ms  ratio   (strings, then Uint8Array in and out; fromJSON: the JSON\'s size)');
for (const mebibytes of [1, 16]) {
  const bytes = benchText(form, mebibytes);
  const text = bytes.toString('utf8');
  // fromJSON reads the JSON of a document of the same form, as large as fits in the bound
  // (the JSON of a Kelv text is larger than the text).
  let json = execFileSync(binary, ['--to-json'], { input: bytes, maxBuffer: 1 << 30 });
  if (json.length > kelv.MAX_TEXT_BYTES) {
    const size = Math.floor((bytes.length * kelv.MAX_TEXT_BYTES * 0.98) / json.length);
    const smaller = execFileSync(generator(), [form, String(size)], { maxBuffer: 1 << 30 });
    json = execFileSync(binary, ['--to-json'], { input: smaller, maxBuffer: 1 << 30 });
  }
  const kelvFile = path.join(repository, `build/bench/data/${form}-${mebibytes}mib.kelv`);
  const jsonFile = path.join(scratch, `${form}-${mebibytes}mib.json`);
  fs.writeFileSync(jsonFile, json);
  const jsonText = json.toString('utf8');
  const raw = new Uint8Array(bytes);
  const rawJson = new Uint8Array(json);
  const rows = [
    ['compress', '--compress', kelvFile, () => kelv.compress(text), () => kelv.compress(raw)],
    ['toJSON', '--to-json', kelvFile, () => kelv.toJSON(text), () => kelv.toJSON(raw)],
    ['fromJSON', '--from-json', jsonFile, () => kelv.fromJSON(jsonText), () => kelv.fromJSON(rawJson)],
    ['format', '--format', kelvFile, () => kelv.format(text), () => kelv.format(raw)],
    ['check', '--check', kelvFile, () => kelv.check(text), () => kelv.check(raw)],
  ];
  for (const [name, option, file, call, callOnBytes] of rows) {
    const wasm = wasmCpu(call);
    const wasmBytes = wasmCpu(callOnBytes);
    const native = nativeCpu(option, file);
    const shown = name === 'fromJSON' ? (json.length / 2 ** 20).toFixed(1) : String(mebibytes);
    console.log(`${name.padEnd(10)} ${shown.padStart(4)} MiB ${wasm.toFixed(1).padStart(9)} ${native.toFixed(1).padStart(10)} ${(wasm / native).toFixed(2).padStart(6)} ${wasmBytes.toFixed(1).padStart(9)} ${(wasmBytes / native).toFixed(2).padStart(6)}`);
  }
}

const wasmFile = path.join(repository, 'packages/kelv/kelv.wasm');
const moduleBytes = fs.readFileSync(wasmFile);
console.log(`kelv.wasm: ${moduleBytes.length} bytes, ${zlib.gzipSync(moduleBytes, { level: 9 }).length} with gzip -9`);

const textBytes = benchText(form, 16).length;
// Each function in a fresh instance (a process of its own): what one conversion of the text
// leaves the memory at, and what 100 more leave it at.
const bigFile = path.join(repository, `build/bench/data/${form}-16mib.kelv`);
for (const name of ['compress', 'toJSON', 'format', 'check']) {
  const script = `import * as kelv from ${JSON.stringify(new URL('../packages/kelv/node.js', import.meta.url).href)};
    import fs from 'node:fs';
    await kelv.init();
    const text = fs.readFileSync(${JSON.stringify(bigFile)}, 'utf8');
    kelv.${name}(text);
    const first = kelv.memoryBytes();
    for (let i = 0; i < 100; i++) kelv.${name}(text);
    console.log(first, kelv.memoryBytes());`;
  const [first, after] = execFileSync(process.execPath, ['--input-type=module', '-e', script], { encoding: 'utf8' }).trim().split(' ').map(Number);
  console.log(`memory after one ${name} of the 16 MiB text: ${(first / textBytes).toFixed(2)}x the text; after 100 more: ${(after / textBytes).toFixed(2)}x`);
}
