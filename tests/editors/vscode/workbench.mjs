// Driving VS Code's window (code-server in Debian's headless Chromium) for the extension's
// tests: opening it, and the palette, the editor's lines and colours, the status bar, the
// Problems panel and notifications as a user sees them.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

export const wait = { timeout: 30000 };

// PATH without the folders that hold an lsp-kelv, so that the editor can only use the bundled one.
export function pathWithoutServer() {
  return (process.env.PATH ?? '')
    .split(path.delimiter)
    .filter((dir) => dir !== '' && !fs.existsSync(path.join(dir, 'lsp-kelv')))
    .join(path.delimiter);
}

// Page helpers run in the browser. Lines are found by number among the rendered lines of the
// active editor (the file is short and not scrolled); the inlay hints the server adds are
// text the editor injects into a line (spans of a `dyn-rule` class), so they are left out.
const inPage = `
  window.kelvLine = (number) => [...document.querySelectorAll('.editor-group-container.active .monaco-editor .view-lines .view-line')]
    .sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top))[number - 1];
  window.kelvSpans = (line) => [...line.querySelectorAll('span > span')].filter((s) => !/dyn-rule/.test(s.className));
  window.kelvText = (line) => kelvSpans(line).map((s) => s.textContent).join('').replace(/\u00a0/g, ' ');
`;

export async function editorLines(page) {
  return page.evaluate(() => {
    const lines = [...document.querySelectorAll('.editor-group-container.active .monaco-editor .view-lines .view-line')]
      .sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top));
    return lines.map((line) => kelvText(line));
  });
}

// The colour of the span that holds exactly `text` on line `number`.
export async function colourOf(page, number, text) {
  return page.evaluate((number, text) => {
    const span = kelvSpans(kelvLine(number)).find((s) => s.textContent.replace(/\u00a0/g, ' ').trim() === text);
    return span ? getComputedStyle(span).color : null;
  }, number, text);
}

// The page position of the middle of the first `text` on line `number`.
export async function pointAt(page, number, text) {
  return page.evaluate((number, text) => {
    const spans = kelvSpans(kelvLine(number));
    const whole = kelvText(kelvLine(number));
    let at = whole.indexOf(text);
    if (at < 0) return null;
    for (const span of spans) {
      const node = span.firstChild;
      const length = span.textContent.length;
      if (at < length) {
        const range = document.createRange();
        range.setStart(node, at);
        range.setEnd(node, Math.min(length, at + text.length));
        const box = range.getBoundingClientRect();
        return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
      }
      at -= length;
    }
    return null;
  }, number, text);
}

export async function runCommand(page, title) {
  await page.keyboard.press('F1');
  await page.waitForSelector('.quick-input-widget:not([style*="display: none"]) input', wait);
  await page.keyboard.type(title);
  await page.waitForFunction(
    (title) => [...document.querySelectorAll('.quick-input-list .monaco-list-row')].some((row) => row.textContent.includes(title)),
    wait,
    title,
  );
  await page.keyboard.press('Enter');
}

export async function goTo(page, lineColumn) {
  await page.keyboard.down('Control');
  await page.keyboard.press('KeyG');
  await page.keyboard.up('Control');
  await page.waitForSelector('.quick-input-widget:not([style*="display: none"]) input', wait);
  await page.keyboard.type(lineColumn);
  await page.keyboard.press('Enter');
}

export async function openFile(page, name) {
  await page.keyboard.down('Control');
  await page.keyboard.press('KeyP');
  await page.keyboard.up('Control');
  await page.waitForSelector('.quick-input-widget:not([style*="display: none"]) input', wait);
  await page.keyboard.type(name);
  await page.waitForFunction(
    (name) => [...document.querySelectorAll('.quick-input-list .monaco-list-row')].some((row) => row.textContent.includes(name)),
    wait,
    name,
  );
  await page.keyboard.press('Enter');
  await page.waitForFunction(
    (name) => document.querySelector('.tab.active')?.textContent.includes(name),
    wait,
    name,
  );
}

export async function statusText(page, expected) {
  await page.waitForFunction(
    (expected) => [...document.querySelectorAll('.statusbar-item')].some((item) => item.textContent.trim() === expected),
    wait,
    expected,
  );
}

// The Problems panel, open since the step that reads it, lists a problem with this text: the
// server has the document.
export async function problemListed(page, text) {
  await page.waitForFunction(
    (text) => [...document.querySelectorAll('.markers-panel .monaco-list-row')].some((row) => row.textContent.includes(text)),
    wait,
    text,
  );
}

export async function notification(page, text, options = wait) {
  await page.waitForFunction(
    (text) => [...document.querySelectorAll('.notification-list-item-message')].some((m) => m.textContent.includes(text)),
    options,
    text,
  );
}

// The JSON that Convert to JSON opened in a new untitled editor: that of the command line
// for `file`, which it returns.
export async function jsonShownFor(page, file) {
  await page.waitForFunction(
    () => document.querySelector('.editor-group-container.active .tab.active')?.textContent.includes('Untitled'),
    wait,
  );
  await statusText(page, 'JSON');
  const expected = JSON.parse(execFileSync('lsp-kelv', ['--to-json'], { input: fs.readFileSync(file) }).toString());
  assert.deepEqual(JSON.parse((await editorLines(page)).join('\n')), expected);
  return expected;
}

// Headless Chromium on the window of the code-server on `port`, opened on `folder`, once the
// explorer lists the folder. Gives the browser and its page.
export async function openWorkbench(port, folder) {
  const browser = await puppeteer.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', '--window-size=1400,900'],
    defaultViewport: { width: 1400, height: 900 },
  });
  const page = await browser.newPage();
  // Reloading with an unsaved editor asks the browser whether to leave the page.
  page.on('dialog', (dialog) => void dialog.accept());
  await page.evaluateOnNewDocument(inPage);
  await page.goto(`http://127.0.0.1:${port}/?folder=${encodeURIComponent(folder)}`, { waitUntil: 'domcontentloaded' });
  await page.waitForSelector('.monaco-workbench .part.editor', { timeout: 60000 });
  await page.waitForSelector('.explorer-folders-view .monaco-list-row', { timeout: 60000 });
  return { browser, page };
}

// A test step that, when it fails, leaves a picture of the window in build/editors for
// whoever reads the log.
export function stepper(t, page, root, prefix = 'failed') {
  return (name, body) =>
    t.test(name, async () => {
      try {
        await body();
      } catch (error) {
        const picture = path.join(root, 'build', 'editors', `${prefix}-${name.replace(/[^a-z]+/gi, '-')}.png`);
        fs.mkdirSync(path.dirname(picture), { recursive: true });
        await page.screenshot({ path: picture }).catch(() => {});
        throw error;
      }
    });
}
