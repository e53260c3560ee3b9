// Typing as an editor types: ranged changes, colouring edits and diagnostics published once
// for a run of changes. Over generated edit sequences the server's copy of the text must stay
// the editor's (the protocol library's own TextDocument applies every change beside it), and
// every answer must equal that of a fresh server that has just opened the editor's text.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { TextDocument } from 'vscode-languageserver-textdocument';

import { startServer, withServer } from './client.mjs';

// What VS Code declares for typing into a large file.
const typingCapabilities = {
  general: { positionEncodings: ['utf-16'] },
  textDocument: {
    synchronization: { dynamicRegistration: false, didSave: false },
    semanticTokens: { requests: { range: true, full: { delta: true } }, multilineTokenSupport: false },
    inlayHint: {},
    foldingRange: { rangeLimit: 40 },
    documentSymbol: { hierarchicalDocumentSymbolSupport: true },
    documentHighlight: {},
    codeAction: { codeActionLiteralSupport: { codeActionKind: { valueSet: ['quickfix'] } } },
  },
};

// A small deterministic generator, so that a failure names a reproducible step.
function generator(seed) {
  let state = BigInt(seed);
  return (bound) => {
    state = (state * 6364136223846793005n + 1442695040888963407n) & 0xffffffffffffffffn;
    return Number((state >> 33n) % BigInt(bound));
  };
}

// Pieces of notation that edits insert: whole forms, lone brackets and quotes, comment marks,
// line breaks, and characters of two, three and four bytes (one of them a surrogate pair).
const fragments = [
  '{a,b@int}:', '[{name,tags@[str]}]:\n', '(1,2)', '(Ann,[x,y])', '[', ']', '(', ')', ',', '/* c */', '/*', '*/',
  '\n', '\r\n', 'é', '€', '😀', '"q"', '"', '@{x,y}', 'x', '30', '@', '{', '}', '', 'Zoë,', '\n(é😀,1)\n',
];

const startText = '/* people */\n[{name,city@str,age@int}]:\n(Ann,"Zürich",30)\n("Bo é",Köln,25) /* é😀 */\n(Cy,Paris,41)';

// An offset of the editor's text (UTF-16 units) that does not split a surrogate pair.
function offsetIn(text, at) {
  const code = text.charCodeAt(at);
  return at > 0 && code >= 0xdc00 && code <= 0xdfff ? at - 1 : at;
}

// One content change against `doc`: an insertion, a deletion, a replacement across lines, an
// edit at the first or last character, or a range that reaches outside the text (clamped).
function randomChange(doc, below) {
  const text = doc.getText();
  const fragment = fragments[below(fragments.length)];
  const at = offsetIn(text, below(text.length + 1));
  const span = (most) => offsetIn(text, Math.min(text.length, at + below(most)));
  const range = (start, end) => ({ start: doc.positionAt(start), end: doc.positionAt(end) });
  switch (below(9)) {
    case 0: case 1: case 2: return { range: range(at, at), text: fragment };
    case 3: case 4: return { range: range(at, span(8)), text: '' };
    case 5: return { range: range(at, span(80)), text: fragment };
    case 6: {
      const [start, end] = below(2) ? [0, offsetIn(text, Math.min(text.length, below(3)))] : [text.length, text.length];
      return { range: range(start, end), text: fragment };
    }
    case 7: {
      // Past the last line, or past the end of a line, or the right way round only after swapping.
      const start = doc.positionAt(at);
      const outside = [
        { line: doc.lineCount + below(3), character: below(5) },
        { line: start.line, character: start.character + 40 + below(5) },
      ][below(2)];
      return below(2) ? { range: { start: outside, end: start }, text: fragment } : { range: { start, end: outside }, text: fragment };
    }
    default: return { text: text.slice(0, at) + fragment + text.slice(at) };  // a whole new text
  }
}

// The answer without what only names the server's own document or result.
function comparable(answer, uri, freshUri) {
  return JSON.parse(JSON.stringify(answer ?? null).replaceAll(freshUri, uri));
}

// Applies a colouring result to the integers the client holds, as an editor does.
function applyTokens(held, result) {
  if (result.data) return [...result.data];
  const data = [...held];
  for (const edit of [...result.edits].sort((a, b) => b.start - a.start)) data.splice(edit.start, edit.deleteCount, ...(edit.data ?? []));
  return data;
}

