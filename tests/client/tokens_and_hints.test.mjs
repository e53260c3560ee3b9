// Semantic tokens and inlay hints as an editor receives them through its protocol client
// library: the relative token data decoded back into coloured slices of the document, and
// the field-name hints with their positions.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import protocol from 'vscode-languageserver-protocol/node';

import { binary, startServer } from './client.mjs';

const { SemanticTokensRequest, InlayHintRequest } = protocol;

const legend = ['keyword', 'type', 'variable', 'string', 'number', 'comment', 'operator', 'parameter'];

// Decodes the data as an editor does, with the server's byte columns and lengths, into
// [text, type] pairs; every modifier must be 0.
function decode(text, data) {
  const bytes = Buffer.from(text, 'utf8');
  const lineStarts = [0];
  bytes.forEach((byte, offset) => { if (byte === 0x0a) lineStarts.push(offset + 1); });
  const tokens = [];
  let line = 0;
  let character = 0;
  for (let i = 0; i < data.length; i += 5) {
    const [deltaLine, deltaStart, length, type, modifiers] = data.slice(i, i + 5);
    character = deltaLine === 0 ? character + deltaStart : deltaStart;
    line += deltaLine;
    assert.equal(modifiers, 0);
    const start = lineStarts[line] + character;
    tokens.push([bytes.subarray(start, start + length).toString('utf8'), legend[type]]);
  }
  return tokens;
}

function semanticTokens(server, uri) {
  return server.connection.sendRequest(SemanticTokensRequest.type, { textDocument: { uri } });
}

function inlayHints(server, uri, range = { start: { line: 0, character: 0 }, end: { line: 0, character: 1 } }) {
  return server.connection.sendRequest(InlayHintRequest.type, { textDocument: { uri }, range });
}

function hint(line, character, label) {
  return { position: { line, character }, label, kind: 1 };
}

async function stopCleanly(server) {
  assert.equal((await server.stop()).code, 0);
  assert.deepEqual(server.protocolErrors, []);
}

test('semantic tokens of a schema and its data', async () => {
  const server = await startServer();
  const uri = 'file:///example.kelv';
  server.open(uri, '{a@int}:(1)');
  assert.deepEqual(await semanticTokens(server, uri), {
    data: [0, 1, 1, 2, 0, 0, 1, 1, 6, 0, 0, 1, 3, 1, 0, 0, 4, 1, 6, 0, 0, 2, 1, 4, 0],
  });
  await stopCleanly(server);
});

test('semantic tokens count bytes and keep multi-line comments and strings whole', async () => {
  const server = await startServer();
  const uri = 'file:///people.kelv';
  const text = [
    '/* people,',
    '   by city */ [{"full name"@str, city, age@int, tags@[str]}]:',
    '("Zoë Ødegård", Tromsø, 41, [a, b]),',
    '("two',
    'lines", "São Paulo", -1.5e3, true)',
  ].join('\n');
  server.open(uri, text);
  const { data } = await semanticTokens(server, uri);
  assert.deepEqual(decode(text, data), [
    ['/* people,\n   by city */', 'comment'],
    ['"full name"', 'variable'], ['@', 'operator'], ['str', 'type'], [',', 'operator'],
    ['city', 'variable'], [',', 'operator'],
    ['age', 'variable'], ['@', 'operator'], ['int', 'type'], [',', 'operator'],
    ['tags', 'variable'], ['@', 'operator'], ['str', 'type'],
    [':', 'operator'],
    ['"Zoë Ødegård"', 'string'], [',', 'operator'], [',', 'operator'], ['41', 'number'], [',', 'operator'],
    [',', 'operator'], [',', 'operator'],
    ['"two\nlines"', 'string'], [',', 'operator'], ['"São Paulo"', 'string'], [',', 'operator'],
    ['-1.5e3', 'number'], [',', 'operator'], ['true', 'parameter'],
  ]);
  await stopCleanly(server);
});

test('semantic tokens stop at an invalid token, and a closed or empty document has none', async () => {
  const server = await startServer();
  const uri = 'file:///broken.kelv';
  server.open(uri, '{a$b}:(1)');
  assert.deepEqual(await semanticTokens(server, uri), { data: [0, 1, 1, 2, 0] });
  server.change(uri, '');
  assert.deepEqual(await semanticTokens(server, uri), { data: [] });
  server.close(uri);
  assert.equal(await semanticTokens(server, uri), null);
  assert.equal(await semanticTokens(server, 'file:///never-opened.kelv'), null);
  await stopCleanly(server);
});

