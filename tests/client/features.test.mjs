// The editor features as an editor uses them through its protocol client library: hover,
// completion, formatting, the conversion commands and cursor information, and requests
// with odd positions, documents and params that must never bring the server down.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';

import { binary, withServer } from './client.mjs';

const uri = 'file:///work/features.kelv';
const at = (line, character, documentUri = uri) => ({ textDocument: { uri: documentUri }, position: { line, character } });

// Opens `text` under `documentUri` and waits for its diagnostics, so that the document is stored.
async function openDocument(server, text, documentUri = uri) {
  const published = server.nextDiagnostics(documentUri);
  server.open(documentUri, text);
  await published;
}

// The command line's own conversion of `text`, which the editor requests must match.
function convertOnCommandLine(option, text) {
  return execFileSync(binary, [option], { input: Buffer.from(text, 'utf8') }).toString('utf8');
}

// Runs `body` against a fresh server, which must end cleanly; a failing test kills it.

const markdown = (value) => ({ contents: { kind: 'markdown', value } });

test('hover shows the value path and type, then what the mouse touches', () => withServer(async (server) => {
  const cases = [
    ['{name,age@int}:(Alice,30)', 0, 22, markdown('`int | $.age`\n\n**Number** `30`')],
    ['{a,b@int,c@{x}}:(1,2,(3))', 0, 0,
      markdown('`object | $`\n\n**Schema** \u2014 3 field(s)\n\n- `a`\n- `b` @ int\n- `c`\n')],
    // No data values: no header.
    ['{tags@[str]}', 0, 8, markdown('**Type** `str`\n\nString value (quoted or unquoted)')],
    ['(1,,3)', 0, 3, markdown('`value | $[1]`\n\n**Null** \u2014 empty value')],
    // The schema gives the type, the token the description.
    ['{n@int}:(word)', 0, 10, markdown('`int | $.n`\n\n**String** `word`')],
    // The header colon touches no node: the nearest value's header alone.
    ['{a} : (x)', 0, 4, markdown('`object | $`')],
    ['[{name,address@{city}}]:\n(Ann,(Oslo))\n(Berenice,(Quito))', 2, 12,
      markdown('`str | $[1].address.city`\n\n**String** `Quito`')],
    // Nothing on the line and no node: null.
    ['{a}:(1)\n\n', 1, 0, null],
    // On a value's first letter or just past its last, that value, whatever its neighbours.
    ['[{name,age@int}]:\n(Alice Smith,30)', 1, 1, markdown('`str | $[0].name`\n\n**String** `Alice Smith`')],
    ['[{name,age@int}]:\n(Alice Smith,30)', 1, 12, markdown('`str | $[0].name`\n\n**String** `Alice Smith`')],
    // A value past the header's fields has no path.
    ['[{name,age@int}]:\n(Bob,25,extra)', 1, 10, markdown('**String** `extra`')],
  ];
  for (const [text, line, character, expected] of cases) {
    server.change(uri, text);
    await server.nextDiagnostics(uri);
    assert.deepEqual(await server.request('textDocument/hover', at(line, character)), expected, `${text} at ${line}:${character}`);
  }
}));

test('a client that declares hover is told why a value past the header\'s fields has no path', () => withServer(async (server) => {
  await openDocument(server, '[{name,age@int}]:\n(Bob,25,extra)\n(Ann,31,x,y)');
  assert.deepEqual(await server.request('textDocument/hover', at(1, 10)),
    markdown("This value stands beyond the header's 2 fields\n\n**String** `extra`"));
  assert.deepEqual(await server.request('textDocument/hover', at(2, 10)),
    markdown("This value stands beyond the header's 2 fields\n\n**String** `y`"));
  assert.deepEqual(await server.request('textDocument/hover', at(1, 5)), markdown('`int | $[0].age`\n\n**Number** `25`'));
}, { capabilities: { textDocument: { hover: {} } } }));

