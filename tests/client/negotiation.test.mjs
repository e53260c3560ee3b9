// What a client gets for what it declares. A client that declares nothing gets the answers
// every other test here pins (byte columns, no extra providers); a client that declares a
// capability gets the matching provider or form, and only that one.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { withServer } from './client.mjs';

const uri = 'file:///work/negotiated.kelv';
const whole = { start: { line: 0, character: 0 }, end: { line: 99, character: 0 } };

// Runs `body` against a fresh server that was initialized declaring `capabilities`.
// A fresh server that was initialized declaring `capabilities`.
const withClient = (capabilities, body) => withServer(body, { capabilities });

async function openDocument(server, text) {
  const published = server.nextDiagnostics(uri);
  server.open(uri, text);
  return (await published).diagnostics;
}

const utf16Client = { general: { positionEncodings: ['utf-16'] } };
const utf8Client = { general: { positionEncodings: ['utf-16', 'utf-8'] } };

// Non-ASCII text before every kind of position: a comment with an accent, a two-unit emoji,
// and a tuple one value short, so that a diagnostic stands behind them on its line.
const text = '/* café */ {name,note@int}:\n(Zoë,😀 5),(x)\n/* ünï\ncödé */ (ß,1)';
const lines = text.split('\n');

// The UTF-16 column of byte column `column` of line `line`, as an editor counts it.
function units(line, column) {
  return Buffer.from(lines[line], 'utf8').subarray(0, column).toString('utf8').length;
}
const inUnits = ({ line, character }) => ({ line, character: units(line, character) });

// Semantic token data as absolute [line, character, length, type] rows.
function tokenRows(data) {
  const rows = [];
  let line = 0;
  let character = 0;
  for (let i = 0; i < data.length; i += 5) {
    line += data[i];
    character = data[i] === 0 ? character + data[i + 1] : data[i + 1];
    rows.push([line, character, data[i + 2], data[i + 3]]);
  }
  return rows;
}

// Every answer of a byte-counting client, with its columns turned into UTF-16 units here.
async function answersOf(server, at) {
  const document = { textDocument: { uri } };
  const positioned = { ...document, position: at };
  return {
    diagnostics: await openDocument(server, text),
    hover: await server.request('textDocument/hover', positioned),
    completion: await server.request('textDocument/completion', positioned),
    cursorInfo: await server.request('kelv/cursorInfo', positioned),
    hints: await server.request('textDocument/inlayHint', { ...document, range: whole }),
    tokens: tokenRows((await server.request('textDocument/semanticTokens/full', document)).data),
    formatting: await server.request('textDocument/formatting', document),
  };
}

test('initialize names the position encoding only to clients that list encodings', async () => {
  for (const [capabilities, encoding] of [[{}, undefined], [utf16Client, 'utf-16'], [utf8Client, 'utf-8'],
    [{ general: { positionEncodings: [] } }, 'utf-16']]) {
    await withClient(capabilities, async (server) => {
      assert.equal(server.initializeResult.capabilities.positionEncoding, encoding, JSON.stringify(capabilities));
    });
  }
});

test('a UTF-16 client gets every position and length in UTF-16 units, a UTF-8 client in bytes', async () => {
  // The cursor on the ) behind the emoji: byte 12, unit 9 of line 1.
  let inBytes;
  await withClient({}, async (server) => { inBytes = await answersOf(server, { line: 1, character: 12 }); });
  await withClient(utf8Client, async (server) => {
    assert.deepEqual(await answersOf(server, { line: 1, character: 12 }), inBytes);
  });
  assert.equal(units(1, 12), 9);
  const rowInUnits = ([line, character, length, type]) => {
    const start = units(line, character);
    // A token over several lines counts every line it covers, line feeds included.
    const slice = Buffer.from(text, 'utf8').subarray(Buffer.byteLength(lines.slice(0, line).join('\n')) +
      (line > 0 ? 1 : 0) + character).subarray(0, length).toString('utf8');
    return [line, start, slice.length, type];
  };
  const expected = {
    ...inBytes,
    diagnostics: inBytes.diagnostics.map((d) => ({ ...d, range: { start: inUnits(d.range.start), end: inUnits(d.range.end) } })),
    cursorInfo: { ...inBytes.cursorInfo, character: units(inBytes.cursorInfo.line, inBytes.cursorInfo.character),
      endCharacter: units(inBytes.cursorInfo.endLine, inBytes.cursorInfo.endCharacter) },
    hints: inBytes.hints.map((h) => ({ ...h, position: inUnits(h.position) })),
    tokens: inBytes.tokens.map(rowInUnits),
  };
  assert.notDeepEqual(expected.diagnostics, inBytes.diagnostics);
  assert.notDeepEqual(expected.tokens, inBytes.tokens);
  await withClient(utf16Client, async (server) => {
    assert.deepEqual(await answersOf(server, { line: 1, character: 9 }), expected);
  });
});

