// The playground's wiring: each edit of one side converts it into the other (Kelv to JSON with
// toJSON, JSON to Kelv with fromJSON), lists the Kelv text's diagnostics and underlines them,
// and keeps the side last edited in the address. A side that does not convert leaves the other
// as it was. All the work is the kelv package's, loaded from its browser entry.
import { KelvError, init, check, compress, format, fromJSON, toJSON } from './kelv/index.js';
import { Pane } from './editor.js';
import { decodeFragment, encodeFragment } from './share.js';

// Texts longer than this wait for a pause in the typing before they are converted.
const LARGE_TEXT = 64 * 1024;
const LARGE_DELAY_MS = 250;
const LINK_DELAY_MS = 400;
// The diagnostics list shows this many; the summary counts them all.
const MAX_LISTED = 200;
const DEFAULT_EXAMPLE = 'people.kelv';

const SEVERITY_NAME = { 1: 'error', 2: 'warning', 3: 'information' };

const ready = init();
// Work that needs the module; when it failed to load, the notice says so once and nothing runs.
const whenReady = (work) => ready.then(work, () => {});
const kelv = new Pane(document.querySelector('#kelv-side .editor'));
const json = new Pane(document.querySelector('#json-side .editor'));
const element = (id) => document.getElementById(id);

let lastEdited = 'kelv';
let convertTimer = 0;
let linkTimer = 0;
let linkWrites = 0;  // so that a slow compression does not write over a newer text's link

// ---- conversions

function convertKelv() {
  const text = kelv.text;
  showDiagnostics(text);
  try {
    json.text = toJSON(text);
    showJSONMessage('', '');
    setState('json', '');
  } catch (error) {
    if (!(error instanceof KelvError)) throw error;
    setState('json', `not updated: the Kelv text does not convert (${error.message})`, true);
    showJSONMessage('', '');
    json.mark([]);
  }
}

function convertJSON() {
  const text = json.text;
  try {
    const result = fromJSON(text);
    json.mark([]);
    kelv.text = result.text;
    setState('json', '');
    showJSONMessage(result.warning ? `warning: ${result.warning}` : '', result.warning ? 'warning' : '');
    showDiagnostics(result.text);
  } catch (error) {
    if (!(error instanceof KelvError)) throw error;
    const where = error.line === undefined ? '' : `${error.line + 1}:${error.character + 1}: `;
    showJSONMessage(`${where}error: ${error.code} (the Kelv side is not updated)`, 'error');
    json.mark(error.line === undefined ? [] : [{
      line: error.line, character: error.character, endLine: error.line, endCharacter: error.character, severity: 1,
    }]);
    setState('json', '');
  }
}

// Each conversion is timed as a performance measure ("convert kelv", "convert json"), for the
// browser's developer tools and bench/playground.mjs.
function convert(side, { link = true } = {}) {
  clearTimeout(convertTimer);
  const start = performance.now();
  element('notice').hidden = true;
  try {
    if (side === 'kelv') convertKelv();
    else convertJSON();
  } catch (error) {
    showNotice(failureText(error));
  }
  performance.measure(`convert ${side}`, { start, end: performance.now() });
  if (link) scheduleLink();
}

// What a failure that leaves both sides as they were means to a visitor.
function failureText(error) {
  if (error.code === 'StreamTooLong') return 'StreamTooLong: the text is over 16 MiB, more than any conversion takes; nothing was converted.';
  if (error.code === 'OutOfMemory') return 'OutOfMemory: the conversion needed more memory than the browser gave it; nothing was converted.';
  return error instanceof KelvError ? error.message : `Unexpected failure: ${error.message}`;
}

function edited(side) {
  lastEdited = side;
  element('examples').value = '';  // so that choosing the same example again reopens it
  clearTimeout(convertTimer);
  const pane = side === 'kelv' ? kelv : json;
  const delay = pane.text.length > LARGE_TEXT ? LARGE_DELAY_MS : 0;
  convertTimer = setTimeout(() => whenReady(() => convert(side)), delay);
}

// ---- what the page shows

