// The Kelv extension in VS Code in the browser: code-server with the packaged extension made
// to run in the window's web-worker extension host, where no process can start, so that its
// server is the WebAssembly module in a worker. Checks what a user sees there against the
// command line: colours from the server, a diagnostic at its column after non-ASCII text, a
// hover, the status-bar path, Format Document and Convert to JSON; and that no lsp-kelv
// process ran.
// Usage: node --test vscode_web.test.mjs, with KELV_VSIX naming the package and lsp-kelv on PATH.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { quietSettings, startCodeServer } from './code_server.mjs';
import {
  colourOf, goTo, jsonShownFor, openFile, openWorkbench, pathWithoutServer, pointAt, runCommand, statusText,
  stepper, wait,
} from './workbench.mjs';

const root = process.env.KELV_ROOT;
const vsix = process.env.KELV_VSIX;
const codeServer = process.env.KELV_CODE_SERVER;

// The extension has both entries; VS Code runs the one of the kind the user names, and a
// "web" extension installed on the server runs in the browser's extension host.
const inBrowser = { 'remote.extensionKind': { 'lsp-kelv.kelv': ['web'] } };

// The commands of the processes in code-server's process group (the extension host and
// whatever it started).
function groupCommands(pid) {
  return execFileSync('ps', ['-e', '-o', 'pgid=,comm=']).toString().split('\n')
    .map((line) => line.trim().split(/\s+/))
    .filter(([group]) => Number(group) === pid)
    .map(([, command]) => command);
}

