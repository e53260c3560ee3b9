// The server as an editor sees it through its protocol client library: the handshake,
// documents opened, changed and closed, and the diagnostics published for each version.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { startServer } from './client.mjs';

const uri = 'file:///work/people.kelv';

function diagnostic(line, character, endLine, endCharacter, message) {
  return {
    range: { start: { line, character }, end: { line: endLine, character: endCharacter } },
    severity: 1,
    message,
    source: 'lsp-kelv',
  };
}

test('initialize announces the capabilities and the server', async () => {
  const server = await startServer();
  assert.deepEqual(server.initializeResult, {
    capabilities: {
      textDocumentSync: 1,
      completionProvider: { triggerCharacters: [':', '{', '[', '(', ','] },
      hoverProvider: true,
      documentFormattingProvider: true,
      inlayHintProvider: true,
      semanticTokensProvider: {
        legend: {
          tokenTypes: ['keyword', 'type', 'variable', 'string', 'number', 'comment', 'operator', 'parameter'],
          tokenModifiers: [],
        },
        full: true,
      },
    },
    serverInfo: { name: 'lsp-kelv', version: '0.1.0' },
  });
  server.notify('initialized', {});
  assert.deepEqual(await server.stop(), { code: 0, signal: null, stderr: '' });
  assert.deepEqual(server.protocolErrors, []);
});

test('diagnostics follow every open and change, and stop at close', async () => {
  const server = await startServer();

  server.open(uri, '[{name,age@int}]:(Alice,30),(Bob)');
  assert.deepEqual(await server.nextDiagnostics(uri), {
    uri,
    diagnostics: [diagnostic(0, 28, 0, 29, 'tuple has 1 values but schema has 2 fields')],
  });

  server.change(uri, '[{name,age@int}]:(Alice,30),(Bob,25)');
  assert.deepEqual((await server.nextDiagnostics(uri)).diagnostics, []);

  server.change(uri, '{first-name}\n(1,2,3)\n(1');
  assert.deepEqual((await server.nextDiagnostics(uri)).diagnostics, [
    diagnostic(0, 6, 0, 7, 'expected field name'),
    diagnostic(2, 2, 2, 2, 'expected rparen'),
    diagnostic(0, 6, 0, 7, "invalid character '-' in field name '-'"),
    diagnostic(2, 0, 2, 1, 'tuple has 1 values but schema has 3 fields'),
  ]);

  server.close(uri);
  // The answer to the hover proves the close was handled: the document is gone, and
  // nothing was published for it.
  assert.equal(await server.request('textDocument/hover', { textDocument: { uri }, position: { line: 0, character: 1 } }), null);
  assert.equal(server.published.get(uri)?.length ?? 0, 0);

  assert.equal((await server.stop()).code, 0);
  assert.deepEqual(server.protocolErrors, []);
});

test('a client that declares diagnostics is told at close that the document has none', async () => {
  const server = await startServer({ capabilities: { textDocument: { publishDiagnostics: { relatedInformation: true } } } });
  server.open(uri, '{a}:(1,2)');
  assert.equal((await server.nextDiagnostics(uri)).diagnostics.length, 1);
  server.close(uri);
  assert.deepEqual(await server.nextDiagnostics(uri), { uri, diagnostics: [] });
  // A second close finds no document and sends nothing.
  server.close(uri);
  assert.equal(await server.request('textDocument/hover', { textDocument: { uri }, position: { line: 0, character: 1 } }), null);
  assert.equal(server.published.get(uri)?.length ?? 0, 0);
  assert.equal((await server.stop()).code, 0);
  assert.deepEqual(server.protocolErrors, []);
});

test('documents are kept apart by their exact URIs', async () => {
  const server = await startServer();
  const uris = ['file:///a.kelv', 'file:///A.kelv', 'file:///%61.kelv', 'untitled:Untitled-1'];
  uris.forEach((each, index) => server.open(each, `{a}:(${'1,'.repeat(index)}1)`));
  for (const [index, each] of uris.entries()) {
    const expected = index === 0 ? [] : [diagnostic(0, 4, 0, 5, `tuple has ${index + 1} values but schema has 1 fields`)];
    assert.deepEqual(await server.nextDiagnostics(each), { uri: each, diagnostics: expected });
  }
  assert.equal((await server.stop()).code, 0);
});

test('positions are byte columns, and every message arrives intact', async () => {
  const server = await startServer();
  const text = '{name,city}\n(Zoë,Zürich)\n(Jürgen)\n/* ünïcödé */(名前,東京,x)';
  server.open(uri, text);
  assert.deepEqual((await server.nextDiagnostics(uri)).diagnostics, [
    diagnostic(2, 0, 2, 1, 'tuple has 1 values but schema has 2 fields'),
    diagnostic(3, 17, 3, 18, 'tuple has 3 values but schema has 2 fields'),
  ]);
  assert.equal((await server.stop()).code, 0);
  assert.deepEqual(server.protocolErrors, []);
});

test('requests about documents that are not open get empty answers', async () => {
  const server = await startServer();
  const where = { textDocument: { uri: 'file:///never-opened.kelv' }, position: { line: 0, character: 0 } };
  assert.equal(await server.request('textDocument/hover', where), null);
  assert.deepEqual(await server.request('textDocument/completion', where), []);
  assert.deepEqual(await server.request('textDocument/inlayHint', {
    ...where, range: { start: { line: 0, character: 0 }, end: { line: 1, character: 0 } },
  }), []);
  assert.equal(await server.request('textDocument/formatting', { ...where, options: { tabSize: 2, insertSpaces: true } }), null);
  assert.equal(await server.request('workspace/symbol', { query: '' }), null);
  assert.equal((await server.stop()).code, 0);
});

test('the server ends with status 0 when the editor goes away without a shutdown', async () => {
  const server = await startServer();
  server.open(uri, '{a}:(1)');
  await server.nextDiagnostics(uri);
  server.process.stdin.end();
  assert.deepEqual(await server.exited, { code: 0, signal: null });
  server.connection.dispose();
});