function showDiagnostics(text) {
  const diagnostics = check(text);
  kelv.mark(diagnostics);
  const list = element('diagnostics');
  const items = diagnostics.slice(0, MAX_LISTED).map((diagnostic) => {
    const item = document.createElement('li');
    item.className = SEVERITY_NAME[diagnostic.severity];
    const position = document.createElement('span');
    position.className = 'position';
    position.textContent = `${diagnostic.line + 1}:${diagnostic.character + 1}`;
    const severity = document.createElement('span');
    severity.className = 'severity';
    severity.textContent = SEVERITY_NAME[diagnostic.severity];
    const message = document.createElement('span');
    message.className = 'message';
    message.textContent = diagnostic.message;
    if (diagnostic.code) {
      const code = document.createElement('span');
      code.className = 'code';
      code.textContent = diagnostic.code;
      message.append(code);
    }
    item.append(position, severity, message);
    item.tabIndex = 0;
    item.addEventListener('click', () => kelv.reveal(diagnostic.line, diagnostic.character));
    item.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') kelv.reveal(diagnostic.line, diagnostic.character);
    });
    return item;
  });
  list.replaceChildren(...items);
  const summary = element('diagnostics-summary');
  const errors = diagnostics.filter((diagnostic) => diagnostic.severity === 1).length;
  const others = diagnostics.length - errors;
  summary.className = `summary${errors ? ' error' : others ? ' warning' : ''}`;
  summary.textContent = diagnostics.length === 0 ? 'No problems.' : [
    errors && `${errors} ${errors === 1 ? 'error' : 'errors'}`,
    others && `${others} ${others === 1 ? 'warning' : 'warnings'}`,
  ].filter(Boolean).join(', ') + (diagnostics.length > MAX_LISTED ? ` (the first ${MAX_LISTED} listed)` : '');
}

function showJSONMessage(text, kind) {
  const message = element('json-message');
  message.textContent = text;
  message.className = `summary${kind ? ` ${kind}` : ''}`;
}

function setState(side, text, stale = false) {
  const state = element(`${side}-state`);
  state.textContent = text;
  state.classList.toggle('stale', stale);
}

function showNotice(text) {
  const notice = element('notice');
  notice.textContent = text;
  notice.hidden = false;
}

// ---- the address

function scheduleLink() {
  clearTimeout(linkTimer);
  linkTimer = setTimeout(writeLink, LINK_DELAY_MS);
}

async function writeLink() {
  const side = lastEdited;
  const write = ++linkWrites;
  const fragment = await encodeFragment(side, (side === 'kelv' ? kelv : json).text);
  if (write !== linkWrites) return;
  const url = new URL(location.href);
  url.hash = fragment ?? '';
  history.replaceState(null, '', fragment ? url.href : url.href.replace(/#$/, ''));
  setState('kelv', fragment ? '' : 'too long to keep in the link');
}

async function openLink() {
  let shared;
  try {
    shared = await decodeFragment(location.hash);
  } catch (error) {
    showNotice(`The link's text could not be read (${error.message}).`);
    return false;
  }
  if (!shared) return false;
  await ready;
  lastEdited = shared.side;
  (shared.side === 'kelv' ? kelv : json).text = shared.text;
  convert(shared.side);
  return true;
}

// ---- examples and buttons

async function loadExampleNames() {
  const names = await (await fetch('examples/index.json')).json();
  const select = element('examples');
  for (const name of names) select.append(new Option(name, name));
}

async function openExample(name, options) {
  const response = await fetch(`examples/${encodeURIComponent(name)}`);
  if (!response.ok) throw new Error(`examples/${name}: ${response.status}`);
  const text = await response.text();
  await ready;
  const side = name.endsWith('.json') ? 'json' : 'kelv';
  lastEdited = side;
  (side === 'kelv' ? kelv : json).text = text;
  convert(side, options);
}

function rewriteKelv(operation, name) {
  try {
    kelv.text = operation(kelv.text);
    lastEdited = 'kelv';
    convert('kelv');
  } catch (error) {
    if (!(error instanceof KelvError)) throw error;
    showNotice(`${name}: ${failureText(error)}`);
  }
}

async function copyLink() {
  clearTimeout(linkTimer);
  await writeLink();
  const button = element('copy-link');
  try {
    await navigator.clipboard.writeText(location.href);
    button.textContent = 'Copied';
  } catch {
    button.textContent = 'Copy the address bar';
  }
  setTimeout(() => { button.textContent = 'Copy link'; }, 1500);
}

kelv.textarea.addEventListener('input', () => edited('kelv'));
json.textarea.addEventListener('input', () => edited('json'));
element('format').addEventListener('click', () => whenReady(() => rewriteKelv(format, 'Format')));
element('compress').addEventListener('click', () => whenReady(() => rewriteKelv(compress, 'Compress')));
element('copy-link').addEventListener('click', copyLink);
element('examples').addEventListener('change', (event) => {
  if (event.target.value) openExample(event.target.value).catch((error) => showNotice(error.message));
});
window.addEventListener('hashchange', () => openLink());

async function start() {
  const examplesLoaded = loadExampleNames().catch((error) => showNotice(`The examples could not be listed (${error.message}).`));
  try {
    await ready;
  } catch (error) {
    showNotice(`The WebAssembly module could not be loaded (${error.message}).`);
    return;
  }
  if (!(await openLink())) {
    await examplesLoaded;
    element('examples').value = DEFAULT_EXAMPLE;
    await openExample(DEFAULT_EXAMPLE, { link: false }).catch((error) => showNotice(error.message));
  }
  performance.mark('kelv-ready');
  document.body.dataset.ready = '';
}

start();