test('ranged changes keep the editor\'s text, and every answer equals a fresh server\'s', { timeout: 600000 }, async () => {
  const editing = await startServer({ capabilities: typingCapabilities });
  const fresh = await startServer({ capabilities: typingCapabilities });
  try {
    const uri = 'file:///typed.kelv';
    const below = generator(23);
    let doc = TextDocument.create(uri, 'kelv', 1, startText);
    editing.open(uri, startText);
    await editing.nextDiagnostics(uri);
    let tokens = await editing.request('textDocument/semanticTokens/full', { textDocument: { uri } });
    let held = tokens.data;
    for (let step = 0; step < 400; step++) {
      const changes = [];
      for (let count = 1 + (below(4) === 0 ? below(3) : 0); count > 0; count--) {
        const change = randomChange(doc, below);
        changes.push(change);
        doc = TextDocument.update(doc, [change], doc.version + 1);
      }
      const text = doc.getText();
      const context = `step ${step}, changes ${JSON.stringify(changes)}, text ${JSON.stringify(text)}`;
      const diagnostics = editing.nextDiagnostics(uri);
      editing.notify('textDocument/didChange', { textDocument: { uri, version: doc.version }, contentChanges: changes });
      const freshUri = `file:///fresh-${step}.kelv`;
      fresh.open(freshUri, text);
      assert.deepEqual((await diagnostics).diagnostics, (await fresh.nextDiagnostics(freshUri)).diagnostics, context);

      // The colouring the client holds, kept up to date by edits, equals a whole fresh colouring.
      const delta = await editing.request('textDocument/semanticTokens/full/delta', { textDocument: { uri }, previousResultId: tokens.resultId });
      held = applyTokens(held, delta);
      tokens = delta;
      const whole = await fresh.request('textDocument/semanticTokens/full', { textDocument: { uri: freshUri } });
      assert.deepEqual(held, whole.data, context);

      const position = doc.positionAt(below(text.length + 1));
      const shown = { start: { line: Math.max(0, position.line - 2), character: 0 }, end: { line: position.line + 3, character: 0 } };
      const asks = [
        ['textDocument/semanticTokens/range', { range: shown }],
        ['textDocument/inlayHint', { range: shown }],
        ['textDocument/hover', { position }],
        ['textDocument/documentHighlight', { position }],
        ['textDocument/codeAction', { range: { start: position, end: position }, context: { diagnostics: [] } }],
        ['textDocument/foldingRange', {}],
        ['textDocument/documentSymbol', {}],
        ['textDocument/formatting', { options: { tabSize: 2, insertSpaces: true } }],
      ];
      for (const [method, params] of asks) {
        const got = await editing.request(method, { textDocument: { uri }, ...params });
        const expected = await fresh.request(method, { textDocument: { uri: freshUri }, ...params });
        assert.deepEqual(comparable(got, uri, freshUri), comparable(expected, uri, freshUri), `${method} at ${context}`);
      }
      fresh.close(freshUri);
    }
  } finally {
    assert.deepEqual(await editing.stop(), { code: 0, signal: null, stderr: '' });
    assert.deepEqual(await fresh.stop(), { code: 0, signal: null, stderr: '' });
  }
});

// A table of many lines, so that colouring edits start and stop at the marks kept every
// few KiB: rows, comments and strings over two lines, characters of several bytes.
function longTable(rows) {
  const lines = ['[{name,city@str,age@int}]:'];
  for (let row = 0; row < rows; row++) {
    if (row % 37 === 5) lines.push('/* note\n   over two lines */');
    if (row % 53 === 7) lines.push(`("two\nlines ${row}",Köln,${row})`);
    else lines.push(`(Ann ${row},"Zürich é😀",${row % 90}),`);
  }
  return lines.join('\n');
}

// A position of the reference document (UTF-16 units) in UTF-8 bytes, for a client that
// negotiated them; one past its line stays past it, and one past the text stays as it is.
function utf8Position(doc, position) {
  if (position.line < 0 || position.line >= doc.lineCount || position.character < 0) return position;
  const text = doc.getText();
  const start = doc.offsetAt({ line: position.line, character: 0 });
  const next = position.line + 1 < doc.lineCount ? doc.offsetAt({ line: position.line + 1, character: 0 }) : text.length;
  const content = text.slice(start, next).replace(/\r?\n$/, '');
  const character = position.character > content.length
    ? Buffer.byteLength(content) + position.character - content.length
    : Buffer.byteLength(content.slice(0, position.character));
  return { line: position.line, character };
}

// What typing mostly does: characters and small pieces that keep strings and comments closed,
// deletions of a few characters or across a line break, and now and then an opening quote,
// brace or comment mark that changes how the rest of the text reads.
const typed = ['x', '9', ',', ' ', '\n', '\r\n', 'é', '😀', '(1,2)', '"q"', '/* c */', '\n(é😀,1)\n', '@', ')', '(', ']'];
const rare = ['"', '{', '/*', '}', '*/'];

