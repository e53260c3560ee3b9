// The playground page in Debian's headless Chromium, served by its own server: how long a
// visitor waits until the page is interactive, and how long a large Kelv text takes to become
// JSON in it.
// - Cold loads, each in a fresh browser context (nothing cached): from the start of the
//   navigation to the page's "kelv-ready" mark, when the module is compiled and the first
//   example is converted and shown (and to DOMContentLoaded, for comparison).
// - Per FILE: the kelv package's toJSON, check and fromJSON called in the page on the text
//   (median of the runs), and the page's own conversion after an edit, from the "convert kelv"
//   measure (toJSON, check, both sides shown) and up to the next frame drawn after it; then
//   the same with an error at the end of the text, underlined; then keystrokes in the middle of
//   the text, from the key to the next frame, beside the same in a bare textarea.
// The floor beside them: TextEncoder.encode of the same text, a copy of every byte.
//
// A bench, not a test: nothing in CI runs it, and it asserts nothing about the times. It needs
// the built page (scripts/build-playground), Chromium at /usr/bin/chromium and the playground
// test's node modules (scripts/playground-test installs them):
//
//   node bench/playground.mjs [FILE...]      (default: build/bench/data/*-1mib.kelv)
//
// BENCH_REPEATS sets the runs (default 7).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..');
const puppeteer = createRequire(path.join(root, 'tests/playground/x.js'))('puppeteer-core');
const repeats = Number(process.env.BENCH_REPEATS ?? 7);
const site = path.join(root, 'build/playground');
const dataDir = path.join(root, 'build/bench/data');
const files = process.argv.length > 2
  ? process.argv.slice(2)
  : fs.readdirSync(dataDir).filter((name) => name.endsWith('-1mib.kelv')).map((name) => path.join(dataDir, name));

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => `${value.toFixed(1)} ms`;

async function startServer() {
  const server = spawn(process.execPath, [path.join(root, 'playground/serve.mjs'), site, '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const address = await new Promise((resolve) => server.stdout.once('data', (line) => resolve(String(line).trim())));
  return { server, address };
}

async function coldLoads(browser, address) {
  const ready = [];
  const loaded = [];
  for (let run = 0; run < repeats; run++) {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    await page.goto(address);
    await page.waitForSelector('body[data-ready]');
    const [mark, contentLoaded] = await page.evaluate(() => [
      performance.getEntriesByName('kelv-ready')[0].startTime,
      performance.getEntriesByType('navigation')[0].domContentLoadedEventEnd,
    ]);
    ready.push(mark);
    loaded.push(contentLoaded);
    await context.close();
  }
  console.log(`page interactive (cold, ${repeats} loads): median ${ms(median(ready))}, slowest ${ms(Math.max(...ready))}; ` +
    `DOMContentLoaded median ${ms(median(loaded))}`);
}

// Runs in the page: the package's calls on `text`, timed, median of `repeats`.
function timeCalls(text, repeats) {
  return import('./kelv/index.js').then((kelv) => {
    const json = kelv.toJSON(text);
    const timed = (work) => {
      const times = [];
      for (let run = 0; run < repeats; run++) {
        const start = performance.now();
        work();
        times.push(performance.now() - start);
      }
      return times.sort((a, b) => a - b)[Math.floor(repeats / 2)];
    };
    const encoder = new TextEncoder();
    return {
      floor: timed(() => encoder.encode(text)),
      toJSON: timed(() => kelv.toJSON(text)),
      check: timed(() => kelv.check(text)),
      fromJSON: timed(() => kelv.fromJSON(json)),
      jsonBytes: encoder.encode(json).length,
    };
  });
}

// Runs in the page: puts `text` in the Kelv side as an edit would, and waits for the page's
// conversion and the frame after it.
function timeEdit(text) {
  return new Promise((resolve) => {
    const observer = new PerformanceObserver((list) => {
      const entry = list.getEntries().find((found) => found.name === 'convert kelv');
      if (!entry) return;
      observer.disconnect();
      requestAnimationFrame(() => setTimeout(() => resolve({ convert: entry.duration, frame: performance.now() - entry.startTime }), 0));
    });
    observer.observe({ entryTypes: ['measure'] });
    const textarea = document.getElementById('kelv');
    textarea.value = text;
    textarea.dispatchEvent(new Event('input'));
  });
}

// Keystrokes in the middle of the text of `selector`: from each key to the next frame, with a
// pause after each for the conversion that waits for one and the address written after it.
async function keystrokes(page, selector) {
  await page.$eval(selector, (textarea) => {
    textarea.focus();
    textarea.setSelectionRange(textarea.value.length >> 1, textarea.value.length >> 1);
  });
  const times = [];
  for (let run = 0; run < repeats; run++) {
    await page.$eval(selector, (textarea) => {
      window.benchFrame = new Promise((resolve) => {
        textarea.addEventListener('keydown', (event) => {
          const start = event.timeStamp;
          requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0));
        }, { once: true });
      });
    });
    await page.keyboard.press(run % 2 === 0 ? 'x' : 'Backspace');
    times.push(await page.evaluate(() => window.benchFrame));
    await new Promise((resolve) => setTimeout(resolve, 1200));
  }
  return times;
}