test('hover, formatting and cursor information answer null for a document that is not open', () => withServer(async (server) => {
  await openDocument(server, '{a}:(1)');
  server.close(uri);
  for (const method of ['textDocument/hover', 'kelv/cursorInfo', 'textDocument/formatting']) {
    assert.equal(await server.request(method, at(0, 5)), null, method);
    assert.equal(await server.request(method, at(0, 5, 'file:///never/opened.kelv')), null, method);
  }
  assert.deepEqual(await server.request('textDocument/completion', at(0, 5)), []);
}));

const skeletons = [
  { label: '{schema}:(data)', kind: 15, detail: 'Single object', insertText: '{$1}:($2)' },
  { label: '[{schema}]:(data)', kind: 15, detail: 'Object array', insertText: '[{$1}]:($2)' },
  { label: '[values]', kind: 15, detail: 'Plain array', insertText: '[$1]' },
];
const booleans = [
  { label: 'true', kind: 12, detail: 'Boolean true', insertText: 'true' },
  { label: 'false', kind: 12, detail: 'Boolean false', insertText: 'false' },
];
const field = [{ label: 'field', kind: 6, detail: 'Add a field', insertText: 'field' }];
const types = [
  { label: 'int', kind: 14, detail: 'Integer type', insertText: 'int' },
  { label: 'float', kind: 14, detail: 'Float type', insertText: 'float' },
  { label: 'str', kind: 14, detail: 'String type', insertText: 'str' },
  { label: 'bool', kind: 14, detail: 'Boolean type', insertText: 'bool' },
  { label: '{...}', kind: 14, detail: 'Nested object schema', insertText: '{$1}' },
  { label: '[...]', kind: 14, detail: 'Array type', insertText: '[$1]' },
];

test('completion offers the set chosen by the node under the cursor', () => withServer(async (server) => {
  const cases = [
    ['', 0, 0, skeletons],
    ['{a@}', 0, 3, types],
    ['{a@', 0, 3, types],
    ['{name,age}:(Alice,30)', 0, 7, field],
    ['{name,age}:(Alice,30)', 0, 0, field],
    ['{name,age}:(Alice,30)', 0, 18, booleans],
    ['{name,age}:(Alice,30)', 0, 11, booleans],
    ['[{a}]:(1)', 0, 0, skeletons],
    ['[1,2]', 0, 0, booleans],
    // Off every token: the skeletons.
    ['{name,age}:(Alice,30)', 0, 21, skeletons],
  ];
  for (const [text, line, character, expected] of cases) {
    server.change(uri, text);
    await server.nextDiagnostics(uri);
    assert.deepEqual(await server.request('textDocument/completion', at(line, character)), expected,
      `${text} at ${line}:${character}`);
  }
}));

