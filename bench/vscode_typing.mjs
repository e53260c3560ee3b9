// Typing into a large Kelv document in a real VS Code, as a person would: code-server with the
// packaged extension, driven in Debian's headless Chromium, the extension pointed at a given
// lsp-kelv by the `kelv.server.path` setting. The cursor goes to the row in the middle of the
// file, just after its first value (the edit bench/typing_session.mjs replays through the
// protocol); then, after one comma and its deletion not counted, for each keystroke with a pause until everything has settled, a comma is
// typed (the row now has one value too many: an error squiggle on that line) and deleted again
// (the squiggle goes). Per keystroke it records the time from the key to the squiggle shown or
// gone, the CPU time spent by the extension host, by lsp-kelv and by the browser's renderer
// until the first two are idle again, and the longest gap between two animation frames of the
// window (how long it froze). Then a quick run: 20 commas typed 50 ms apart, then 20 backspaces
// 50 ms apart, each with the time from the last key until the squiggle is as it must be and the
// extension host and lsp-kelv are quiet, and the CPU of the whole burst.
//
// A bench, not a test: nothing in CI runs it, and it asserts nothing about the times. It needs
// code-server (scripts/editor-tests installs it under ~/.cache/lsp-kelv/code-server), Chromium
// at /usr/bin/chromium, and the editor test's node modules (npm ci in tests/editors/vscode):
//
//   NODE_PATH=tests/editors/vscode/node_modules \
//   node bench/vscode_typing.mjs VSIX SERVER FILE LABEL [KEYSTROKES] [SCREENSHOT.png]
//
// KEYSTROKES counts both the commas and the deletions (default 30; 0 for the quick run alone).
// A browser-hosted VS Code asks before it opens a file over 10 MB; the script answers Open
// Anyway. A SCREENSHOT path keeps a
// picture of the window with the squiggle shown. KELV_CODE_SERVER names code-server when it is
// not in the usual place. KELV_SERVER_COMMAND, when set, is what the editor starts in place of
// SERVER (a script that logs the traffic and runs SERVER, say); SERVER is still the process
// whose CPU time is read.

import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';

import { quietSettings, startCodeServer } from '../tests/editors/vscode/code_server.mjs';

// The editor test's node modules, wherever NODE_PATH or the checkout puts them.
const here = path.dirname(new URL(import.meta.url).pathname);
const moduleDirs = [...(process.env.NODE_PATH ?? '').split(path.delimiter), path.join(here, '../tests/editors/vscode/node_modules')]
  .filter((dir) => dir && fs.existsSync(path.join(dir, 'puppeteer-core')));
if (moduleDirs.length === 0) throw new Error('puppeteer-core not found: set NODE_PATH to the editor test\'s node_modules');
const puppeteer = createRequire(path.join(moduleDirs[0], 'x.js'))('puppeteer-core');

const [vsix, serverPath, file, label, keystrokesArgument, screenshot] = process.argv.slice(2);
if (!vsix || !serverPath || !file || !label) {
  console.error('usage: node bench/vscode_typing.mjs VSIX SERVER FILE LABEL [KEYSTROKES] [SCREENSHOT.png]');
  process.exit(2);
}
const keystrokes = Number(keystrokesArgument ?? 30);
const codeServer = process.env.KELV_CODE_SERVER ?? path.join(os.homedir(), '.cache/lsp-kelv/code-server/node_modules/.bin/code-server');
const server = path.resolve(serverPath);
const long = { timeout: 300000 };
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const text = fs.readFileSync(file, 'utf8');
const lines = text.split('\n');
const row = Math.floor(lines.length / 2);
const column = lines[row].indexOf(',');
const rowStart = lines[row].slice(0, column);
const fieldCount = (() => {
  // The values of the row as written, counted at its top level: the count the error names.
  let depth = 0;
  let inQuote = false;
  let count = 1;
  for (const c of lines[row].slice(1)) {
    if (inQuote) { if (c === '"') inQuote = false; continue; }
    if (c === '"') inQuote = true;
    else if ('([{'.includes(c)) depth++;
    else if (')]}'.includes(c)) { if (depth === 0) break; depth--; } else if (c === ',' && depth === 0) count++;
  }
  return count;
})();

// Bytes the process has written so far (to its standard output, the replies, and error).
function writtenBytes(pid) {
  try {
    return Number(/^wchar: (\d+)/m.exec(fs.readFileSync(`/proc/${pid}/io`, 'utf8'))[1]);
  } catch {
    return 0;
  }
}

