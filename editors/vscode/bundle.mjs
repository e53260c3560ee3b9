// Bundles the extension's browser entry and the worker its server runs in into dist/browser,
// with the kelv package's WebAssembly module beside them; type-checks the browser sources.
// Usage: node bundle.mjs (scripts/package-vscode runs it).
import * as esbuild from 'esbuild';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';

const out = 'dist/browser';
execFileSync('npx', ['tsc', '-p', 'src/browser'], { stdio: 'inherit' });
fs.rmSync(out, { recursive: true, force: true });
const common = { bundle: true, platform: 'browser', target: 'es2022', minify: true, logLevel: 'warning' };
await esbuild.build({
  ...common,
  entryPoints: ['src/browser/extension.ts'],
  format: 'cjs',  // as VS Code loads a web extension
  external: ['vscode'],
  outfile: `${out}/extension.js`,
});
await esbuild.build({
  ...common,
  entryPoints: ['src/browser/server_worker.ts'],
  format: 'iife',  // a classic worker script: VS Code starts nested workers through importScripts
  outfile: `${out}/server_worker.js`,
  // The worker hands init() the module's bytes, so the package's own way to them (a URL
  // beside its file, from import.meta) is never taken.
  logOverride: { 'empty-import-meta': 'silent' },
});
fs.copyFileSync(createRequire(import.meta.url).resolve('kelv/kelv.wasm'), `${out}/kelv.wasm`);
