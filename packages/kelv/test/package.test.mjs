// The package as users get it: `npm pack` gives a tarball that installs into an empty folder
// without the network and works there, from Node and through the browser entry.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import test from 'node:test';
import { fileURLToPath } from 'node:url';

const packageDirectory = fileURLToPath(new URL('..', import.meta.url));

function npm(args, cwd) {
  return execFileSync('npm', [...args, '--no-audit', '--no-fund', '--loglevel=error'], { cwd, encoding: 'utf8' });
}

test('the tarball installs offline into an empty folder and works there', () => {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'kelv-package-'));
  try {
    const [packed] = JSON.parse(npm(['pack', '--json', '--pack-destination', scratch], packageDirectory));
    assert.deepEqual(packed.files.map((file) => file.path).sort(),
      ['README.md', 'core.js', 'index.d.ts', 'index.js', 'kelv.wasm', 'node.js', 'package.json', 'wasi.js', 'worker.d.ts', 'worker.js']);
    const project = path.join(scratch, 'project');
    fs.mkdirSync(project);
    fs.writeFileSync(path.join(project, 'package.json'), '{"name":"try-kelv","private":true,"type":"module"}');
    npm(['install', '--offline', path.join(scratch, packed.filename)], project);
    fs.writeFileSync(path.join(project, 'node.mjs'), `
      import { init, toJSON, fromJSON, check, createServer, KelvError } from 'kelv';
      await init();
      const lines = [toJSON('{name,age@int}:(Alice,30)'), fromJSON('[{"a":1}]').text, check('{a@int}:(x)')[0].code];
      try { toJSON('{a}:(1'); } catch (error) { lines.push(error instanceof KelvError && error.code); }
      const server = createServer();
      lines.push(JSON.parse(server.send({ jsonrpc: '2.0', id: 1, method: 'initialize', params: { capabilities: {} } })[0]).result.serverInfo.name);
      console.log(lines.join('|'));
    `);
    // The browser entry fetches the module beside it; here fetch reads it from the folder.
    fs.writeFileSync(path.join(project, 'browser.mjs'), `
      import fs from 'node:fs';
      globalThis.fetch = async (url) => new Response(fs.readFileSync(new URL(url)), { headers: { 'content-type': 'application/wasm' } });
      const kelv = await import('./node_modules/kelv/index.js');
      await kelv.init();
      console.log(kelv.compress('{a, b}: (1, 2)'));
    `);
    const run = (file) => execFileSync(process.execPath, [file], { cwd: project, encoding: 'utf8' }).trim();
    assert.equal(run('node.mjs'), '{"name": "Alice", "age": 30}|[{a@int}]:\n  (1)\n|value-type|ParseError|lsp-kelv');
    assert.equal(run('browser.mjs'), '{a,b}:(1,2)');
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
});

test('nothing on the browser path imports a Node module', () => {
  for (const file of ['index.js', 'core.js', 'wasi.js', 'worker.js']) {
    const source = fs.readFileSync(path.join(packageDirectory, file), 'utf8');
    assert.doesNotMatch(source, /from\s+['"]node:|import\(\s*['"]node:|require\(/, file);
  }
});
