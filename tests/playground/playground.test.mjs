// The playground page as a visitor uses it, in Debian's headless Chromium: the built page
// (scripts/build-playground) served by its own server, typed into with the keyboard. Typing
// Kelv gives its JSON, a diagnostic appears underlined and goes, a shared link opens the same
// texts, JSON typed on the right becomes Kelv with the round-trip warning, and the examples
// menu, Format and Compress give what the kelv package gives. Ends with a picture of the page.
// Usage: node --test playground.test.mjs, after scripts/build-playground.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

import * as kelv from '../../packages/kelv/node.js';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const site = path.join(root, 'build/playground');
// The picture goes beside the build; docs/playground.png is a copy made on purpose
// (KELV_SCREENSHOT=docs/playground.png), so that a test run leaves the tree clean.
const screenshot = path.resolve(root, process.env.KELV_SCREENSHOT ?? 'build/playground-test/playground.png');
const wait = { timeout: 15000 };
const example = (name) => fs.readFileSync(path.join(root, 'examples', name), 'utf8');

let server;
let address;
let browser;
const problems = [];  // errors the pages reported, checked after each test

async function startServer() {
  server = spawn(process.execPath, [path.join(root, 'playground/serve.mjs'), site, '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  address = await new Promise((resolve, reject) => {
    server.stdout.once('data', (line) => resolve(String(line).trim()));
    server.once('exit', (code) => reject(new Error(`the server ended with ${code}`)));
  });
}

before(async () => {
  assert.ok(fs.existsSync(path.join(site, 'index.html')), 'build the page first: scripts/build-playground');
  await kelv.init();
  await startServer();
  const args = ['--disable-gpu', '--disable-dev-shm-usage', '--window-size=1280,760'];
  // Chromium's sandbox refuses to start as root; anyone else keeps it.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args });
});

after(async () => {
  await browser?.close();
  server?.kill();
});