test('a UTF-16 position inside a surrogate pair or past the line end never splits a character', () => withClient(
  utf16Client, async (server) => {
    await openDocument(server, text);
    // Unit 6 is the second half of the emoji: read as the emoji's start, unit 5, on the value
    // that starts there, not on the name before the comma.
    const at = (character) => server.request('kelv/cursorInfo', { textDocument: { uri }, position: { line: 1, character } });
    assert.deepEqual(await at(6), await at(5));
    assert.equal((await at(6)).path, '$[0].note');
    assert.equal((await at(4)).path, '$[0].name');
    const past = await at(400);
    assert.deepEqual([past.path, past.character], ['$[1].name', 12]);
  }));

// An editor can hold a lone surrogate (half of a pasted pair), which its JSON library sends as
// an escape. A client that declares document synchronization gets the document kept with
// U+FFFD in its place, one UTF-16 unit for one, so the positions behind it still agree.
test('a document holding a lone surrogate stays in step with a client that declares synchronization', () => withClient(
  { ...utf16Client, textDocument: { synchronization: { didSave: true } } }, async (server) => {
    const replacedUri = 'file:///work/replaced.kelv';
    async function diagnosticsOf(target, send) {
      const published = server.nextDiagnostics(target);
      send();
      return (await published).diagnostics;
    }
    for (const [lone, send] of [
      ['{name,note@int}:\n("a\ud800b",1,2),(x)', (t) => server.open(uri, t)],
      ['{name,note@int}:\n(\udc00\ud83d\ude00\ud800,1),(y)', (t) => server.change(uri, t)],
    ]) {
      const replaced = lone.replace(/[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g, '\ufffd');
      assert.notEqual(replaced, lone);
      const kept = await diagnosticsOf(uri, () => send(lone));
      assert.deepEqual(kept, await diagnosticsOf(replacedUri, () => server.open(replacedUri, replaced)));
      // The last tuple, behind the surrogate on its line, is one value short.
      assert.equal(kept.at(-1).range.start.character, lone.split('\n')[1].lastIndexOf('('));
      const at = { line: 1, character: kept.at(-1).range.start.character + 1 };
      assert.deepEqual(await server.request('kelv/cursorInfo', { textDocument: { uri }, position: at }),
        await server.request('kelv/cursorInfo', { textDocument: { uri: replacedUri }, position: at }));
    }
  }));

test('inlay hints cover the range asked only for a client that declares them', async () => {
  const text = '[{a,b}]:\n(1,2)\n(3,4)\n(5,6)';
  const lineTwo = { start: { line: 2, character: 0 }, end: { line: 2, character: 5 } };
  const hints = (server) => server.request('textDocument/inlayHint', { textDocument: { uri }, range: lineTwo });
  const hint = (line, character, label) => ({ position: { line, character }, label, kind: 1 });
  await withClient({ textDocument: { inlayHint: {} } }, async (server) => {
    await openDocument(server, text);
    assert.deepEqual(await hints(server), [hint(2, 1, 'a:'), hint(2, 3, 'b:')]);
    // Both ends count as inside.
    const edges = { start: { line: 1, character: 3 }, end: { line: 3, character: 1 } };
    assert.deepEqual((await server.request('textDocument/inlayHint', { textDocument: { uri }, range: edges }))
      .map((h) => h.position), [{ line: 1, character: 3 }, { line: 2, character: 1 }, { line: 2, character: 3 },
      { line: 3, character: 1 }]);
  });
  await withClient({}, async (server) => {
    await openDocument(server, text);
    assert.equal((await hints(server)).length, 6);
  });
});

test('semantic token ranges are offered and served only to a client that declares them', async () => {
  const text = '{a}:\n(1)\n(true)\n("s")';
  const params = { textDocument: { uri }, range: { start: { line: 2, character: 0 }, end: { line: 2, character: 6 } } };
  await withClient({ textDocument: { semanticTokens: { requests: { range: true }, multilineTokenSupport: true } } },
    async (server) => {
      assert.equal(server.initializeResult.capabilities.semanticTokensProvider.range, true);
      await openDocument(server, text);
      // The data is relative to the document's start, as for the whole document.
      assert.deepEqual(await server.request('textDocument/semanticTokens/range', params), { data: [2, 1, 4, 7, 0] });
    });
  await withClient({}, async (server) => {
    assert.equal(server.initializeResult.capabilities.semanticTokensProvider.range, undefined);
    await openDocument(server, text);
    assert.equal(await server.request('textDocument/semanticTokens/range', params), null);
  });
});

test('tokens over several lines are cut per line for a client without multi-line tokens', async () => {
  const text = '/* one\n\ntwo */ {a}';
  const full = (server) => server.request('textDocument/semanticTokens/full', { textDocument: { uri } });
  await withClient({ textDocument: { semanticTokens: { multilineTokenSupport: false } } }, async (server) => {
    await openDocument(server, text);
    assert.deepEqual(tokenRows((await full(server)).data), [[0, 0, 6, 5], [2, 0, 6, 5], [2, 8, 1, 2]]);
  });
  for (const capabilities of [{}, { textDocument: { semanticTokens: { multilineTokenSupport: true } } }]) {
    await withClient(capabilities, async (server) => {
      await openDocument(server, text);
      assert.deepEqual(tokenRows((await full(server)).data), [[0, 0, 14, 5], [2, 8, 1, 2]]);
    });
  }
});

test('completion marks snippets, or leaves out their tab stops, as the client declares', async () => {
  const skeletons = async (capabilities) => {
    let items;
    await withClient(capabilities, async (server) => {
      await openDocument(server, '');
      items = await server.request('textDocument/completion', { textDocument: { uri }, position: { line: 0, character: 0 } });
    });
    return items.map(({ insertText, insertTextFormat }) => [insertText, insertTextFormat]);
  };
  assert.deepEqual(await skeletons({}), [['{$1}:($2)', undefined], ['[{$1}]:($2)', undefined], ['[$1]', undefined]]);
  assert.deepEqual(await skeletons({ textDocument: { completion: { completionItem: { snippetSupport: true } } } }),
    [['{$1}:($2)', 2], ['[{$1}]:($2)', 2], ['[$1]', 2]]);
  assert.deepEqual(await skeletons({ textDocument: { completion: {} } }),
    [['{}:()', undefined], ['[{}]:()', undefined], ['[]', undefined]]);
});

test('a client declaring workspace commands is told their names', async () => {
  await withClient({ workspace: { executeCommand: { dynamicRegistration: false } } }, async (server) => {
    assert.deepEqual(server.initializeResult.capabilities.executeCommandProvider,
      { commands: ['kelv.compress', 'kelv.toJSON', 'kelv.fromJSON'] });
    await openDocument(server, '{a}:(1)');
    assert.equal(await server.request('workspace/executeCommand', { command: 'kelv.compress', arguments: [uri] }),
      '{a}:(1)');
  });
  await withClient({}, async (server) => {
    assert.equal(server.initializeResult.capabilities.executeCommandProvider, undefined);
  });
});