async function largeText(browser, address, file) {
  const text = fs.readFileSync(file, 'utf8');
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 760 });
  await page.goto(address);
  await page.waitForSelector('body[data-ready]');
  const calls = await page.evaluate(timeCalls, text, repeats);
  const edits = [];
  for (let run = 0; run < repeats; run++) {
    // Alternate two texts so that each edit changes both sides.
    edits.push(await page.evaluate(timeEdit, run % 2 === 0 ? text : `${text}\n`));
  }
  // A tuple left open at the end: an error there, so that the mark layer holds the whole text.
  const marked = [];
  for (let run = 0; run < repeats; run++) {
    marked.push(await page.evaluate(timeEdit, run % 2 === 0 ? `${text}\n(` : `${text}\n\n(`));
  }
  const keys = await keystrokes(page, '#kelv');
  const json = await page.$eval('#json', (textarea) => textarea.value.length);
  await page.close();
  // Their floor: the same keystrokes in a bare textarea of the same size and font, alone on a page.
  const bare = await browser.newPage();
  await bare.setViewport({ width: 1280, height: 760 });
  await bare.setContent('<textarea wrap="off" style="width: 600px; height: 540px; font: 13px/20px monospace; white-space: pre"></textarea>');
  await bare.$eval('textarea', (textarea, text) => { textarea.value = text; }, text);
  const bareKeys = await keystrokes(bare, 'textarea');
  await bare.close();
  const size = `${(Buffer.byteLength(text) / 1048576).toFixed(2)} MiB`;
  const ratio = (value) => `${ms(value)} (${(value / calls.floor).toFixed(0)}x floor)`;
  console.log(`${path.basename(file)} (${size}; JSON ${(calls.jsonBytes / 1048576).toFixed(2)} MiB, ${json} characters shown):`);
  console.log(`  floor (encode) ${ms(calls.floor)}; toJSON ${ratio(calls.toJSON)}; check ${ratio(calls.check)}; fromJSON ${ratio(calls.fromJSON)}`);
  console.log(`  the page after an edit: converted and shown ${ms(median(edits.map((edit) => edit.convert)))}, ` +
    `next frame drawn ${ms(median(edits.map((edit) => edit.frame)))} (medians of ${repeats}); ` +
    `with an error at the end ${ms(median(marked.map((edit) => edit.convert)))}, ${ms(median(marked.map((edit) => edit.frame)))}`);
  console.log(`  a keystroke in the middle of the text, to the next frame: median ${ms(median(keys))}, slowest ${ms(Math.max(...keys))}; ` +
    `in a bare textarea ${ms(median(bareKeys))}, slowest ${ms(Math.max(...bareKeys))}`);
}

const { server, address } = await startServer();
const args = ['--disable-gpu', '--disable-dev-shm-usage'];
if (process.getuid?.() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args });
try {
  console.log(`playground bench, ${(await browser.version())}`);
  await coldLoads(browser, address);
  for (const file of files) await largeText(browser, address, file);
} finally {
  await browser.close();
  server.kill();
}