// A fresh page (its own browser context: no cache, nothing shared) at `fragment`, ready.
async function openPage(fragment = '') {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.setViewport({ width: 1280, height: 760 });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`);
  });
  await page.goto(address + fragment);
  await page.waitForSelector('body[data-ready]', wait);
  return page;
}

function noProblems() {
  assert.deepEqual(problems.splice(0), []);
}

const valueOf = (page, id) => page.$eval(`#${id}`, (element) => element.value);
const textOf = (page, selector) => page.$eval(selector, (element) => element.textContent);

async function replaceText(page, id, text) {
  await page.$eval(`#${id}`, (element) => element.select());
  await page.keyboard.type(text);
}

async function waitForValue(page, id, expected) {
  try {
    await page.waitForFunction((id, expected) => document.getElementById(id).value === expected, wait, id, expected);
  } catch (error) {
    assert.equal(await valueOf(page, id), expected, `#${id} never showed the expected text`);
    throw error;
  }
}

async function waitForText(page, selector, expected) {
  try {
    await page.waitForFunction((selector, expected) => document.querySelector(selector)?.textContent === expected,
      wait, selector, expected);
  } catch (error) {
    assert.equal(await textOf(page, selector), expected, `${selector} never showed the expected text`);
    throw error;
  }
}

const diagnosticLines = (page) => page.$$eval('#diagnostics li', (items) => items.map((item) =>
  [...item.children].map((part) => part.textContent).join(' ')));
const marks = (page, side) => page.$$eval(`#${side}-side .layer mark`, (found) => found.map((mark) =>
  ({ kind: mark.className, text: mark.textContent })));

test('typing Kelv gives its JSON; a text that does not parse keeps the last JSON', async () => {
  const page = await openPage();
  await waitForValue(page, 'kelv', example('people.kelv'));
  await waitForValue(page, 'json', kelv.toJSON(example('people.kelv')));
  assert.equal(await textOf(page, '#diagnostics-summary'), 'No problems.');

  await replaceText(page, 'kelv', '{name,age@int}:(Ada,36)');
  await waitForValue(page, 'json', '{"name": "Ada", "age": 36}');

  await page.keyboard.press('Backspace');
  await waitForText(page, '#diagnostics-summary', '1 error');
  assert.deepEqual(await diagnosticLines(page), ['1:23 error expected rparen']);
  assert.equal(await valueOf(page, 'json'), '{"name": "Ada", "age": 36}');
  assert.match(await textOf(page, '#json-state'), /^not updated: the Kelv text does not convert \(ParseError at line 1, column 23\)$/);

  await page.keyboard.type(')');
  await waitForText(page, '#diagnostics-summary', 'No problems.');
  assert.equal(await textOf(page, '#json-state'), '');
  await page.close();
  noProblems();
});

// The first mark of the Kelv side lies over the characters it marks, wherever the textarea is
// scrolled: `length` characters from `character` on zero-based `line`.
async function assertMarkUnder(page, { line, character, length }) {
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
  const offset = await page.evaluate((line, character, length) => {
    const textarea = document.getElementById('kelv');
    const style = getComputedStyle(textarea);
    const context = document.createElement('canvas').getContext('2d');
    context.font = `${style.fontSize} ${style.fontFamily}`;
    const width = context.measureText('0123456789').width / 10;
    const box = textarea.getBoundingClientRect();
    const mark = document.querySelector('#kelv-side .layer mark').getBoundingClientRect();
    const lineHeight = parseFloat(style.lineHeight);
    return {
      left: mark.left - (box.left + parseFloat(style.paddingLeft) + character * width - textarea.scrollLeft),
      top: mark.top - (box.top + parseFloat(style.paddingTop) + line * lineHeight - textarea.scrollTop),
      width: mark.width - length * width,
    };
  }, line, character, length);
  for (const [what, pixels] of Object.entries(offset)) {
    assert.ok(Math.abs(pixels) < 3, `mark ${what} off by ${pixels}px at ${line + 1}:${character + 1}`);
  }
}

test('a diagnostic is listed and underlined where it is, and goes when it is fixed', async () => {
  const page = await openPage();
  await replaceText(page, 'kelv', '{name,age@int}:(Ada,36)');
  await waitForValue(page, 'json', '{"name": "Ada", "age": 36}');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.type('x');
  await waitForText(page, '#diagnostics-summary', '1 warning');
  assert.deepEqual(await diagnosticLines(page), ["1:21 warning field 'age' expects int, found '36x'value-type"]);
  assert.deepEqual(await marks(page, 'kelv'), [{ kind: 'warning', text: '36x' }]);
  assert.equal(await valueOf(page, 'json'), '{"name": "Ada", "age": "36x"}');

  await assertMarkUnder(page, { line: 0, character: 20, length: 3 });

  // Clicking the diagnostic puts the cursor on it.
  await page.keyboard.press('End');
  await page.click('#diagnostics li');
  assert.equal(await page.$eval('#kelv', (textarea) => textarea.selectionStart), 20);

  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Backspace');
  await waitForText(page, '#diagnostics-summary', 'No problems.');
  assert.deepEqual(await diagnosticLines(page), []);
  assert.deepEqual(await marks(page, 'kelv'), []);

  // Columns count UTF-16 code units, as the text area does: the emoji counts two.
  await replaceText(page, 'kelv', '{city,n@int}:(Zürich 😀,x)');
  await waitForText(page, '#diagnostics-summary', '1 warning');
  assert.deepEqual(await diagnosticLines(page), ["1:25 warning field 'n' expects int, found 'x'value-type"]);
  assert.deepEqual(await marks(page, 'kelv'), [{ kind: 'warning', text: 'x' }]);

  // Far down a long text, once the list has scrolled the text to it, the mark is still in place.
  const rows = Array.from({ length: 600 }, (_, row) => `  (item ${row}, ${row === 449 ? 'many' : row}),`);
  const long = `[{name, count@int}]:\n${rows.join('\n')}\n`;
  await page.$eval('#kelv', (textarea, text) => {
    textarea.value = text;
    textarea.dispatchEvent(new Event('input'));
  }, long);
  await waitForText(page, '#diagnostics-summary', '1 warning');
  assert.deepEqual(await diagnosticLines(page), ["451:14 warning field 'count' expects int, found 'many'value-type"]);
  await page.click('#diagnostics li');
  assert.ok(await page.$eval('#kelv', (textarea) => textarea.scrollTop) > 5000);
  await assertMarkUnder(page, { line: 450, character: 13, length: 4 });
  await page.close();
  noProblems();
});

test('a shared link opens the same texts', async () => {
  const page = await openPage();
  assert.equal(new URL(page.url()).hash, '', 'the first example is not written into the address');
  const text = '{city,temp@float}:(Zürich,-3.5) /* 寒い */';
  await replaceText(page, 'kelv', text);
  await page.waitForFunction(() => location.hash.startsWith('#kelv=z'), wait);
  const link = page.url();
  // Copy link puts the same address on the clipboard.
  await page.browserContext().overridePermissions(address, ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
  await page.click('#copy-link');
  await waitForText(page, '#copy-link', 'Copied');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), link);
  await page.close();

  const opened = await openPage(new URL(link).hash);
  assert.equal(await valueOf(opened, 'kelv'), text);
  assert.equal(await valueOf(opened, 'json'), kelv.toJSON(text));
  await opened.close();

  // The uncompressed form, for browsers without CompressionStream.
  const plain = await openPage(`#kelv=u${Buffer.from('{a}:(1)').toString('base64url')}`);
  assert.equal(await valueOf(plain, 'json'), '{"a": 1}');
  await plain.close();

  // A link cut short says so and opens the first example.
  const broken = await openPage(new URL(link).hash.slice(0, -12));
  assert.equal(await textOf(broken, '#notice'), "The link's text could not be read (it is cut short or damaged).");
  assert.equal(await valueOf(broken, 'kelv'), example('people.kelv'));
  await broken.close();
  noProblems();
});