// The tap's messages since `since` (ms since the epoch), as "way method" -> {count, bytes,
// first: ms after `since` of the first}.
function tapped(since) {
  const log = process.env.KELV_TAP_LOG;
  if (!log || !fs.existsSync(log)) return null;
  const seen = {};
  for (const line of fs.readFileSync(log, 'utf8').split('\n')) {
    if (!line) continue;
    const message = JSON.parse(line);
    if (message.at < since) continue;
    const key = `${message.way} ${message.method ?? '?'}`;
    seen[key] ??= { count: 0, bytes: 0, first: message.at - since };
    seen[key].count += 1;
    seen[key].bytes += message.bytes;
  }
  return seen;
}

// Processes, read from /proc: the descendants of `root`, with their command lines.
function processes() {
  const all = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const cmdline = fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0').filter(Boolean);
      all.push({ pid: Number(entry), ppid: Number(fields[1]), cmdline });
    } catch {
      // gone meanwhile
    }
  }
  return all;
}

function descendants(root) {
  const all = processes();
  const found = [];
  const parents = new Set([root]);
  for (let grew = true; grew;) {
    grew = false;
    for (const p of all) {
      if (!parents.has(p.pid) && parents.has(p.ppid)) {
        parents.add(p.pid);
        found.push(p);
        grew = true;
      }
    }
  }
  return found;
}

const ticksPerSecond = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim());

// CPU milliseconds (user and system) of the processes, summed; those gone count for nothing.
function cpuMs(pids) {
  let ticks = 0;
  for (const pid of pids) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch {
      // gone
    }
  }
  return (ticks * 1000) / ticksPerSecond;
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const range = (values) => `${Math.min(...values).toFixed(0)}–${Math.max(...values).toFixed(0)}`;

// In the page: the rendered line that starts with the middle row's first value, whether an
// error squiggle stands on it (squiggles are drawn in the overlay layer, at the same `top` as
// the line they mark), and a watcher that notes, at every animation frame, the longest gap
// between frames and when the squiggle came or went.
const inPage = `
  window.kelvRowTop = (start) => {
    const line = [...document.querySelectorAll('.editor-group-container.active .monaco-editor .view-lines .view-line')]
      .find((l) => [...l.querySelectorAll('span > span')].filter((s) => !/dyn-rule/.test(s.className))
        .map((s) => s.textContent).join('').replace(/\\u00a0/g, ' ').startsWith(start));
    return line ? line.style.top : null;
  };
  window.kelvSquiggled = (start) => {
    const top = kelvRowTop(start);
    if (top === null) return null;
    return [...document.querySelectorAll('.editor-group-container.active .monaco-editor .view-overlays .squiggly-error')]
      .some((s) => s.parentElement.style.top === top);
  };
  window.kelvWatch = (start) => {
    const watch = { start, last: performance.timeOrigin + performance.now(), longestGap: 0, shown: kelvSquiggled(start), changes: [] };
    window.kelvWatching = watch;
    const frame = () => {
      if (window.kelvWatching !== watch) return;
      const now = performance.timeOrigin + performance.now();
      watch.longestGap = Math.max(watch.longestGap, now - watch.last);
      watch.last = now;
      const shown = kelvSquiggled(start);
      if (shown !== null && shown !== watch.shown) {
        watch.shown = shown;
        watch.changes.push({ at: now, shown });
      }
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  };
`;