// A client that declares completion is offered, inside data, what the field at the cursor
// takes: the booleans under @bool, nothing elsewhere in a row; the skeletons only where no
// entry stands before the cursor. The comma that opens the list in a row opens none there.
test('completion in data offers what the field at the cursor takes, to a client that declares completion', () => withServer(async (server) => {
  const rows = '{name,age@int,ok@bool,tags@[bool],p@{x@bool}}:(Alice,30,true,[true],(false))\n(Bob,31,';
  const header = rows.indexOf(':');
  const row = (needle) => rows.indexOf(needle);
  const plain = booleans;
  const cases = [
    // After the comma before the last field of an unclosed row.
    [rows, 1, 8, plain],
    [rows, 1, 1, []],
    [rows, 1, 5, []],
    // At the start of `30` the cursor is in age@int's place, not ok's.
    [rows, 0, row('30'), []],
    [rows, 0, row('true,'), plain],
    [rows, 0, row('true]'), plain],
    [rows, 0, row('false'), plain],
    [rows, 0, row('Alice'), []],
    // Behind the closed row, and after the header's colon: no skeletons.
    [rows, 0, row(')\n') + 1, []],
    [rows, 0, header + 1, []],
    // Past the header's fields, a comment's comma, a trailing comma, an omitted value.
    ['{ok@bool}:(true,', 0, 16, []],
    ['{a,ok@bool}:(1, /* , */ ', 0, 23, plain],
    ['{a,ok@bool}:(,', 0, 14, plain],
    ['{a,ok@bool}:((1,),', 0, 18, plain],
    // A name read in pieces is one field: the bool after it is the second.
    ['{名前,ok@bool}:(太郎,', 0, 25, plain],
    // Headerless data takes no type: nothing fits more than anything else.
    ['[1,', 0, 3, []],
    // A million unclosed arrays: past the nesting the walk goes down to, nothing.
    ['{a@[bool]}:(' + '['.repeat(1_000_000), 0, 12 + 1_000_000, []],
    // The header and an empty text as before.
    ['', 0, 0, skeletons.map((item) => ({ ...item, insertText: item.insertText.replace(/\$\d/g, '') }))],
    ['{a@}', 0, 3, types.map((item) => ({ ...item, insertText: item.insertText.replace(/\$\d/g, '') }))],
    ['{name,age}:(Alice,30)', 0, 7, field],
  ];
  for (const [text, line, character, expected] of cases) {
    server.change(uri, text);
    await server.nextDiagnostics(uri);
    assert.deepEqual(await server.request('textDocument/completion', at(line, character)), expected,
      `${text} at ${line}:${character}`);
  }
}, { capabilities: { textDocument: { completion: {} } } }));

// A field name read in pieces (a hyphen, the bytes of a non-ASCII letter) is the one field
// it was written as in the hover and the cursor's path of a client that declares hover; a
// client that declares nothing gets the pieces, as the parser read them.
test('a field name read in pieces is one field in the hover and the cursor\'s path', async () => {
  const text = '{名前,age@int}:(太郎,30)';
  const thirty = Buffer.byteLength(text.slice(0, text.indexOf('30')));  // columns in bytes
  const cases = [
    [{ textDocument: { hover: {} } }, '$.age', '`int | $.age`\n\n**Number** `30`', '`object | $`\n\n**Field** `名前`',
      '`object | $`\n\n**Schema** \u2014 2 field(s)\n\n- `名前`\n- `age` @ int\n'],
    [{}, '$.\ufffd', '`int | $.\ufffd`\n\n**Number** `30`', '`object | $`\n\n**Field** `\ufffd`',
      '`object | $`\n\n**Schema** \u2014 7 field(s)\n\n' + '- `\ufffd`\n'.repeat(6) + '- `age` @ int\n'],
  ];
  for (const [capabilities, path, onThirty, onName, onSchema] of cases) {
    await withServer(async (server) => {
      await openDocument(server, text);
      const info = await server.request('kelv/cursorInfo', at(0, thirty));
      assert.equal(info.path, path);
      assert.deepEqual(await server.request('textDocument/hover', at(0, thirty)), markdown(onThirty));
      assert.deepEqual(await server.request('textDocument/hover', at(0, 4)), markdown(onName));
      assert.deepEqual(await server.request('textDocument/hover', at(0, 0)), markdown(onSchema));
      server.change(uri, '{e-mail@int,x}:(\n(1),\n2)');
      await server.nextDiagnostics(uri);
      const paths = [];
      for (const line of [1, 2]) {
        paths.push((await server.request('textDocument/hover', at(line, 1))).contents.value.split('\n')[0]);
      }
      assert.deepEqual(paths, capabilities.textDocument ? ['`int | $.e-mail`', '`int | $.x`'] : ['`int | $.e[0]`', '`int | $.-`']);
      // `{e-mail,age}` has two fields: the third value stands beyond them, the second is age's.
      server.change(uri, '{e-mail,age}:(x,y,z)');
      await server.nextDiagnostics(uri);
      const [onY, onZ] = [await server.request('textDocument/hover', at(0, 16)), await server.request('textDocument/hover', at(0, 18))];
      assert.deepEqual([onY.contents.value, onZ.contents.value], capabilities.textDocument
        ? ['`str | $.age`\n\n**String** `y`', 'This value stands beyond the header\'s 2 fields\n\n**String** `z`']
        : ['`str | $.-`\n\n**String** `y`', '`str | $.mail`\n\n**String** `z`']);
    }, { capabilities });
  }
});

