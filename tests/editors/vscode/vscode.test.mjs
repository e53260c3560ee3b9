// The Kelv extension in a real VS Code: code-server with the packaged extension installed,
// driven in Debian's headless Chromium. Opens a file with non-ASCII text and two errors and
// checks what a user sees: colours, the Problems panel's columns, a hover, the status-bar path
// as the cursor moves, Format Document (on names with non-ASCII letters and hyphens too),
// Convert to JSON and the question it asks of a text with problems, a warning and its quick
// fix, and the message when no server is found.
// With KELV_EXTENSION_HOST=web the extension runs in the window's web-worker extension host
// instead, as in VS Code for the Web: no process can start there, and its server is the
// WebAssembly module in a worker. Every step but the missing server's runs the same, and
// the last check that the server was the worker and that a restart, or a failure of the
// worker, starts another.
// Usage: node --test vscode.test.mjs, with KELV_VSIX naming the package and lsp-kelv on PATH.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { quietSettings, startCodeServer } from './code_server.mjs';
import {
  colourOf, editorLines, goTo, jsonShownFor, notification, openFile, openWorkbench, pathWithoutServer,
  pointAt, problemListed, runCommand, statusText, stepper, wait,
} from './workbench.mjs';

const root = process.env.KELV_ROOT;
const vsix = process.env.KELV_VSIX;
const codeServer = process.env.KELV_CODE_SERVER;
// The picture of the window goes beside the build; docs/vscode-kelv.png is a copy of one, made
// on purpose (KELV_SCREENSHOT=docs/vscode-kelv.png), so that a test run leaves the tree clean.
const inBrowser = process.env.KELV_EXTENSION_HOST === 'web';
const screenshot = path.resolve(root, process.env.KELV_SCREENSHOT ?? `build/editors/vscode-kelv${inBrowser ? '-web' : ''}.png`);

// The extension has both entries; VS Code runs the one of the kind the user names, and a
// "web" extension installed on the server runs in the window's extension host.
const browserHost = { 'remote.extensionKind': { 'lsp-kelv.kelv': ['web'] } };

// The commands of the processes in code-server's process group (its extension host and
// whatever that started).
function groupCommands(pid) {
  return execFileSync('ps', ['-e', '-o', 'pgid=,comm=']).toString().split('\n')
    .map((line) => line.trim().split(/\s+/))
    .filter(([group]) => Number(group) === pid)
    .map(([, command]) => command);
}