// The functions of a CPU profile that took the most time, per keystroke of `keystrokes`: by
// their own time, and with all they called.
function summarize(profile, what, keystrokes) {
  const byId = new Map(profile.nodes.map((node) => [node.id, node]));
  const parent = new Map();
  for (const node of profile.nodes) for (const child of node.children ?? []) parent.set(child, node.id);
  const selfMs = new Map();
  const gaps = profile.timeDeltas;
  profile.samples.forEach((id, i) => selfMs.set(id, (selfMs.get(id) ?? 0) + (gaps[i + 1] ?? 0) / 1000));
  const name = (node) => {
    const { functionName, url, lineNumber, columnNumber } = node.callFrame;
    return `${functionName || '(anonymous)'} ${url.split('/').slice(-2).join('/')}:${lineNumber + 1}:${columnNumber + 1}`;
  };
  const own = new Map();
  const total = new Map();
  for (const [id, ms] of selfMs) {
    own.set(name(byId.get(id)), (own.get(name(byId.get(id))) ?? 0) + ms);
    const seen = new Set();
    for (let at = id; at !== undefined; at = parent.get(at)) {
      const key = name(byId.get(at));
      if (seen.has(key)) continue;
      seen.add(key);
      total.set(key, (total.get(key) ?? 0) + ms);
    }
  }
  const top = (map, count) => [...map].sort((a, b) => b[1] - a[1]).slice(0, count)
    .map(([key, ms]) => `      ${(ms / keystrokes).toFixed(1).padStart(7)} ms  ${key}`).join('\n');
  console.log(`  ${what} profile, per keystroke; by own time:\n${top(own, 25)}`);
  console.log(`  with all they called:\n${top(total, 50)}`);
}

// The extension host's inspector, opened by the signal Node answers with one, as a CDP
// session over its WebSocket.
async function inspectorSession(pid) {
  process.kill(pid, 'SIGUSR1');
  let targets;
  for (let tries = 0; !targets && tries < 50; tries++) {
    await sleep(100);
    targets = await fetch('http://127.0.0.1:9229/json/list').then((r) => r.json(), () => null);
  }
  if (!targets?.length) throw new Error('the extension host opened no inspector');
  const WebSocket = createRequire(path.join(moduleDirs[0], 'x.js'))('ws');
  const socket = new WebSocket(targets[0].webSocketDebuggerUrl);
  await new Promise((resolve, reject) => { socket.on('open', resolve); socket.on('error', reject); });
  let next = 1;
  const waiting = new Map();
  socket.on('message', (data) => {
    const message = JSON.parse(data.toString());
    if (message.id && waiting.has(message.id)) {
      waiting.get(message.id)(message.result);
      waiting.delete(message.id);
    }
  });
  return {
    send: (method, params = {}) => new Promise((resolve) => {
      const id = next++;
      waiting.set(id, resolve);
      socket.send(JSON.stringify({ id, method, params }));
    }),
    close: () => socket.close(),
  };
}