test('the Kelv extension in VS Code in the browser', { timeout: 480000 }, async (t) => {
  assert.ok(root && vsix && codeServer, 'KELV_ROOT, KELV_VSIX and KELV_CODE_SERVER must be set');
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kelv-vscode-web-'));
  const folder = path.join(work, 'folder');
  fs.mkdirSync(folder);
  for (const name of ['staff.kelv', 'cities.kelv']) {
    fs.copyFileSync(path.join(root, 'tests/editors/fixtures', name), path.join(folder, name));
  }

  let browser;
  let page;
  let editor;
  for (const signal of ['SIGINT', 'SIGTERM']) {
    process.on(signal, () => {
      browser?.process()?.kill('SIGKILL');
      process.exit(1);
    });
  }
  t.after(async () => {
    if (browser) await browser.close().catch(() => {});
    editor?.stop();
    fs.rmSync(work, { recursive: true, force: true });
  });

  const settings = { ...quietSettings, ...inBrowser };
  editor = await startCodeServer({ codeServer, vsix, work, folder, settings, env: { ...process.env, PATH: pathWithoutServer() } });
  ({ browser, page } = await openWorkbench(editor.port, folder));
  const step = stepper(t, page, root, 'failed-web');

  const staff = fs.readFileSync(path.join(folder, 'staff.kelv'), 'utf8');
  const staffLines = staff.split('\n');

  await step('opens a .kelv file and colours it with the server\'s tokens', async () => {
    await openFile(page, 'staff.kelv');
    await statusText(page, 'Kelv');
    // The status-bar path is the server's answer to a request of the extension's own.
    await goTo(page, `3:${staffLines[2].indexOf('32') + 1}`);
    await statusText(page, '$[1].age: int');
    // The token inspector names the server's token type where the server has coloured.
    await goTo(page, `2:${staffLines[1].indexOf('age') + 1}`);
    await runCommand(page, 'Developer: Inspect Editor Tokens and Scopes');
    await page.waitForFunction(
      () => /semantic token type/.test(document.querySelector('.token-inspect-widget')?.textContent ?? ''),
      wait,
    );
    await page.keyboard.press('Escape');
    const colours = {
      field: await colourOf(page, 2, 'name'),
      type: await colourOf(page, 2, 'int'),
      comment: await colourOf(page, 1, staffLines[0]),
      number: await colourOf(page, 4, '41'),
      text: await colourOf(page, 4, 'São Paulo'),
    };
    assert.equal(new Set(Object.values(colours)).size, 5, `five kinds, five colours: ${JSON.stringify(colours)}`);
  });

  await step('lists the diagnostics at their columns in the Problems panel', async () => {
    await page.keyboard.down('Control');
    await page.keyboard.down('Shift');
    await page.keyboard.press('KeyM');
    await page.keyboard.up('Shift');
    await page.keyboard.up('Control');
    await page.waitForFunction(() => document.querySelectorAll('.markers-panel .monaco-list-row').length >= 3, wait);
    const rows = await page.$$eval('.markers-panel .monaco-list-row', (rows) => rows.map((row) => row.textContent));
    const problems = rows
      .map((row) => row.match(/^(.*?)lsp-kelv.*?\[Ln (\d+), Col (\d+)\]/))
      .filter(Boolean)
      .map(([, message, line, column]) => ({ message: message.trim(), line: Number(line), column: Number(column) }));
    assert.deepEqual(problems, [
      { message: "expected type annotation, got 'integer'", line: 2, column: staffLines[1].indexOf('integer') + 1 },
      { message: 'tuple has 3 values but schema has 4 fields', line: 3, column: staffLines[2].indexOf('(李') + 1 },
    ]);
  });

  await step('shows a hover with the value path and type', async () => {
    const at = await pointAt(page, 3, '32');
    assert.ok(at, 'the 32 on the third line is on screen');
    await page.mouse.move(at.x, at.y);
    await page.waitForFunction(
      () => [...document.querySelectorAll('.monaco-hover')].some((h) => h.offsetParent !== null && h.textContent.includes('Number')),
      wait,
    );
    const hover = await page.$$eval('.monaco-hover', (hovers) =>
      hovers.filter((h) => h.offsetParent !== null).map((h) => h.textContent).join('\n'));
    assert.match(hover, /int \| \$\[1\]\.age/);
    await page.mouse.move(5, 450);
  });

  await step('formats the document as the command line does', async () => {
    await runCommand(page, 'Format Document');
    const expected = execFileSync('lsp-kelv', ['--format'], { input: staff }).toString();
    await page.waitForFunction(
      (line) => document.querySelector('.editor-group-container.active .view-lines')?.textContent.replace(/\u00a0/g, ' ').includes(line),
      wait,
      expected.split('\n')[2],
    );
    await page.keyboard.down('Control');
    await page.keyboard.press('KeyS');
    await page.keyboard.up('Control');
    const file = path.join(folder, 'staff.kelv');
    const deadline = Date.now() + 30000;
    while (fs.readFileSync(file, 'utf8') !== expected && Date.now() < deadline) await new Promise((r) => setTimeout(r, 200));
    assert.equal(fs.readFileSync(file, 'utf8'), expected);
  });

  await step('Convert to JSON opens the JSON of the command line beside the file', async () => {
    await openFile(page, 'cities.kelv');
    await runCommand(page, 'Kelv: Convert to JSON');
    await page.waitForFunction(() => document.querySelectorAll('.editor-group-container').length === 2, wait);
    const expected = await jsonShownFor(page, path.join(folder, 'cities.kelv'));
    assert.equal(expected[1].city, '香港');
  });

  await step('started its server in a web worker, and no lsp-kelv process', async () => {
    await runCommand(page, 'Output: Show Output Channels');
    await page.keyboard.type('Kelv');
    await page.waitForFunction(
      () => [...document.querySelectorAll('.quick-input-list .monaco-list-row')].some((row) => row.textContent.trim().startsWith('Kelv')),
      wait,
    );
    await page.keyboard.press('Enter');
    await page.waitForFunction(
      () => [...document.querySelectorAll('.part.panel .view-lines')]
        .some((view) => view.textContent.replace(/\u00a0/g, ' ').includes('Starting lsp-kelv (WebAssembly) in a web worker')),
      wait,
    );
    assert.ok(!groupCommands(editor.child.pid).includes('lsp-kelv'), 'an lsp-kelv process runs under code-server');
  });

  if (process.env.KELV_VSCODE_LOG) fs.writeFileSync(process.env.KELV_VSCODE_LOG, editor.log());
});