function typingChange(doc, below) {
  const text = doc.getText();
  const at = offsetIn(text, below(text.length + 1));
  const range = (start, end) => ({ start: doc.positionAt(start), end: doc.positionAt(end) });
  const choice = below(20);
  if (choice < 14) return { range: range(at, at), text: typed[below(typed.length)] };
  if (choice < 18) return { range: range(at, offsetIn(text, Math.min(text.length, at + 1 + below(8)))), text: '' };
  if (choice < 19) return { range: range(at, offsetIn(text, Math.min(text.length, at + 20 + below(60)))), text: '\n' };
  return { range: range(at, at), text: rare[below(rare.length)] };
}

for (const [label, capabilities, sent] of [
  ['split at line feeds, in UTF-16', typingCapabilities, (doc, change) => change],
  ['whole over lines, in UTF-8', {
    ...typingCapabilities,
    general: { positionEncodings: ['utf-8'] },
    textDocument: { ...typingCapabilities.textDocument, semanticTokens: { requests: { full: { delta: true } }, multilineTokenSupport: true } },
  }, (doc, change) => (change.range
    ? { range: { start: utf8Position(doc, change.range.start), end: utf8Position(doc, change.range.end) }, text: change.text }
    : change)],
]) {
  test(`colouring edits of a long text equal a fresh colouring after every change (${label})`, { timeout: 600000 }, async () => {
    const editing = await startServer({ capabilities });
    const fresh = await startServer({ capabilities });
    try {
      const uri = 'file:///long.kelv';
      const below = generator(label.length);
      const startText = longTable(1500);
      let doc = TextDocument.create(uri, 'kelv', 1, startText);
      editing.open(uri, startText);
      let tokens = await editing.request('textDocument/semanticTokens/full', { textDocument: { uri } });
      let held = tokens.data;
      for (let step = 0; step < 250; step++) {
        const changes = [];
        for (let count = 1 + (below(4) === 0 ? below(3) : 0); count > 0; count--) {
          const change = below(10) === 0 ? randomChange(doc, below) : typingChange(doc, below);
          changes.push(sent(doc, change));
          doc = TextDocument.update(doc, [change], doc.version + 1);
        }
        editing.notify('textDocument/didChange', { textDocument: { uri, version: doc.version }, contentChanges: changes });
        const delta = await editing.request('textDocument/semanticTokens/full/delta', { textDocument: { uri }, previousResultId: tokens.resultId });
        held = applyTokens(held, delta);
        tokens = delta;
        const freshUri = `file:///fresh-${step}.kelv`;
        fresh.open(freshUri, doc.getText());
        const whole = await fresh.request('textDocument/semanticTokens/full', { textDocument: { uri: freshUri } });
        assert.deepEqual(held, whole.data, `step ${step}, changes ${JSON.stringify(changes)}`);
        fresh.close(freshUri);
      }
      // Each row of a stretch emptied and typed again, one after another: among them the row
      // before a line where colouring is taken up again, whose tokens the next line's are given from.
      const table = longTable(400);
      editing.notify('textDocument/didChange', { textDocument: { uri, version: doc.version + 1 }, contentChanges: [{ text: table }] });
      doc = TextDocument.create(uri, 'kelv', doc.version + 1, table);
      for (let line = 100; line < 300; line++) {
        const row = doc.getText({ start: { line, character: 0 }, end: { line: line + 1, character: 0 } }).replace(/\n$/, '');
        for (const change of [
          { range: { start: { line, character: 0 }, end: { line, character: row.length } }, text: '' },
          { range: { start: { line, character: 0 }, end: { line, character: 0 } }, text: row },
        ]) {
          editing.notify('textDocument/didChange', { textDocument: { uri, version: doc.version + 1 }, contentChanges: [sent(doc, change)] });
          doc = TextDocument.update(doc, [change], doc.version + 1);
          const delta = await editing.request('textDocument/semanticTokens/full/delta', { textDocument: { uri }, previousResultId: tokens.resultId });
          held = applyTokens(held, delta);
          tokens = delta;
          const freshUri = `file:///fresh-row-${line}.kelv`;
          fresh.open(freshUri, doc.getText());
          const whole = await fresh.request('textDocument/semanticTokens/full', { textDocument: { uri: freshUri } });
          assert.deepEqual(held, whole.data, `row ${line}, change ${JSON.stringify(change)}`);
          fresh.close(freshUri);
        }
      }
    } finally {
      assert.deepEqual(await editing.stop(), { code: 0, signal: null, stderr: '' });
      assert.deepEqual(await fresh.stop(), { code: 0, signal: null, stderr: '' });
    }
  });
}