test('JSON typed on the right becomes Kelv, with the warning for values that do not fit', async () => {
  const page = await openPage();
  const data = '[{"a":1},{"a":{"b":2}}]';
  const converted = kelv.fromJSON(data);
  assert.ok(converted.warning);
  await replaceText(page, 'json', data);
  await waitForValue(page, 'kelv', converted.text);
  await waitForText(page, '#json-message', `warning: ${converted.warning}`);
  await page.waitForFunction(() => location.hash.startsWith('#json=z'), wait);
  const link = page.url();

  // JSON that does not parse: the error and where, the Kelv side as it was.
  await page.keyboard.type(',');
  const failure = (() => {
    try {
      kelv.fromJSON(`${data},`);
    } catch (error) {
      return error;
    }
  })();
  await waitForText(page, '#json-message',
    `${failure.line + 1}:${failure.character + 1}: error: ${failure.code} (the Kelv side is not updated)`);
  assert.equal(await valueOf(page, 'kelv'), converted.text);
  assert.equal((await marks(page, 'json')).length, 1);
  await page.keyboard.press('Backspace');
  await waitForText(page, '#json-message', `warning: ${converted.warning}`);
  assert.deepEqual(await marks(page, 'json'), []);
  await page.close();

  // The link keeps the JSON side, so that it shows the warning too.
  const opened = await openPage(new URL(link).hash);
  assert.equal(await valueOf(opened, 'json'), data);
  assert.equal(await valueOf(opened, 'kelv'), converted.text);
  assert.equal(await textOf(opened, '#json-message'), `warning: ${converted.warning}`);
  await opened.close();
  noProblems();
});

