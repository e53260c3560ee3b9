// Navigation as an editor uses it: go to field, column highlights and references, outline,
// folding, smart selection, rename and quick fixes. The providers are announced only to a
// client that declares them; a client that declares nothing sees the server as before.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { startServer } from './client.mjs';

const uri = 'file:///work/navigation.kelv';
const at = (line, character) => ({ textDocument: { uri }, position: { line, character } });
const range = (line, character, endLine, endCharacter) =>
  ({ start: { line, character }, end: { line: endLine, character: endCharacter } });
const location = (...bounds) => ({ uri, range: range(...bounds) });

export const declaresEverything = {
  textDocument: {
    definition: {},
    references: {},
    documentHighlight: {},
    documentSymbol: { hierarchicalDocumentSymbolSupport: true },
    foldingRange: { lineFoldingOnly: true },
    selectionRange: {},
    rename: {},
    codeAction: { codeActionLiteralSupport: { codeActionKind: { valueSet: ['quickfix'] } } },
  },
};

// Runs `body` against a fresh server declaring `capabilities`, which must end cleanly.
async function withServer(body, capabilities = declaresEverything) {
  const server = await startServer({ capabilities });
  try {
    await body(server);
  } catch (error) {
    await server.kill();
    throw error;
  }
  assert.deepEqual(await server.stop(), { code: 0, signal: null, stderr: '' });
  assert.deepEqual(server.protocolErrors, []);
}

async function show(server, text) {
  const published = server.nextDiagnostics(uri);
  if (server.versions.has(uri)) server.change(uri, text);
  else server.open(uri, text);
  return (await published).diagnostics;
}

const navigationMethods = ['textDocument/definition', 'textDocument/documentHighlight', 'textDocument/references',
  'textDocument/documentSymbol', 'textDocument/foldingRange', 'textDocument/selectionRange', 'textDocument/rename',
  'textDocument/codeAction'];

test('a client that declares nothing is offered no navigation and gets null for it', () => withServer(async (server) => {
  assert.deepEqual(Object.keys(server.initializeResult.capabilities), ['textDocumentSync', 'completionProvider',
    'hoverProvider', 'documentFormattingProvider', 'inlayHintProvider', 'semanticTokensProvider']);
  await show(server, '{a,b}:(1,2,3)');
  for (const method of navigationMethods) {
    const params = { ...at(0, 1), positions: [{ line: 0, character: 1 }], newName: 'x', range: range(0, 0, 0, 9),
      context: { diagnostics: [], includeDeclaration: true } };
    assert.equal(await server.request(method, params), null, method);
  }
}, {}));

test('a client that declares everything is offered every provider', () => withServer(async (server) => {
  const { capabilities } = server.initializeResult;
  assert.deepEqual(Object.keys(capabilities).slice(6), ['definitionProvider', 'referencesProvider',
    'documentHighlightProvider', 'documentSymbolProvider', 'foldingRangeProvider', 'selectionRangeProvider',
    'renameProvider', 'codeActionProvider']);
  assert.deepEqual(capabilities.codeActionProvider, { codeActionKinds: ['quickfix'] });
}));

test('definition leads from a value to the field it fills', () => withServer(async (server) => {
  const person = '{name,age@int,address@{city,zip}}:(Ann,30,(Oslo,0150))';
  const orders = '{id,items@[{sku,qty@int}]}:(7,[(x1,2),(y2,5)])';
  const cases = [
    [person, 0, 37, location(0, 1, 0, 5)],     // Ann -> name
    [person, 0, 41, location(0, 6, 0, 9)],     // 30 -> age
    [person, 0, 45, location(0, 23, 0, 27)],   // Oslo -> the nested city
    [person, 0, 42, location(0, 22, 0, 32)],   // the nested tuple -> its schema
    [person, 0, 34, location(0, 0, 0, 33)],    // the object's tuple -> the header
    [person, 0, 8, location(0, 6, 0, 9)],      // a field name -> itself
    [orders, 0, 42, location(0, 16, 0, 19)],   // 5 in an array of objects -> qty
    [orders, 0, 38, location(0, 11, 0, 24)],   // an element tuple -> the element schema
    [orders, 0, 30, location(0, 4, 0, 9)],     // the array -> items
    ['[{name}]:\n(Ann)\n(Bo)', 2, 1, location(0, 2, 0, 6)],
    ['{tags@[str]}:([a,b])', 0, 17, location(0, 1, 0, 5)],  // an element of a typed array -> its field
    ['{a}:(1,2)', 0, 7, null],                  // a value beyond the schema's fields
    ['{a}:((1))', 0, 6, null],                  // inside a value the schema does not describe
    ['[1,2,3]', 0, 3, null],                    // no header
    ['{a}:(  1)', 0, 6, null],                  // a blank between tokens
    ['{a}:({b})', 0, 6, location(0, 6, 0, 7)],  // an inline object's field is still a field name
  ];
  for (const [text, line, character, expected] of cases) {
    await show(server, text);
    assert.deepEqual(await server.request('textDocument/definition', at(line, character)), expected,
      `${text} at ${line}:${character}`);
  }
}));