// CPU profiles of the window (Chromium's sampling profiler) and of the extension host over
// four keystrokes; the window's is written to `file` (.cpuprofile, for Chromium's DevTools),
// the extension host's beside it.
async function profileKeystrokes(page, keystroke, file, extensionHostPid) {
  const cdp = await page.target().createCDPSession();
  const host = await inspectorSession(extensionHostPid);
  for (const session of [cdp, host]) {
    await session.send('Profiler.enable');
    await session.send('Profiler.setSamplingInterval', { interval: 200 });
    await session.send('Profiler.start');
  }
  for (let k = 0; k < 4; k++) await keystroke(k % 2 === 0 ? 'Comma' : 'Backspace', k % 2 === 0);
  const { profile } = await cdp.send('Profiler.stop');
  const { profile: hostProfile } = await host.send('Profiler.stop');
  host.close();
  fs.writeFileSync(file, JSON.stringify(profile));
  fs.writeFileSync(file.replace(/(\.cpuprofile)?$/, '-extension-host.cpuprofile'), JSON.stringify(hostProfile));
  summarize(profile, `window (${file})`, 4);
  summarize(hostProfile, 'extension host', 4);
}

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kelv-vscode-typing-'));
  const folder = path.join(work, 'folder');
  fs.mkdirSync(folder);
  const name = path.basename(file);
  fs.copyFileSync(file, path.join(folder, name));
  // The editor test's settings, and the server to use; nothing about large files is changed.
  const settings = { ...quietSettings, 'kelv.server.path': process.env.KELV_SERVER_COMMAND ?? server };
  let browser;
  let started;
  const stop = () => {
    try { browser?.process()?.kill('SIGKILL'); } catch { /* gone */ }
    started?.stop();
  };
  process.on('exit', stop);
  for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => process.exit(1));

  try {
    started = await startCodeServer({ codeServer, vsix, work, folder, settings });
    const { port, child: editor } = started;
    browser = await puppeteer.launch({
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', '--window-size=1200,720'],
      defaultViewport: { width: 1200, height: 720 },
      protocolTimeout: 600000,
    });
    const page = await browser.newPage();
    page.on('dialog', (dialog) => void dialog.accept());
    await page.evaluateOnNewDocument(inPage);
    await page.goto(`http://127.0.0.1:${port}/?folder=${encodeURIComponent(folder)}`, { waitUntil: 'domcontentloaded' });
    await page.waitForSelector('.monaco-workbench .part.editor', { timeout: 60000 });
    await page.waitForSelector('.explorer-folders-view .monaco-list-row', { timeout: 60000 });

    const key = async (...keys) => {
      for (const k of keys.slice(0, -1)) await page.keyboard.down(k);
      await page.keyboard.press(keys.at(-1));
      for (const k of keys.slice(0, -1).reverse()) await page.keyboard.up(k);
    };
    const quickInput = '.quick-input-widget:not([style*="display: none"]) input';

    const opened = Date.now();
    await key('Control', 'KeyP');
    await page.waitForSelector(quickInput, long);
    await page.keyboard.type(name);
    await page.waitForFunction(
      (name) => [...document.querySelectorAll('.quick-input-list .monaco-list-row')].some((r) => r.textContent.includes(name)), long, name);
    await page.keyboard.press('Enter');
    await page.waitForFunction((name) => document.querySelector('.tab.active')?.textContent.includes(name), long, name);
    // VS Code in a browser asks before it opens a file over `workbench.editorLargeFileConfirmation`
    // (10 MB there); a user answers Open Anyway, and so does this.
    await page.waitForFunction(() => [...document.querySelectorAll('.statusbar-item')].some((i) => i.textContent.trim() === 'Kelv') ||
      [...document.querySelectorAll('.monaco-button')].some((b) => b.textContent.trim() === 'Open Anyway'), long);
    const asked = await page.evaluate(() => {
      const button = [...document.querySelectorAll('.monaco-button')].find((b) => b.textContent.trim() === 'Open Anyway');
      if (!button) return null;
      const question = button.parentElement?.parentElement?.textContent ?? '';
      button.click();
      return question.replace(/Open Anyway|Configure Limit/g, '').trim();
    });
    if (asked !== null) console.log(`  VS Code asked first: "${asked}"; answered Open Anyway`);
    await page.waitForFunction(() => [...document.querySelectorAll('.statusbar-item')].some((i) => i.textContent.trim() === 'Kelv'), long);

    // The processes to watch: the extension host (a node child of code-server started with
    // --type=extensionHost), the lsp-kelv it started, and the browser's renderers.
    let lsp;
    for (const deadline = Date.now() + 60000; !lsp && Date.now() < deadline; await sleep(200)) {
      lsp = descendants(editor.pid).find((p) => p.cmdline[0] === server);
    }
    if (!lsp) throw new Error(`no ${server} among code-server's processes`);
    const editorProcesses = descendants(editor.pid);
    const extensionHosts = editorProcesses.filter((p) => p.cmdline.some((arg) => /extensionHost/.test(arg)));
    if (extensionHosts.length === 0) throw new Error('no extension host among code-server\'s processes');
    const extensionHost = extensionHosts.find((p) => p.pid === lsp.ppid) ?? extensionHosts[0];
    const renderers = descendants(browser.process().pid).filter((p) => p.cmdline.join(' ').includes('--type=renderer'));
    const groups = {
      extensionHost: [extensionHost.pid],
      server: [lsp.pid],
      renderer: renderers.map((p) => p.pid),
      codeServer: [editor.pid, ...editorProcesses.filter((p) => p.pid !== extensionHost.pid && p.pid !== lsp.pid).map((p) => p.pid)],
    };
    const cpu = () => Object.fromEntries(Object.entries(groups).map(([group, pids]) => [group, cpuMs(pids)]));
    // Idle again: neither the extension host nor lsp-kelv used CPU over `quietMs`. (The
    // renderer is never quite idle while the frame watcher runs, so it is not waited for.)
    const settle = async (quietMs = 600, capMs = 60000) => {
      const deadline = Date.now() + capMs;
      let last = cpu();
      let quietSince = Date.now();
      while (Date.now() < deadline) {
        await sleep(100);
        const now = cpu();
        const busy = now.extensionHost - last.extensionHost + now.server - last.server;
        last = now;
        if (busy > 10) quietSince = Date.now();
        else if (Date.now() - quietSince >= quietMs) return quietSince;
      }
      return Date.now();
    };

    await settle(1500, 180000);
    const openMs = Date.now() - opened;
    console.log(`vscode typing  ${label}: ${name} (${(Buffer.byteLength(text) / 1048576).toFixed(1)} MiB), row ${row + 1} of ${lines.length}, ` +
      `column ${column + 1}; server ${server}; opened and settled in ${(openMs / 1000).toFixed(1)} s`);
    console.log(`  processes: extension host ${extensionHost.pid} (${extensionHost.cmdline.slice(0, 3).join(' ')}), lsp-kelv ${lsp.pid}, ` +
      `renderers ${groups.renderer.join(' ')}`);

    // To the middle row, just after its first value (the editor has the focus again after it).
    const toRow = async () => {
      await key('Control', 'KeyG');
      await page.waitForSelector(quickInput, long);
      await page.keyboard.type(`${row + 1}:${column + 1}`);
      await page.keyboard.press('Enter');
    };
    await toRow();
    await page.waitForFunction((start) => window.kelvRowTop(start) !== null, long, rowStart);
    await settle(1500, 120000);
    const before = await page.evaluate((start) => kelvSquiggled(start), rowStart);
    if (before) throw new Error('the middle row has an error squiggle before any keystroke');

    // What VS Code did about the size of the file, in its own words.
    const notices = await page.$$eval('.notification-list-item-message', (items) => items.map((i) => i.textContent));
    const bodyClass = await page.evaluate(() => [...document.querySelectorAll('.statusbar-item')].map((i) => i.textContent.trim()).filter(Boolean));
    if (notices.length) console.log(`  notifications: ${notices.join(' | ')}`);
    console.log(`  status bar: ${bodyClass.join(' | ')}`);

    // One keystroke: press, wait for the squiggle to come or go, then until all is idle.
    async function keystroke(press, shown) {
      await page.evaluate((start) => kelvWatch(start), rowStart);
      const cpuBefore = cpu();
      const writtenBefore = writtenBytes(lsp.pid);
      const pressedAt = Date.now();
      await page.keyboard.press(press);
      await page.waitForFunction((shown) => window.kelvWatching.shown === shown, { timeout: 120000, polling: 50 }, shown);
      await settle();
      const cpuAfter = cpu();
      const written = writtenBytes(lsp.pid) - writtenBefore;
      const messages = tapped(pressedAt);
      const watch = await page.evaluate(() => {
        const w = window.kelvWatching;
        window.kelvWatching = null;
        return { longestGap: w.longestGap, changes: w.changes };
      });
      const reached = watch.changes.find((c) => c.shown === shown);
      return {
        ms: reached.at - pressedAt,
        flickers: watch.changes.length - 1,
        longestGap: watch.longestGap,
        cpu: Object.fromEntries(Object.keys(cpuBefore).map((group) => [group, cpuAfter[group] - cpuBefore[group]])),
        written,
        messages,
      };
    }

    // One keystroke not counted, so that every counted one finds the same warm editor.
    await keystroke('Comma', true);
    await keystroke('Backspace', false);

    const runs = { comma: [], delete: [] };
    for (let k = 0; k < keystrokes; k++) {
      const typing = k % 2 === 0;
      const run = await keystroke(typing ? 'Comma' : 'Backspace', typing);
      runs[typing ? 'comma' : 'delete'].push(run);
      console.log(`  ${String(k + 1).padStart(3)} ${typing ? 'comma' : 'delete'}: ${run.ms.toFixed(0).padStart(6)} ms to squiggle ${typing ? 'shown' : 'gone'}, ` +
        `cpu ext host ${run.cpu.extensionHost.toFixed(0)} ms, lsp-kelv ${run.cpu.server.toFixed(0)} ms, renderer (and the frame watcher) ${run.cpu.renderer.toFixed(0)} ms, ` +
        `code-server ${run.cpu.codeServer.toFixed(0)} ms; longest frame gap ${run.longestGap.toFixed(0)} ms; ` +
        `lsp-kelv wrote ${(run.written / 1024).toFixed(1)} KiB`);
      if (run.messages) {
        console.log(`      ${Object.entries(run.messages).map(([what, { count, bytes, first }]) =>
          `${what} ${count}x ${(bytes / 1024).toFixed(1)} KiB (+${first} ms)`).join(', ')}`);
      }
      if (typing && k === 0 && screenshot) {
        await page.screenshot({ path: screenshot });
      }
    }

    const all = [...runs.comma, ...runs.delete];
    const line = (what, values) => `    ${what.padEnd(34)} median ${median(values).toFixed(0).padStart(6)} ms, range ${range(values)} ms`;
    if (all.length > 0) {
      console.log(`  summary over ${all.length} keystrokes (${runs.comma.length} commas, ${runs.delete.length} deletions), each settled:`);
      console.log(line('key to squiggle shown', runs.comma.map((r) => r.ms)));
      console.log(line('key to squiggle gone', runs.delete.map((r) => r.ms)));
      console.log(line('key to squiggle, both', all.map((r) => r.ms)));
      console.log(line('extension host cpu per key', all.map((r) => r.cpu.extensionHost)));
      console.log(line('lsp-kelv cpu per key', all.map((r) => r.cpu.server)));
      console.log(line('renderer cpu per key', all.map((r) => r.cpu.renderer)));
      console.log(line('code-server (rest) cpu per key', all.map((r) => r.cpu.codeServer)));
      console.log(line('longest frame gap per key', all.map((r) => r.longestGap)));
      const kib = all.map((r) => r.written / 1024);
      console.log(`    ${'lsp-kelv output per key'.padEnd(34)} median ${median(kib).toFixed(1).padStart(6)} KiB, range ${range(kib)} KiB`);
    }

    if (process.env.KELV_PROFILE) await profileKeystrokes(page, keystroke, process.env.KELV_PROFILE, extensionHost.pid);

    // Quick typing: 20 commas 50 ms apart, then 20 backspaces. Every text between has the error,
    // so the squiggle alone cannot tell that the last keystroke was answered: the time runs to
    // the moment the extension host and lsp-kelv went quiet, with the squiggle as it must be.
    await key('Control', 'Shift', 'KeyM');
    await page.waitForSelector('.markers-panel', long);
    await toRow();
    await settle();
    const quick = async (press, done) => {
      await page.evaluate((start) => kelvWatch(start), rowStart);
      const cpuBefore = cpu();
      let last = 0;
      for (let k = 0; k < 20; k++) {
        last = Date.now();
        await page.keyboard.press(press);
        if (k < 19) await sleep(50);
      }
      // Answered: the squiggle in its final state, and neither the extension host nor lsp-kelv
      // busy any more (the CPU polls are 100 ms apart, so this is good to about 100 ms).
      const answered = await page.waitForFunction(done, { timeout: 120000, polling: 'raf' }, rowStart)
        .then(() => Date.now(), () => null);
      const quietAt = await settle();
      const reachedAt = Math.max(answered ?? 0, quietAt);
      const cpuAfter = cpu();
      const watch = await page.evaluate(() => {
        const w = window.kelvWatching;
        window.kelvWatching = null;
        return { longestGap: w.longestGap };
      });
      return {
        ms: reachedAt - last,
        longestGap: watch.longestGap,
        cpu: Object.fromEntries(Object.keys(cpuBefore).map((group) => [group, cpuAfter[group] - cpuBefore[group]])),
      };
    };
    const typed = await quick('Comma', (start) => kelvSquiggled(start) === true);
    const deleted = await quick('Backspace', (start) => kelvSquiggled(start) === false);
    const problems = await page.$$eval('.markers-panel .monaco-list-row', (rows) => rows.map((r) => r.textContent));
    console.log(`  Problems panel at the end: ${JSON.stringify(problems).slice(0, 300)}`);
    for (const [what, run] of [['20 commas 50 ms apart', typed], ['20 backspaces 50 ms apart', deleted]]) {
      if (!run) continue;
      console.log(`  quick: ${what}: ${run.ms.toFixed(0)} ms from the last key until answered and quiet; ` +
        `cpu ext host ${run.cpu.extensionHost.toFixed(0)} ms, lsp-kelv ${run.cpu.server.toFixed(0)} ms, renderer ${run.cpu.renderer.toFixed(0)} ms in all; ` +
        `longest frame gap ${run.longestGap.toFixed(0)} ms`);
    }
  } catch (error) {
    console.error(started?.log().slice(-4000) ?? '');
    if (screenshot && browser) {
      const pages = await browser.pages().catch(() => []);
      if (pages.at(-1)) await pages.at(-1).screenshot({ path: screenshot.replace(/\.png$/, '-failed.png') }).catch(() => {});
    }
    throw error;
  } finally {
    if (browser) await browser.close().catch(() => {});
    stop();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

await main();
process.exit(0);