test('the examples menu, Compress and Format', async () => {
  const page = await openPage();
  const order = example('order.kelv');
  await page.select('#examples', 'order.kelv');
  await waitForValue(page, 'kelv', order);
  await waitForValue(page, 'json', kelv.toJSON(order));

  await page.click('#compress');
  await waitForValue(page, 'kelv', kelv.compress(order));
  assert.equal(await valueOf(page, 'json'), kelv.toJSON(order));
  await page.click('#format');
  await waitForValue(page, 'kelv', kelv.format(kelv.compress(order)));

  const readings = example('readings.json');
  await page.select('#examples', 'readings.json');
  await waitForValue(page, 'json', readings);
  await waitForValue(page, 'kelv', kelv.fromJSON(readings).text);
  assert.equal(await textOf(page, '#json-message'), '');

  // A text over 16 MiB is not converted, as on the command line; the other side stays.
  const before = await valueOf(page, 'json');
  await page.$eval('#kelv', (textarea) => {
    textarea.value = `{a}:(${'x'.repeat(16 * 1024 * 1024)})`;
    textarea.dispatchEvent(new Event('input'));
  });
  await waitForText(page, '#notice', 'StreamTooLong: the text is over 16 MiB, more than any conversion takes; nothing was converted.');
  assert.equal(await valueOf(page, 'json'), before);

  // Format lays out a text with an error too, as the command line does.
  await replaceText(page, 'kelv', '{a,b}:(1,2');
  await waitForText(page, '#diagnostics-summary', '1 error');
  await page.click('#format');
  await waitForValue(page, 'kelv', kelv.format('{a,b}:(1,2'));
  await page.close();
  noProblems();
});

// One request to the page's server, the path sent as it is (no URL normalisation).
function request(method, rawPath) {
  const { hostname, port } = new URL(address);
  return new Promise((resolve, reject) => {
    const sent = http.request({ hostname, port, method, path: rawPath }, (response) => {
      response.resume();
      response.on('end', () => resolve({ status: response.statusCode, type: response.headers['content-type'] }));
    });
    sent.on('error', reject);
    sent.end();
  });
}

test('the local server gives each file its type and nothing outside its folder', async () => {
  const cases = [
    ['GET', '/', 200, 'text/html; charset=utf-8'],
    ['GET', '/kelv/kelv.wasm', 200, 'application/wasm'],
    ['HEAD', '/main.js', 200, 'text/javascript; charset=utf-8'],
    ['GET', '/examples/people.kelv', 200, 'text/plain; charset=utf-8'],
    ['GET', '/examples/index.json', 200, 'application/json; charset=utf-8'],
    ['GET', '/missing.js', 404, 'text/plain; charset=utf-8'],
    ['GET', '/../playground/serve.mjs', 404, 'text/plain; charset=utf-8'],
    ['GET', '/%2e%2e/%2e%2e/README.md', 404, 'text/plain; charset=utf-8'],
    ['GET', '/%E0%A4%A', 404, 'text/plain; charset=utf-8'],
    ['GET', '/index.html%00.js', 404, 'text/plain; charset=utf-8'],
    ['POST', '/', 405, 'text/plain; charset=utf-8'],
  ];
  for (const [method, rawPath, status, type] of cases) {
    assert.deepEqual(await request(method, rawPath), { status, type }, `${method} ${rawPath}`);
  }
});

test('a picture of the page', async () => {
  // The staff list with one age that is no number, and one row short of a field.
  const text = example('people.kelv')
    .replace('(Bob, 25,', '(Bob, twenty-five,')
    .replace(', [ops])', ')');
  const page = await openPage(`#kelv=u${Buffer.from(text).toString('base64url')}`);
  await waitForText(page, '#diagnostics-summary', '1 error, 1 warning');
  fs.mkdirSync(path.dirname(screenshot), { recursive: true });
  await page.screenshot({ path: screenshot });
  await page.close();
  noProblems();
});