test('formatting replaces the whole document with the formatter\'s text', () => withServer(async (server) => {
  const cases = [
    ['{name,age@int}:(Alice,30)', 1],
    ['{a}\n:(1)\n/* end */\n', 4],
    ['(1,\n2', 2],
    ['', 1],
  ];
  for (const [text, endLine] of cases) {
    server.change(uri, text);
    await server.nextDiagnostics(uri);
    const edits = await server.request('textDocument/formatting', { textDocument: { uri }, options: { tabSize: 2, insertSpaces: true } });
    assert.deepEqual(edits, [{
      range: { start: { line: 0, character: 0 }, end: { line: endLine, character: 0 } },
      newText: convertOnCommandLine('--format', text),
    }], text);
  }
  assert.equal(convertOnCommandLine('--format', '{name,age@int}:(Alice,30)'),
    '{\n    name,\n    age@int\n}:\n(\n    Alice,\n    30\n)\n');
}));

test('kelv.toJSON returns JSON for any text without parse failures', () => withServer(async (server) => {
  const texts = [
    '(007, -01.5, 1)',
    '("a\\qb", "\\ud83d", "\\u00e9\\n")',
    '{"k\\q"@int, "t\tab"}:(1, a\tb\u0001c)',
    '[{zip}]:\n(01234),\n("tab\there")\n',
  ];
  for (const [index, text] of texts.entries()) {
    const documentUri = `file:///work/json-${index}.kelv`;
    await openDocument(server, text, documentUri);
    const json = await server.request('workspace/executeCommand', { command: 'kelv.toJSON', arguments: [documentUri] });
    assert.equal(json, convertOnCommandLine('--to-json', text), text);
    assert.doesNotThrow(() => JSON.parse(json), json);
  }
}));

test('the conversion commands return the converted text or null', () => withServer(async (server) => {
  const text = '{ name , age@int }:( Alice , 30 )';
  await openDocument(server, text);
  await openDocument(server, '{a}:(1', 'file:///work/broken.kelv');
  const run = (command, args) => server.request('workspace/executeCommand', args === undefined ? { command } : { command, arguments: args });

  assert.equal(await run('kelv.compress', [uri]), '{name,age@int}:(Alice,30)');
  assert.equal(await run('kelv.compress', [{ uri }]), '{name,age@int}:(Alice,30)');
  assert.equal(await run('kelv.compress', [uri, 'ignored']), '{name,age@int}:(Alice,30)');
  assert.equal(await run('kelv.toJSON', [uri]), convertOnCommandLine('--to-json', text));
  assert.equal(await run('kelv.fromJSON', ['{"a":1}']), convertOnCommandLine('--from-json', '{"a":1}'));
  // A conversion that fails, and a document or argument that is missing, all give null.
  assert.equal(await run('kelv.toJSON', ['file:///work/broken.kelv']), null);
  assert.equal(await run('kelv.fromJSON', ['{"a":']), null);
  assert.equal(await run('kelv.fromJSON', ['']), null);
  assert.equal(await run('kelv.fromJSON'), null);
  assert.equal(await run('kelv.compress'), null);
  assert.equal(await run('kelv.compress', []), null);
  assert.equal(await run('kelv.compress', [7]), null);
  assert.equal(await run('kelv.compress', [{ uri: 7 }]), null);
  assert.equal(await run('kelv.compress', ['file:///work/other.kelv']), null);
  assert.equal(await run('kelv.format', [uri]), null);
  assert.equal(await run('KELV.COMPRESS', [uri]), null);
  assert.equal(await server.request('workspace/executeCommand', { command: 7, arguments: [uri] }), null);
  assert.equal(await server.request('workspace/executeCommand', { arguments: [uri] }), null);
  assert.equal(await server.request('workspace/executeCommand', [uri]), null);
  assert.equal(await server.request('workspace/executeCommand', { command: 'kelv.compress', arguments: uri }), null);
}));