const write = (...bounds) => ({ range: range(...bounds), kind: 3 });
const read = (...bounds) => ({ range: range(...bounds), kind: 2 });

test('document highlight shows the field and its column near the cursor', () => withServer(async (server) => {
  const people = '[{name,age@int}]:\n(Ann,30)\n(Bo,4)\n(Cy)';
  const cases = [
    [people, 1, 6, [write(0, 7, 0, 10), read(1, 5, 1, 7), read(2, 4, 2, 5)]],
    [people, 0, 2, [write(0, 2, 0, 6), read(1, 1, 1, 4), read(2, 1, 2, 3), read(3, 1, 3, 3)]],
    ['{a,b@{c}}:(1,(x)),(2,(y))', 0, 22, [write(0, 6, 0, 7), read(0, 14, 0, 15), read(0, 22, 0, 23)]],
    ['{a}:((1,2))', 0, 5, [write(0, 1, 0, 2), read(0, 5, 0, 9)]],
    [people, 1, 0, null],  // a top-level tuple fills no field
    ['(1,2)', 0, 1, null],
  ];
  for (const [text, line, character, expected] of cases) {
    await show(server, text);
    assert.deepEqual(await server.request('textDocument/documentHighlight', at(line, character)), expected,
      `${text} at ${line}:${character}`);
  }
  // Only the tuples within 200 lines of the cursor: the column of a long text is shown where the editor looks.
  const rows = Array.from({ length: 600 }, (_, i) => `(${i},x)`).join('\n');
  await show(server, `[{n,v}]:\n${rows}`);
  const near = await server.request('textDocument/documentHighlight', at(300, 1));
  assert.deepEqual(near[0], write(0, 2, 0, 3));
  assert.deepEqual(near.slice(1).map((highlight) => highlight.range.start.line),
    Array.from({ length: 401 }, (_, i) => 100 + i));
}));

test('references list every value of the column', () => withServer(async (server) => {
  const text = '[{name,tags@[{t}]}]:\n(Ann,[(a),(b)])\n(Bo,[(c)])\n(Cy)';
  const withDeclaration = (line, character, includeDeclaration) =>
    server.request('textDocument/references', { ...at(line, character), context: { includeDeclaration } });
  await show(server, text);
  const names = [location(1, 1, 1, 4), location(2, 1, 2, 3), location(3, 1, 3, 3)];
  assert.deepEqual(await withDeclaration(0, 3, true), [location(0, 2, 0, 6), ...names]);
  assert.deepEqual(await withDeclaration(0, 3, false), names);
  assert.deepEqual(await withDeclaration(2, 2, false), names);
  // A field inside an array of objects: the values in every element of every tuple.
  const ts = [location(1, 7, 1, 8), location(1, 11, 1, 12), location(2, 6, 2, 7)];
  assert.deepEqual(await withDeclaration(0, 14, true), [location(0, 14, 0, 15), ...ts]);
  assert.deepEqual(await withDeclaration(1, 11, false), ts);
  assert.equal(await withDeclaration(1, 0, true), null);
  await show(server, '{a}:(1)');
  assert.deepEqual(await withDeclaration(0, 5, true), [location(0, 1, 0, 2), location(0, 5, 0, 6)]);
}));
