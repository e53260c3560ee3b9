// The language-server session of bench/lsp_session.mjs with the browser extension's server
// worker (editors/vscode/dist/browser/server_worker.js and kelv.wasm, as packaged) running in
// Debian's headless Chromium, posted the messages as the extension's client posts them. The
// time of a message is measured in the page, from the post to the answer awaited: the
// worker's work and the copying of the messages both ways, what the extension host waits.
// Needs the editor test's node modules (puppeteer-core, npm ci in tests/editors/vscode).

import fs from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import path from 'node:path';

import { SessionMessages } from './session_messages.mjs';

const here = path.dirname(new URL(import.meta.url).pathname);
const puppeteer = createRequire(path.join(here, '../tests/editors/vscode/node_modules/x.js'))('puppeteer-core');

// The page's side: the worker, and each answer handed to whoever waits for it.
function setUpPage(script, module) {
  const worker = new Worker(URL.createObjectURL(new Blob([script], { type: 'text/javascript' })));
  const bytes = Uint8Array.from(atob(module), (c) => c.charCodeAt(0)).buffer;
  worker.postMessage(bytes, [bytes]);
  const waiters = new Map();
  worker.onmessage = ({ data }) => {
    const key = data.id !== undefined ? `id:${data.id}` : data.method === 'textDocument/publishDiagnostics' ? `diagnostics:${data.params.uri}` : null;
    const resolve = waiters.get(key);
    if (resolve) {
      waiters.delete(key);
      resolve(data);
    }
  };
  window.kelvSend = async (message, key) => {
    const start = performance.now();
    const done = key ? new Promise((resolve) => waiters.set(key, resolve)) : Promise.resolve(null);
    worker.postMessage(message);
    const answer = await done;
    const ms = performance.now() - start;
    const text = answer ? JSON.stringify(answer) : '';
    return { ms, bytes: new TextEncoder().encode(text).length, head: text.slice(0, 256) };
  };
}

export class WorkerSession extends SessionMessages {
  static async start(workerScript) {
    const dir = path.dirname(workerScript);
    const listener = http.createServer((_, response) => response.end('<!doctype html><title>kelv worker</title>'));
    await new Promise((resolve) => listener.listen(0, '127.0.0.1', resolve));
    const browser = await puppeteer.launch({
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'],
      protocolTimeout: 600000,
    });
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${listener.address().port}/`);
    await page.evaluate(setUpPage, fs.readFileSync(workerScript, 'utf8'), fs.readFileSync(path.join(dir, 'kelv.wasm')).toString('base64'));
    return new WorkerSession(browser, page, listener);
  }

  constructor(browser, page, listener) {
    super();
    this.browser = browser;
    this.page = page;
    this.listener = listener;
    this.ms = 0;
  }

  // The time in the page is what counts here: there is no process to read the CPU time of.
  cpuMs() {
    return this.ms;
  }

  async send(message, key) {
    const envelope = { jsonrpc: '2.0', ...message };
    this.bytesOut += Buffer.byteLength(JSON.stringify(envelope));
    const { ms, bytes, head } = await this.page.evaluate((message, key) => window.kelvSend(message, key), envelope, key ?? null);
    this.ms += ms;
    this.bytesIn += bytes;
    return { ms, cpu: ms, bytes, reply: Buffer.from(head) };
  }

  // The page's JavaScript heap; the worker's memory is not visible from here.
  async residentKiB() {
    const metrics = await this.page.metrics();
    return Math.round(metrics.JSHeapUsedSize / 1024);
  }

  async stop() {
    await this.request('shutdown', null);
    await this.browser.close();
    this.listener.close();
  }
}