test(`the Kelv extension in a real VS Code${inBrowser ? ' in the browser' : ''}`, { timeout: 480000 }, async (t) => {
  assert.ok(root && vsix && codeServer, 'KELV_ROOT, KELV_VSIX and KELV_CODE_SERVER must be set');
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kelv-vscode-'));
  const folder = path.join(work, 'folder');
  fs.mkdirSync(folder);
  for (const name of ['staff.kelv', 'cities.kelv', 'names.kelv', 'rows.kelv', 'postcodes.kelv']) {
    fs.copyFileSync(path.join(root, 'tests/editors/fixtures', name), path.join(folder, name));
  }
  const settings = { ...quietSettings, ...(inBrowser ? browserHost : {}) };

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

  // code-server, its extension host and the lsp-kelv it starts form one process group.
  editor = await startCodeServer({ codeServer, vsix, work, folder, settings, env: { ...process.env, PATH: pathWithoutServer() } });
  const { port, settingsFile } = editor;
  ({ browser, page } = await openWorkbench(port, folder));
  const step = stepper(t, page, root, inBrowser ? 'failed-web' : 'failed');

  const staff = fs.readFileSync(path.join(folder, 'staff.kelv'), 'utf8');
  const staffLines = staff.split('\n');

  await step('opens a .kelv file as Kelv and colours it by kind', async () => {
    await openFile(page, 'staff.kelv');
    await page.waitForFunction(() => document.querySelector('.view-lines')?.textContent.includes('Staff'), wait);
    await statusText(page, 'Kelv');
    // Semantic colours follow the grammar's once the server answers; wait until they settle.
    await new Promise((resolve) => setTimeout(resolve, 1500));
    const colours = {
      field: await colourOf(page, 2, 'name'),
      secondField: await colourOf(page, 2, 'age'),
      type: await colourOf(page, 2, 'int'),
      comment: await colourOf(page, 1, staffLines[0]),
      number: await colourOf(page, 4, '41'),
      text: await colourOf(page, 4, 'São Paulo'),
    };
    for (const [kind, colour] of Object.entries(colours)) assert.ok(colour, `no span found for the ${kind}`);
    assert.equal(colours.field, colours.secondField, 'field names share a colour');
    const distinct = new Set([colours.field, colours.type, colours.comment, colours.number, colours.text]);
    assert.equal(distinct.size, 5, `field, type, comment, number and text have five colours: ${JSON.stringify(colours)}`);
    // The token inspector names the server's token type where the server has coloured.
    await goTo(page, `2:${staffLines[1].indexOf('age') + 1}`);
    await runCommand(page, 'Developer: Inspect Editor Tokens and Scopes');
    await page.waitForFunction(
      () => /semantic token type/.test(document.querySelector('.token-inspect-widget')?.textContent ?? ''),
      wait,
    );
    await page.keyboard.press('Escape');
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
    // VS Code counts columns in UTF-16 units from 1, as a JavaScript string index does from 0.
    assert.deepEqual(problems, [
      { message: "expected type annotation, got 'integer'", line: 2, column: staffLines[1].indexOf('integer') + 1 },
      { message: 'tuple has 3 values but schema has 4 fields', line: 3, column: staffLines[2].indexOf('(李') + 1 },
    ]);
  });

  await step('shows the path of the value under the cursor in the status bar', async () => {
    const third = staffLines[2];
    await goTo(page, `3:${third.indexOf('32') + 1}`);
    await statusText(page, '$[1].age: int');
    await goTo(page, `3:${third.indexOf('8001') + 2}`);
    await statusText(page, '$[0].zip: integer');
    // The schema line holds no data value: the item goes away, and comes back a line below.
    await page.keyboard.press('ArrowUp');
    await page.waitForFunction(() => ![...document.querySelectorAll('.statusbar-item')].some((i) => i.textContent.includes('$[')), wait);
    await page.keyboard.press('ArrowDown');
    await statusText(page, '$[0].zip: integer');
    await goTo(page, `3:${third.indexOf('32') + 2}`);
    await statusText(page, '$[1].age: int');
    // Within a value longer than its neighbours, that value is the one named.
    await goTo(page, `3:${third.indexOf('Zürich') + 4}`);
    await statusText(page, '$[0].city: str');
    await goTo(page, `3:${third.indexOf('Ünal') + 1}`);
    await statusText(page, '$[0].name: str');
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
    assert.match(hover, /Number\s*32/);
    fs.mkdirSync(path.dirname(screenshot), { recursive: true });
    await page.screenshot({ path: screenshot });
    await page.mouse.move(5, 450);
  });

  await step('formats the document as the command line does', async () => {
    await runCommand(page, 'Format Document');
    const expected = execFileSync('lsp-kelv', ['--format'], { input: staff }).toString();
    await page.waitForFunction(
      (first) => document.querySelector('.editor-group-container.active .view-lines')?.textContent.replace(/\u00a0/g, ' ').includes(first),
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

  await step('folds the formatted schema and tuples as the server reports them', async () => {
    // Each bracket written over several lines folds to its first line; its closer stays in view.
    const shown = async () => (await editorLines(page)).filter((line) => line.trim() !== '');
    await runCommand(page, 'Fold All');
    await page.waitForFunction(() => document.querySelectorAll(
      '.editor-group-container.active .monaco-editor .view-lines .view-line').length < 12, wait);
    assert.deepEqual(await shown(), [staffLines[0], '[{', '}]:', '(', '),', '(', '),', '(', ')']);
    await runCommand(page, 'Unfold All');
    await page.waitForFunction(() => document.querySelectorAll(
      '.editor-group-container.active .monaco-editor .view-lines .view-line').length > 20, wait);
  });

  await step('Convert to JSON refuses a text with errors, and opens the JSON of a valid one beside it', async () => {
    await runCommand(page, 'Kelv: Convert to JSON');
    await notification(page, 'the document has errors');
    await openFile(page, 'cities.kelv');
    await runCommand(page, 'Kelv: Convert to JSON');
    await page.waitForFunction(() => document.querySelectorAll('.editor-group-container').length === 2, wait);
    const expected = await jsonShownFor(page, path.join(folder, 'cities.kelv'));
    assert.equal(expected[1].city, '香港');
  });

  await step('Convert JSON to Kelv opens the Kelv beside the JSON, and Compress rewrites it in one line', async () => {
    const json = (await editorLines(page)).join('\n');
    await runCommand(page, 'Kelv: Convert JSON to Kelv');
    await page.waitForFunction(() => document.querySelectorAll('.editor-group-container').length === 3, wait);
    await statusText(page, 'Kelv');
    const kelv = execFileSync('lsp-kelv', ['--from-json'], { input: json }).toString();
    await page.waitForFunction((first) => kelvText(kelvLine(1)) === first, wait, kelv.split('\n')[0]);
    assert.equal((await editorLines(page)).join('\n'), kelv);
    await runCommand(page, 'Kelv: Compress');
    const compact = execFileSync('lsp-kelv', ['--compress'], { input: kelv }).toString();
    await page.waitForFunction((compact) => kelvText(kelvLine(1)) === compact, wait, compact);
    assert.deepEqual(await editorLines(page), [compact]);
  });

  await step('formats names with non-ASCII letters and hyphens whole, as the command line does', async () => {
    // One group again, so that the active tab is the one opened.
    await runCommand(page, 'View: Join All Editor Groups');
    await page.waitForFunction(() => document.querySelectorAll('.editor-group-container').length === 1, wait);
    await openFile(page, 'names.kelv');
    const file = path.join(folder, 'names.kelv');
    const expected = execFileSync('lsp-kelv', ['--format'], { input: fs.readFileSync(file) }).toString();
    assert.match(expected, /\n {4}名前,\n {4}e-mail,\n/);
    await statusText(page, 'Kelv');
    await problemListed(page, "field name 'e-mail'");
    await runCommand(page, 'Format Document');
    await page.waitForFunction(
      (line) => document.querySelector('.editor-group-container.active .view-lines')?.textContent.replace(/\u00a0/g, ' ').includes(line),
      wait,
      '    e-mail,',
    );
    await page.keyboard.down('Control');
    await page.keyboard.press('KeyS');
    await page.keyboard.up('Control');
    const deadline = Date.now() + 30000;
    while (fs.readFileSync(file, 'utf8') !== expected && Date.now() < deadline) await new Promise((r) => setTimeout(r, 200));
    assert.equal(fs.readFileSync(file, 'utf8'), expected);
  });

  await step('Convert to JSON asks first when the text has problems, and converts when told to', async () => {
    await openFile(page, 'rows.kelv');
    // The count diagnostic must have arrived before the command looks for problems.
    await problemListed(page, 'tuple has 1 values but schema has 2 fields');
    await runCommand(page, 'Kelv: Convert to JSON');
    await page.waitForFunction(
      () => [...document.querySelectorAll('.monaco-dialog-box')].some((box) => box.textContent.includes('has 1 problem ')),
      wait,
    );
    const asked = await page.$eval('.monaco-dialog-box', (box) => box.textContent);
    assert.match(asked, /padded with null or dropped/);
    await page.evaluate(() => {
      const button = [...document.querySelectorAll('.monaco-dialog-box .monaco-button')]
        .find((candidate) => candidate.textContent.trim() === 'Convert anyway');
      button.click();
    });
    const expected = await jsonShownFor(page, path.join(folder, 'rows.kelv'));
    assert.equal(expected[1].age, null);
  });

  await step('marks a value that breaks its type with a warning squiggle, and quotes it by its quick fix', async () => {
    // Convert to JSON left a second group: one again, so that the active tab is the one opened.
    await runCommand(page, 'View: Join All Editor Groups');
    await page.waitForFunction(() => document.querySelectorAll('.editor-group-container').length === 1, wait);
    await openFile(page, 'postcodes.kelv');
    const lines = fs.readFileSync(path.join(folder, 'postcodes.kelv'), 'utf8').split('\n');
    await page.waitForFunction(() => document.querySelector('.editor-group-container.active .squiggly-warning'), wait);
    // The warning stands after non-ASCII text, at its UTF-16 column, like the errors.
    const column = lines[3].indexOf('999077') + 1;
    await page.waitForFunction(
      (column) => [...document.querySelectorAll('.markers-panel .monaco-list-row')].some((row) =>
        row.textContent.includes("field 'code' expects str, found '999077', which converts to a number") &&
        row.textContent.includes(`[Ln 4, Col ${column}]`)),
      wait,
      column,
    );
    await goTo(page, `4:${column + 1}`);
    await runCommand(page, 'Quick Fix...');
    await page.waitForFunction(
      () => [...document.querySelectorAll('.action-widget .monaco-list-row')].some((row) => row.textContent.includes('Quote the value')),
      wait,
    );
    await page.evaluate(() => [...document.querySelectorAll('.action-widget .monaco-list-row')]
      .find((row) => row.textContent.includes('Quote the value')).click());
    await page.waitForFunction((fixed) => kelvText(kelvLine(4)) === fixed, wait, lines[3].replace('999077', '"999077"'));
    await page.waitForFunction(() => !document.querySelector('.editor-group-container.active .squiggly-warning'), wait);
  });

  if (inBrowser) {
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

    await step('Restart Language Server starts a fresh worker, which has the open documents', async () => {
      await runCommand(page, 'Kelv: Restart Language Server');
      await page.waitForFunction(
        () => [...document.querySelectorAll('.part.panel .view-lines')]
          .some((view) => (view.textContent.replace(/\u00a0/g, ' ').match(/Starting lsp-kelv \(WebAssembly\)/g) ?? []).length === 2),
        wait,
      );
      // The old worker has ended: only the new one can answer for the file still open.
      const third = fs.readFileSync(path.join(folder, 'postcodes.kelv'), 'utf8').split('\n')[2];
      await goTo(page, `3:${third.indexOf('Zürich') + 1}`);
      await statusText(page, '$[0].place: str');
    });

    await step('a worker that fails is started again, with the open documents', async () => {
      // The failure of a module out of memory, as the worker meets it: an uncaught error.
      const names = await Promise.all(page.workers().map((worker) => worker.evaluate(() => self.name).catch(() => '')));
      const server = page.workers()[names.findIndex((name) => name.endsWith('lsp-kelv'))];
      assert.ok(server, `the server's worker among ${JSON.stringify(names)}`);
      await server.evaluate(() => setTimeout(() => { throw new Error('the module ran out of memory'); }));
      await page.waitForFunction(
        () => [...document.querySelectorAll('.part.panel .view-lines')].some((view) => {
          const text = view.textContent.replace(/\u00a0/g, ' ');
          return text.includes('The language server failed') && (text.match(/Starting lsp-kelv \(WebAssembly\)/g) ?? []).length === 3;
        }),
        wait,
      );
      const fourth = fs.readFileSync(path.join(folder, 'postcodes.kelv'), 'utf8').split('\n')[3];
      await goTo(page, `4:${fourth.indexOf('香港') + 1}`);
      await statusText(page, '$[1].place: str');
    });
  }

  if (!inBrowser) {
    await step('names the setting when the server cannot be found', async () => {
      // Replaced whole, as editors save, so that the settings watcher sees one change.
      const writeSettings = () => {
        const next = `${settingsFile}.next`;
        fs.writeFileSync(next, JSON.stringify({ ...settings, 'kelv.server.path': '/nonexistent/lsp-kelv' }, null, 2));
        fs.renameSync(next, settingsFile);
      };
      writeSettings();
      // The extension starts its server again when the setting changes, and says what is wrong.
      // A window that has not taken the change from the file by then is reloaded, which reads
      // the settings again; on a loaded machine a reload has come up with the old ones, so it
      // is tried up to three times.
      let shown = false;
      try {
        await notification(page, 'kelv.server.path', { ...wait, timeout: 20000 });
        shown = true;
      } catch { /* reloaded below */ }
      for (let attempt = 1; !shown; attempt++) {
        writeSettings();
        await page.reload({ waitUntil: 'domcontentloaded' });
        await page.waitForSelector('.monaco-workbench .part.editor', { timeout: 60000 });
        try {
          await notification(page, 'kelv.server.path', { ...wait, timeout: 40000 });
          shown = true;
        } catch (error) {
          if (attempt === 3) throw error;
        }
      }
      const message = await page.$$eval('.notification-list-item', (items) =>
        items.map((item) => item.textContent).find((text) => text.includes('kelv.server.path')));
      assert.match(message, /cannot start the language server/);
      assert.match(message, /Open Settings/);
    });
  }

  if (process.env.KELV_VSCODE_LOG) fs.writeFileSync(process.env.KELV_VSCODE_LOG, editor.log());
});