// A client that declares semantic tokens sees a field name read in pieces coloured as one
// name, in its own units, and the colouring go on past the stray bytes that end it for a
// client that declares nothing.
test('semantic tokens colour a field name read in pieces as one name for a client that declares them', async () => {
  const text = '{名前,e-mail@int,a$b}:(太郎,"x",30)';
  const declaring = await startServer({
    capabilities: { general: { positionEncodings: ['utf-16'] }, textDocument: { semanticTokens: { multilineTokenSupport: true } } },
  });
  declaring.open('file:///names.kelv', text);
  const { data } = await semanticTokens(declaring, 'file:///names.kelv');
  const tokens = [];
  for (let i = 0, line = 0, character = 0; i < data.length; i += 5) {
    character = data[i] === 0 ? character + data[i + 1] : data[i + 1];
    line += data[i];
    tokens.push([text.slice(character, character + data[i + 2]), legend[data[i + 3]]]);
  }
  assert.deepEqual(tokens, [
    ['名前', 'variable'], [',', 'operator'], ['e-mail', 'variable'], ['@', 'operator'], ['int', 'type'],
    [',', 'operator'], ['a$b', 'variable'], [':', 'operator'], [',', 'operator'], ['"x"', 'string'],
    [',', 'operator'], ['30', 'number'],
  ]);
  await stopCleanly(declaring);
  const plain = await startServer();
  plain.open('file:///names.kelv', text);
  assert.deepEqual(await semanticTokens(plain, 'file:///names.kelv'), { data: [] });
  await stopCleanly(plain);
});

test('inlay hints name the field of every value in the whole document', async () => {
  const server = await startServer();
  const uri = 'file:///people.kelv';
  server.open(uri, '[{name,age@int}]:\n(Alice,30),\n(Bob,25)');
  // The range asked for covers only the header; the hints cover every tuple.
  assert.deepEqual(await inlayHints(server, uri), [
    hint(1, 1, 'name:'), hint(1, 7, 'age:'),
    hint(2, 1, 'name:'), hint(2, 5, 'age:'),
  ]);
  await stopCleanly(server);
});

test('inlay hints follow nested objects and arrays of objects', async () => {
  const server = await startServer();
  const uri = 'file:///orders.kelv';
  server.open(uri, '{"order id",home@{city,zip},items@[{sku,qty}]}:(7,(Oslo,0150),[(x1,2),(y2)],extra)');
  assert.deepEqual(await inlayHints(server, uri), [
    hint(0, 48, '"order id":'),
    hint(0, 50, 'home:'), hint(0, 51, 'city:'), hint(0, 56, 'zip:'),
    hint(0, 62, 'items:'), hint(0, 64, 'sku:'), hint(0, 67, 'qty:'), hint(0, 71, 'sku:'),
  ]);
  await stopCleanly(server);
});

// A name read in pieces is the one field it was written as for a client that declares inlay
// hints; a client that declares nothing gets a hint per piece, as the parser read them (a
// lone byte of a character as U+FFFD: the server writes valid UTF-8 only).
test('inlay hints name a field read in pieces whole for a client that declares them', async () => {
  const texts = ['{名前,age@int}:(太郎,30)', '{e-mail,age}:(x,y,z)', '[{id,p@{first-name,n}}]:\n(1,(Ann,2))'];
  const all = { start: { line: 0, character: 0 }, end: { line: 9, character: 0 } };
  const expected = new Map([
    [true, [
      [hint(0, 18, '名前:'), hint(0, 25, 'age:')],
      [hint(0, 14, 'e-mail:'), hint(0, 16, 'age:')],
      [hint(1, 1, 'id:'), hint(1, 3, 'p:'), hint(1, 4, 'first-name:'), hint(1, 8, 'n:')],
    ]],
    [false, [
      [hint(0, 18, '\ufffd:'), hint(0, 25, '\ufffd:')],
      [hint(0, 14, 'e:'), hint(0, 16, '-:'), hint(0, 18, 'mail:')],
      [hint(1, 1, 'id:'), hint(1, 3, 'p:'), hint(1, 4, 'first:'), hint(1, 8, '-:')],
    ]],
  ]);
  for (const [declares, hints] of expected) {
    const server = await startServer({ capabilities: declares ? { textDocument: { inlayHint: {} } } : {} });
    for (const [i, text] of texts.entries()) {
      const uri = `file:///pieces${i}.kelv`;
      server.open(uri, text);
      assert.deepEqual(await inlayHints(server, uri, all), hints[i], text);
    }
    await stopCleanly(server);
  }
});

test('inlay hints are empty without a schema or an open document', async () => {
  const server = await startServer();
  server.open('file:///plain.kelv', '[1,2,3]\n(1,2)');
  assert.deepEqual(await inlayHints(server, 'file:///plain.kelv'), []);
  assert.deepEqual(await inlayHints(server, 'file:///never-opened.kelv'), []);
  await stopCleanly(server);
});

test('a million levels of nesting on a 1 MiB stack', async () => {
  // The stack a Windows main thread gets, set before the server starts.
  const server = await startServer({ path: 'sh', args: ['-c', 'ulimit -s 1024 && exec "$0"', binary] });
  const depth = 1_000_000;
  const uri = 'file:///deep.kelv';
  server.open(uri, '{a@'.repeat(depth - 1) + '{a}' + '}'.repeat(depth - 1) + ':' + '('.repeat(depth) + ')'.repeat(depth));
  const { data } = await semanticTokens(server, uri);
  assert.equal(data.length, 5 * 2 * depth);  // a and @ per level, the last a, and the colon
  const hints = await inlayHints(server, uri);
  assert.equal(hints.length, depth - 1);
  assert.deepEqual(hints.at(-1), hint(0, 5 * depth - 1, 'a:'));
  await stopCleanly(server);
});