function frame(message) {
  const body = Buffer.from(JSON.stringify({ jsonrpc: '2.0', ...message }));
  return Buffer.concat([Buffer.from(`Content-Length: ${body.length}\r\n\r\n`), body]);
}

// Three changes written at once, then a request: the diagnostics that come before its answer.
async function diagnosticsOfQueuedChanges(server) {
  const uri = 'file:///queued.kelv';
  server.open(uri, '{a,b}:(1,2)');
  await server.nextDiagnostics(uri);
  const published = [];
  const take = () => server.nextDiagnostics(uri, 2000).then((params) => { published.push(params.diagnostics.length); take(); }, () => {});
  take();
  const texts = ['{a,b}:(1)', '{a,b}:(1),(2)', '{a,b}:(1),(2),(3)'];
  const changes = texts.map((text, i) => frame({
    method: 'textDocument/didChange',
    params: { textDocument: { uri, version: 2 + i }, contentChanges: [{ text }] },
  }));
  server.process.stdin.write(Buffer.concat(changes));
  await server.request('textDocument/hover', { textDocument: { uri }, position: { line: 0, character: 1 } });
  return published;
}

test('changes already waiting in the input are published once, for the last, to a client that declares synchronization', async () => {
  await withServer(async (server) => {
    assert.deepEqual(await diagnosticsOfQueuedChanges(server), [3]);
  }, { capabilities: { textDocument: { synchronization: {} } } });
  // A client that declares nothing gets one notification per change.
  await withServer(async (server) => {
    assert.deepEqual(await diagnosticsOfQueuedChanges(server), [1, 2, 3]);
  });
});

test('a change that is not followed by another is published at once', () => withServer(async (server) => {
  const uri = 'file:///alone.kelv';
  server.open(uri, '{a}:(1)');
  await server.nextDiagnostics(uri);
  server.notify('textDocument/didChange', {
    textDocument: { uri, version: 2 },
    contentChanges: [{ range: { start: { line: 0, character: 5 }, end: { line: 0, character: 6 } }, text: '1,2' }],
  });
  assert.deepEqual((await server.nextDiagnostics(uri)).diagnostics.map((d) => d.message), ['tuple has 2 values but schema has 1 fields']);
}, { capabilities: { textDocument: { synchronization: {} } } }));

test('incremental sync and colouring edits are announced only to clients that declare them', async () => {
  const declaring = await startServer({ capabilities: typingCapabilities });
  const nothing = await startServer();
  try {
    assert.deepEqual(declaring.initializeResult.capabilities.textDocumentSync, { openClose: true, change: 2 });
    assert.deepEqual(declaring.initializeResult.capabilities.semanticTokensProvider.full, { delta: true });
    assert.equal(nothing.initializeResult.capabilities.textDocumentSync, 1);
    assert.equal(nothing.initializeResult.capabilities.semanticTokensProvider.full, true);
    // A client that declares nothing: ranges are not looked at, the last text counts, and a
    // delta request is a method it was never offered.
    const uri = 'file:///plain.kelv';
    nothing.open(uri, '{a}:(1)');
    await nothing.nextDiagnostics(uri);
    nothing.notify('textDocument/didChange', {
      textDocument: { uri, version: 2 },
      contentChanges: [{ range: { start: { line: 0, character: 0 }, end: { line: 0, character: 0 } }, text: '{a}:(1,2)' }],
    });
    assert.equal((await nothing.nextDiagnostics(uri)).diagnostics.length, 1);
    assert.deepEqual(await nothing.request('textDocument/semanticTokens/full', { textDocument: { uri } }),
      { data: [0, 1, 1, 2, 0, 0, 2, 1, 6, 0, 0, 2, 1, 4, 0, 0, 1, 1, 6, 0, 0, 1, 1, 4, 0] });
    assert.equal(await nothing.request('textDocument/semanticTokens/full/delta', { textDocument: { uri }, previousResultId: '1' }), null);
    // A delta against a result the server does not hold is a whole colouring.
    declaring.open(uri, '{a}:(1)');
    await declaring.nextDiagnostics(uri);
    const whole = await declaring.request('textDocument/semanticTokens/full/delta', { textDocument: { uri }, previousResultId: 'unknown' });
    assert.deepEqual(Object.keys(whole), ['resultId', 'data']);
    const same = await declaring.request('textDocument/semanticTokens/full/delta', { textDocument: { uri }, previousResultId: whole.resultId });
    assert.deepEqual(same.edits, []);
    assert.notEqual(same.resultId, whole.resultId);
  } finally {
    await declaring.stop();
    await nothing.stop();
  }
});