test('kelv.fromJSON keeps a key that only a later row has, and answers with the text alone', () => withServer(async (server) => {
  const convert = (json) => server.request('workspace/executeCommand', { command: 'kelv.fromJSON', arguments: [json] });
  const rows = '[{"id":1},{"id":2,"email":"b@x.org"}]';
  const kelv = await convert(rows);
  assert.equal(kelv, '[{email@str,id@int}]:\n  (,1),\n  ("b@x.org",2)\n');
  const rowsUri = 'file:///work/rows.kelv';
  await openDocument(server, kelv, rowsUri);
  const back = await server.request('workspace/executeCommand', { command: 'kelv.toJSON', arguments: [rowsUri] });
  assert.deepEqual(JSON.parse(back), [{ email: null, id: 1 }, { email: 'b@x.org', id: 2 }]);
  // A value that no header holds changes nothing in the answer: the command line warns on
  // its standard error, the server has no such channel and stays as it was.
  const mixed = '[{"t":5},{"t":{"a":1}}]';
  assert.equal(await convert(mixed), convertOnCommandLine('--from-json', mixed));
  assert.equal(await convert(mixed), '[{t@int}]:\n  (5),\n  ((1))\n');
}));

test('a document stored under the empty URI is what a command without arguments converts', () => withServer(async (server) => {
  await openDocument(server, '{a}:( 1 )', '');
  const run = (args) => server.request('workspace/executeCommand', { command: 'kelv.compress', ...args });
  assert.equal(await run({}), '{a}:(1)');
  assert.equal(await run({ arguments: [] }), '{a}:(1)');
  assert.equal(await run({ arguments: [{}] }), '{a}:(1)');
}));

test('a name of non-ASCII letters is formatted and compressed whole, by the command line and the server', () => withServer(async (server) => {
  // In a schema each byte of é is a stray piece of its own; the writers keep the pieces
  // together as they stood, so the results are text.
  const text = '{é,e-mail}:(1,2)';
  await openDocument(server, text);
  assert.equal(execFileSync(binary, ['--compress'], { input: Buffer.from(text, 'utf8') }).toString('utf8'), text);
  assert.equal(await server.request('workspace/executeCommand', { command: 'kelv.compress', arguments: [uri] }), text);
  const [edit] = await server.request('textDocument/formatting', { textDocument: { uri } });
  assert.equal(edit.newText, '{\n    é,\n    e-mail\n}:\n(\n    1,\n    2\n)\n');
  // Texts that are only shown, such as the hover of one byte of é, carry a replacement character.
  const hover = await server.request('textDocument/hover', at(0, 1));
  assert.deepEqual(hover, markdown('`object | $`\n\n**Field** `\ufffd`'));
}));

test('cursor information gives the path, type and span of the value at a position', () => withServer(async (server) => {
  await openDocument(server, '{a@int}:(5)\n\n');
  assert.deepEqual(await server.request('kelv/cursorInfo', at(0, 10)),
    { path: '$.a', type: 'int', line: 0, character: 9, endLine: 0, endCharacter: 10 });
  assert.equal(await server.request('kelv/cursorInfo', at(1, 0)), null);
  await openDocument(server, '[{name,tags@[str]}]:\n(Ann,[x,y])\n(Bo,[z])');
  assert.deepEqual(await server.request('kelv/cursorInfo', at(2, 5)),
    { path: '$[1].tags[0]', type: 'str', line: 2, character: 5, endLine: 2, endCharacter: 6 });
  // A value past the header's fields: no path for the status bar; the value the array
  // under `@str` is, inside it.
  await openDocument(server, '{name,tags@str}:(Bob,[red,green],extra)');
  assert.equal(await server.request('kelv/cursorInfo', at(0, 34)), null);
  assert.deepEqual(await server.request('kelv/cursorInfo', at(0, 28)),
    { path: '$.tags', type: 'str', line: 0, character: 21, endLine: 0, endCharacter: 31 });
  await openDocument(server, '[{name,tags@[str]}]:\n(Ann,[x,y])\n(Bo,[z])');
  // The comma right behind x still touches x.
  assert.deepEqual(await server.request('kelv/cursorInfo', at(1, 7)),
    { path: '$[0].tags[0]', type: 'str', line: 1, character: 6, endLine: 1, endCharacter: 7 });
}));

test('no position, document or params brings the server down', () => withServer(async (server) => {
  const deep = 1_000_000;
  const small = [
    '',
    '/* only a comment */\n\n',
    '{a@,b@[{c}:(1,(2,[3',
    '"unterminated\n(1,2',
    '{é\u0000\t}:(\\',
  ];
  const nested = [
    '('.repeat(deep) + '1' + ')'.repeat(deep),
    '['.repeat(deep) + ']'.repeat(deep),
    '{a@' + '['.repeat(deep) + 'int' + ']'.repeat(deep) + '}:(' + '[1],'.repeat(1000) + ')',
    '{' + 'a@{'.repeat(deep / 4) + 'b' + '}'.repeat(deep / 4 + 1) + ':(' + '('.repeat(deep / 4) + ')'.repeat(deep / 4),
  ];
  const positions = [
    { line: 0, character: 0 },
    { line: 0, character: 400 },
    { line: 0, character: deep },
    { line: 3, character: 0 },
    { line: 4294967295, character: 4294967295 },
    { line: 0, character: 4294967296 + 2 },
    { line: -1, character: -1 },
    { line: 1.5, character: '2' },
    { line: null },
    {},
  ];
  const odd = [undefined, null, 7, 'text', [], [uri], { textDocument: uri }, { textDocument: { uri: 7 } },
    { textDocument: { uri }, position: 'here' }, { textDocument: { uri }, position: [0, 1] }];
  const methods = ['textDocument/hover', 'textDocument/completion', 'kelv/cursorInfo'];
  const requestAll = async (text, positionsToTry, paramsToTry) => {
    server.change(uri, text);
    await server.nextDiagnostics(uri);
    const answers = [];
    for (const method of methods) {
      for (const position of positionsToTry) answers.push(server.request(method, { textDocument: { uri }, position }));
      for (const params of paramsToTry) answers.push(server.request(method, params));
    }
    answers.push(server.request('textDocument/formatting', { textDocument: { uri } }));
    for (const command of ['kelv.compress', 'kelv.toJSON']) {
      answers.push(server.request('workspace/executeCommand', { command, arguments: [uri] }));
    }
    answers.push(server.request('workspace/executeCommand', { command: 'kelv.fromJSON', arguments: [text] }));
    await Promise.all(answers);
  };
  for (const text of small) await requestAll(text, positions, odd);
  // Each request parses the whole text afresh: a few positions suffice for the deep ones.
  for (const text of nested) await requestAll(text, [positions[0], positions[2], positions[4]], []);
  // Still serving.
  server.change(uri, '{a}:(1)');
  await server.nextDiagnostics(uri);
  assert.deepEqual(await server.request('kelv/cursorInfo', at(0, 5)),
    { path: '$.a', type: 'int', line: 0, character: 5, endLine: 0, endCharacter: 6 });
}));
