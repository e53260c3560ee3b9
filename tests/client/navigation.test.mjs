// Navigation as an editor uses it: go to field, column highlights and references, outline,
// folding, smart selection, rename and quick fixes. The providers are announced only to a
// client that declares them; a client that declares nothing sees the server as before.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { withServer } from './client.mjs';

const uri = 'file:///work/navigation.kelv';
const at = (line, character) => ({ textDocument: { uri }, position: { line, character } });
const range = (line, character, endLine, endCharacter) =>
  ({ start: { line, character }, end: { line: endLine, character: endCharacter } });
const location = (...bounds) => ({ uri, range: range(...bounds) });

const declaresEverything = {
  workspace: { executeCommand: {} },
  textDocument: {
    completion: { completionItem: { snippetSupport: true } },
    inlayHint: {},
    semanticTokens: { requests: { range: true }, multilineTokenSupport: true },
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

// A fresh server declaring `capabilities`, by default every navigation capability.
const withNavigation = (body, capabilities = declaresEverything) => withServer(body, { capabilities });

async function show(server, text) {
  const published = server.nextDiagnostics(uri);
  if (server.versions.has(uri)) server.change(uri, text);
  else server.open(uri, text);
  return (await published).diagnostics;
}

const navigationMethods = ['textDocument/definition', 'textDocument/documentHighlight', 'textDocument/references',
  'textDocument/documentSymbol', 'textDocument/foldingRange', 'textDocument/selectionRange', 'textDocument/rename',
  'textDocument/codeAction'];

// The providers of a client that declares nothing.
const undeclared = {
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
};

test('a client that declares nothing is offered no navigation and gets null for it', () => withNavigation(async (server) => {
  assert.deepEqual(server.initializeResult.capabilities, undeclared);
  await show(server, '{a,b}:(1,2,3)');
  for (const method of navigationMethods) {
    const params = { ...at(0, 1), positions: [{ line: 0, character: 1 }], newName: 'x', range: range(0, 0, 0, 9),
      context: { diagnostics: [], includeDeclaration: true } };
    assert.equal(await server.request(method, params), null, method);
  }
}, {}));

test('a client that declares everything is offered every provider', () => withNavigation(async (server) => {
  const { capabilities } = server.initializeResult;
  const navigation = Object.keys(capabilities).filter((key) => !Object.keys(undeclared).includes(key));
  assert.deepEqual(navigation, ['executeCommandProvider', 'definitionProvider', 'referencesProvider',
    'documentHighlightProvider', 'documentSymbolProvider', 'foldingRangeProvider', 'selectionRangeProvider',
    'renameProvider', 'codeActionProvider']);
  for (const provider of navigation.slice(1, -1)) assert.equal(capabilities[provider], true, provider);
  assert.deepEqual(capabilities.codeActionProvider, { codeActionKinds: ['quickfix'] });
}));

test('definition leads from a value to the field it fills', () => withNavigation(async (server) => {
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

test('document highlight shows the field and its column near the cursor', () => withNavigation(async (server) => {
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

test('references list every value of the column', () => withNavigation(async (server) => {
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

test('folding ranges cover multi-line brackets and comments', () => withNavigation(async (server) => {
  const fold = (startLine, endLine) => ({ startLine, endLine });
  const comment = (startLine, endLine) => ({ startLine, endLine, kind: 'comment' });
  const cases = [
    // A closer on a line of its own stays in view; one behind the last value is folded with it.
    ['{\n  a,\n  b@{\n    c\n  }\n}:\n(\n  1,\n  (2)\n)\n/* a\n   b */', [fold(0, 4), fold(2, 3), fold(6, 8), comment(10, 11)]],
    ['[{a}]:\n(1,\n 2)\n(3)', [fold(1, 2)]],
    ['[\n1,\n[2,\n3]]', [fold(0, 3), fold(2, 3)]],
    // Closers behind closers still stand on a line of their own; brackets on the same lines fold once.
    ['[{\n  a,\n  b\n}]:\n(\n  (\n    1\n  ))', [fold(0, 2), fold(4, 6), fold(5, 6)]],
    ['(1,\n2', [fold(0, 1)]],  // unclosed: to its last value
    ['{a}:(1) /* one line */', []],
    ['', []],
  ];
  for (const [text, expected] of cases) {
    await show(server, text);
    assert.deepEqual(await server.request('textDocument/foldingRange', { textDocument: { uri } }), expected, text);
  }
}));

test('folding ranges keep to the client\'s limit', () => withNavigation(async (server) => {
  await show(server, '(\n1)\n(\n2)\n(\n3)');
  assert.deepEqual(await server.request('textDocument/foldingRange', { textDocument: { uri } }),
    [{ startLine: 0, endLine: 1 }, { startLine: 2, endLine: 3 }]);
}, { textDocument: { foldingRange: { rangeLimit: 2 } } }));

// A selection range chain as a list of ranges, innermost first.
function chain(selection) {
  const ranges = [];
  for (let at = selection; at; at = at.parent) ranges.push(at.range);
  return ranges;
}

test('selection ranges grow from the token through the tree to the whole text', () => withNavigation(async (server) => {
  const text = '{name,age@int,address@{city}}:\n(Ann,30,(Oslo))';
  const whole = range(0, 0, 1, 15);
  const cases = [
    [1, 6, [range(1, 5, 1, 7), range(1, 0, 1, 15), whole]],                        // a value, its tuple
    [1, 10, [range(1, 9, 1, 13), range(1, 8, 1, 14), range(1, 0, 1, 15), whole]],  // through the nested tuple
    [0, 7, [range(0, 6, 0, 9), range(0, 6, 0, 13), range(0, 0, 0, 29), whole]],    // name, field with type, schema
    [0, 24, [range(0, 23, 0, 27), range(0, 22, 0, 28), range(0, 14, 0, 28), range(0, 0, 0, 29), whole]],
    [0, 29, [range(0, 0, 0, 29), whole]],                                         // behind the schema's closer
    [0, 30, [whole]],                                                             // behind the colon: no node
  ];
  await show(server, text);
  for (const [line, character, expected] of cases) {
    const [selection] = await server.request('textDocument/selectionRange',
      { textDocument: { uri }, positions: [{ line, character }] });
    assert.deepEqual(chain(selection), expected, `${line}:${character}`);
  }
  const both = await server.request('textDocument/selectionRange',
    { textDocument: { uri }, positions: [{ line: 1, character: 6 }, { line: 0, character: 7 }] });
  assert.deepEqual(both.map((selection) => chain(selection).length), [3, 4]);
}));

// Applies one text edit given in byte columns to `text`.
function applyEdit(text, { range: { start, end }, newText }) {
  const bytes = Buffer.from(text, 'utf8');
  const offset = ({ line, character }) => {
    let at = 0;
    for (let l = 0; l < line; l++) at = bytes.indexOf(10, at) + 1;
    return at + character;
  };
  return Buffer.concat([bytes.subarray(0, offset(start)), Buffer.from(newText, 'utf8'), bytes.subarray(offset(end))])
    .toString('utf8');
}

test('rename changes a field name in the header alone, and refuses names the check would flag', () => withNavigation(async (server) => {
  const text = '[{name,age@int}]:\n(Ann,30)\n(Bo,4)';
  await show(server, text);
  const rename = (line, character, newName) =>
    server.request('textDocument/rename', { ...at(line, character), newName });
  const edit = await rename(0, 8, 'years');
  assert.deepEqual(edit, { changes: { [uri]: [{ range: range(0, 7, 0, 10), newText: 'years' }] } });
  const renamed = applyEdit(text, edit.changes[uri][0]);
  assert.equal(renamed, '[{name,years@int}]:\n(Ann,30)\n(Bo,4)');
  assert.deepEqual(await show(server, renamed), []);
  for (const bad of ['first-name', 'int', '', 'a b', '"quoted"', 'é']) {
    await assert.rejects(rename(0, 3, bad), (error) => {
      assert.equal(error.code, -32803);
      assert.match(error.message, /^Cannot rename to '.*': a field name is made of ASCII letters, digits and '_'/);
      return true;
    }, bad);
  }
  assert.equal(await rename(1, 2, 'x'), null);  // a value, not a field name
  assert.equal(await rename(0, 0, 'x'), null);
}));

// Shows `text`, applies the quick fix `title` offered for its diagnostics, checks the text it
// makes and that the diagnostic it names (one the client was sent) is gone; gives that diagnostic.
async function mend(server, text, title, fixed) {
  const diagnostics = await show(server, text);
  const actions = await server.request('textDocument/codeAction',
    { textDocument: { uri }, range: range(0, 0, 9, 0), context: { diagnostics } });
  const action = actions.find((offered) => offered.title === title);
  assert.ok(action, `${text}: ${actions.map((offered) => offered.title)}`);
  assert.equal(action.kind, 'quickfix');
  const [mended] = action.diagnostics;
  assert.ok(diagnostics.some((diagnostic) => JSON.stringify(diagnostic) === JSON.stringify(mended)), text);
  const after = applyEdit(text, action.edit.changes[uri][0]);
  assert.equal(after, fixed, text);
  const left = await show(server, after);
  const same = (diagnostic) => JSON.stringify(diagnostic.range) === JSON.stringify(mended.range) &&
    (mended.code ? diagnostic.code === mended.code : diagnostic.message === mended.message);
  assert.ok(!left.some(same), `${text} still shows ${mended.message}`);
  return mended;
}

test('quick fixes mend the schema checks they are offered for', () => withNavigation(async (server) => {
  const cases = [
    ['{a,b,c}:(1)', 'Add 2 empty values', '{a,b,c}:(1,,,)'],
    ['{a,b,c}:(1,)', 'Add 2 empty values', '{a,b,c}:(1,,,)'],
    ['{a,b,c}:(1,,)', 'Add 1 empty value', '{a,b,c}:(1,,,)'],
    ['{a,b}:()', 'Add 2 empty values', '{a,b}:(,,)'],
    ['{a,b}:((x) /* c */\n)', 'Add 1 empty value', '{a,b}:((x),, /* c */\n)'],
    ['{a}:(1,2,3)', 'Remove the extra values', '{a}:(1)'],
    ['{a}:(1,\n (2,3),\n)', 'Remove the extra values', '{a}:(1,\n)'],
    ['{}:(1,2)', 'Remove the extra values', '{}:()'],
    ['[{a}]:(1),(2,3)', 'Remove the extra values', '[{a}]:(1),(2)'],
    ['{first-name}:(x)', "Rename the field to 'first_name'", '{first_name}:(x)'],
    ['{a,b@{c.d}}:(1,(2))', "Rename the field to 'c_d'", '{a,b@{c_d}}:(1,(2))'],
    ['{a:int}:(1)', "Rename the field to 'a_int'", '{a_int}:(1)'],
  ];
  for (const [text, title, fixed] of cases) await mend(server, text, title, fixed);
}));

// A client that also takes the checks' warnings and says what its hover shows.
const declaresChecks = {
  ...declaresEverything,
  textDocument: { ...declaresEverything.textDocument, publishDiagnostics: {}, hover: {} },
};

test('quick fixes mend values that break their types, found from the checks\' findings', () => withNavigation(async (server) => {
  const cases = [
    ['{zip@str}:(8001)', 'Quote the value', '{zip@str}:("8001")', 'value-type'],
    ['{ok@str}:(true ),(x)', 'Quote the value', '{ok@str}:("true" ),(x)', 'value-type'],
    ['{age@int}:\n(1)\n(2.5)\n()', "Change the type of 'age' to float", '{age@float}:\n(1)\n(2.5)\n()', 'value-type'],
    ['{t@[int]}:([1,2.5])', "Change the element type of 't' to float", '{t@[float]}:([1,2.5])', 'value-type'],
    ['{zip@str}:(8001),(42)', "Change the type of 'zip' to int", '{zip@int}:(8001),(42)', 'value-type'],
    ['{a@{x,y}}:((1))', 'Add 1 empty value', '{a@{x,y}}:((1,,))', 'nested-count'],
    ['{a@[{x}]}:([(1,2)])', 'Remove the extra values', '{a@[{x}]}:([(1)])', 'nested-count'],
    ['{a,b@{c,d}}:(1,((1),2,3))', 'Remove the extra values', '{a,b@{c,d}}:(1,((1),2))', 'nested-count'],
  ];
  for (const [text, title, fixed, code] of cases) {
    const mended = await mend(server, text, title, fixed);
    assert.equal(mended.code, code, text);
    assert.equal(mended.severity, 2, text);
  }
  // A column of numbers and words (0042 is no JSON number) holds no one type: only the quote is offered.
  const diagnostics = await show(server, '{zip@str}:(8001),(0042)');
  const actions = await server.request('textDocument/codeAction',
    { textDocument: { uri }, range: range(0, 0, 0, 16), context: { diagnostics } });
  assert.deepEqual(actions.map((action) => action.title), ['Quote the value']);
}, declaresChecks));

test('hover on a value that breaks its type says what the type expects', () => withNavigation(async (server) => {
  await show(server, '{name,age@int,tags@[bool]}:\n(Alice,thirty,[true,1])\n(Bob,30,[])');
  const breach = async (line, character) => (await server.request('textDocument/hover', at(line, character))).contents.value;
  assert.match(await breach(1, 9), /\n\n\*\*String\*\* `thirty`\n\n\*\*Type mismatch\*\* \u2014 field 'age' expects int, found 'thirty'$/);
  assert.match(await breach(1, 20), /\n\n\*\*Number\*\* `1`\n\n\*\*Type mismatch\*\* \u2014 element of 'tags' expects bool, found '1'$/);
  assert.equal(await breach(2, 5), '`int | $[1].age`\n\n**Number** `30`');
}, declaresChecks));

test('a client that takes no warnings gets no fixes for them, nor their hover', () => withNavigation(async (server) => {
  const diagnostics = await show(server, '{zip@str,n@{x}}:(8001,(1,2))');
  assert.deepEqual(diagnostics, []);
  const actions = await server.request('textDocument/codeAction',
    { textDocument: { uri }, range: range(0, 0, 9, 0), context: { diagnostics } });
  assert.deepEqual(actions, []);
  const hover = await server.request('textDocument/hover', at(0, 18));
  assert.equal(hover.contents.value, '`str | $.zip`\n\n**Number** `8001`');
}));

// A name read in pieces is quoted as it stands or renamed; the fix names the diagnostic the
// client was sent: the one for the whole name when it declares its diagnostics, else the
// first piece's. No count fix is offered while the header holds such a name.
test('a field name read in pieces is quoted or renamed, and its rows get no count fix', async () => {
  const declaresDiagnostics = {
    ...declaresEverything,
    textDocument: { ...declaresEverything.textDocument, publishDiagnostics: { relatedInformation: true } },
  };
  const cases = [
    ['{e-mail}:(x)', 'Quote the field name as "e-mail"', '{"e-mail"}:(x)', '{"e-mail": "x"}'],
    ['{e-mail}:(x)', "Rename the field to 'e_mail'", '{e_mail}:(x)', '{"e_mail": "x"}'],
    ['{名前,age}:(Bob,3)', 'Quote the field name as "名前"', '{"名前",age}:(Bob,3)', '{"名前": "Bob", "age": 3}'],
    ['{名前@int,age}:(3,4,5)', 'Quote the field name as "名前"', '{"名前"@int,age}:(3,4,5)', null],
    ['[{id,a\\b}]:(1,2)', 'Quote the field name as "a\\\\b"', '[{id,"a\\\\b"}]:(1,2)', '[{"id": 1, "a\\\\b": 2}]'],
    ['{x@{first-name}}:((1))', 'Quote the field name as "first-name"', '{x@{"first-name"}}:((1))', '{"x": {"first-name": 1}}'],
  ];
  for (const capabilities of [declaresDiagnostics, declaresEverything]) {
    const whole = capabilities === declaresDiagnostics;
    await withNavigation(async (server) => {
      for (const [text, title, fixed, json] of cases) {
        const diagnostics = await show(server, text);
        const actions = await server.request('textDocument/codeAction',
          { textDocument: { uri }, range: range(0, 0, 9, 0), context: { diagnostics } });
        const titles = actions.map((offered) => offered.title);
        assert.ok(titles.every((offered) => !offered.startsWith('Add ') && !offered.startsWith('Remove ')), `${text}: ${titles}`);
        const action = actions.find((offered) => offered.title === title);
        assert.ok(action, `${text}: ${titles}`);
        const [mended] = action.diagnostics;
        assert.ok(whole ? mended.message.startsWith('field name ') : mended.message.startsWith('invalid character '), text);
        const after = applyEdit(text, action.edit.changes[uri][0]);
        assert.equal(after, fixed, text);
        const left = await show(server, after);
        assert.ok(left.every((diagnostic) => !diagnostic.message.includes('field name')), `${text}: ${JSON.stringify(left)}`);
        if (json !== null) {
          assert.equal(await server.request('workspace/executeCommand', { command: 'kelv.toJSON', arguments: [uri] }), json);
        }
      }
      // The cursor anywhere in the name brings its fixes, past the piece its diagnostic marks.
      const diagnostics = await show(server, '{e-mail}:(x)');
      const inName = await server.request('textDocument/codeAction',
        { textDocument: { uri }, range: range(0, 5, 0, 5), context: { diagnostics } });
      assert.deepEqual(inName.map((offered) => offered.title), ['Quote the field name as "e-mail"', "Rename the field to 'e_mail'"]);
      assert.equal(inName[0].diagnostics.length, 1);
    }, capabilities);
  }
});

// A rename replaces ASCII punctuation by '_' and keeps a letter or digit; a name with a
// character beyond ASCII, or one that would be all underscores, is only quoted.
// Navigation links a value to a field name read in pieces as to the one field it was
// written as: the whole name, and the values after it to the fields after it.
test('navigation takes a field name read in pieces as one field', () => withNavigation(async (server) => {
  await show(server, '{名前,age@int}:(太郎,30)\n(花子,31)');  // byte columns: 名前 is 0:1-0:7
  const name = range(0, 1, 0, 7);
  assert.deepEqual((await server.request('textDocument/definition', at(0, 20))).range, name);
  assert.deepEqual((await server.request('textDocument/definition', at(0, 26))).range, range(0, 8, 0, 11));
  const references = await server.request('textDocument/references', { ...at(0, 4), context: { includeDeclaration: true } });
  assert.deepEqual(references.map((reference) => reference.range), [name, range(0, 18, 0, 24), range(1, 1, 1, 7)]);
  const [schema] = await server.request('textDocument/documentSymbol', { textDocument: { uri } });
  assert.deepEqual(schema.children.map((field) => [field.name, field.detail, field.selectionRange]),
    [['名前', undefined, name], ['age', 'int', range(0, 8, 0, 11)]]);
}, { ...declaresEverything, general: { positionEncodings: ['utf-8'] } }));

test('a field name is renamed only where the new name stays readable, and is always quotable', async () => {
  const declaresDiagnostics = {
    ...declaresEverything,
    textDocument: { ...declaresEverything.textDocument, publishDiagnostics: {} },
  };
  const cases = [
    ['{名前,age@int}:(太郎,30)', ['Quote the field name as "名前"']],
    ['{naïve}:(1)', ['Quote the field name as "naïve"']],
    ['{a名}:(1)', ['Quote the field name as "a名"']],
    ['{-}:(1)', ['Quote the field name as "-"']],
    ['{e-mail}:(x)', ['Quote the field name as "e-mail"', "Rename the field to 'e_mail'"]],
    ['{1.5}:(x)', ['Quote the field name as "1.5"', "Rename the field to '1_5'"]],
  ];
  for (const capabilities of [declaresDiagnostics, declaresEverything]) {
    await withNavigation(async (server) => {
      for (const [text, titles] of cases) {
        const diagnostics = await show(server, text);
        const actions = await server.request('textDocument/codeAction',
          { textDocument: { uri }, range: range(0, 1, 0, 1), context: { diagnostics } });
        assert.deepEqual(actions.map((offered) => offered.title), titles, text);
      }
    }, capabilities);
  }
});

test('quick fixes are offered only for the failures in the range, and only when quick fixes are wanted', () => withNavigation(async (server) => {
  const text = '{a,b}:\n(1)\n(1,2)\n(1,2,3)';
  const diagnostics = await show(server, text);
  const titles = async (start, end, only) => (await server.request('textDocument/codeAction',
    { textDocument: { uri }, range: range(start, 0, end, 0), context: { diagnostics, ...(only && { only }) } }))
    .map((action) => action.title);
  assert.deepEqual(await titles(0, 9), ['Add 1 empty value', 'Remove the extra values']);
  assert.deepEqual(await titles(3, 3), ['Remove the extra values']);
  assert.deepEqual(await titles(2, 2), []);
  assert.deepEqual(await titles(0, 9, ['refactor']), []);
  assert.deepEqual(await titles(0, 9, ['quickfix']), ['Add 1 empty value', 'Remove the extra values']);
  // Without the client's diagnostics the fix still comes, naming none.
  const [bare] = await server.request('textDocument/codeAction', { textDocument: { uri }, range: range(1, 0, 1, 0) });
  assert.equal(bare.diagnostics, undefined);
}));

// A symbol tree as nested [name, detail, kind, children] lists.
const outline = (symbols) => symbols.map(({ name, detail, kind, children }) =>
  (children ? [name, detail, kind, outline(children)] : [name, detail, kind]));

test('document symbols show the header\'s fields and the data entries', () => withNavigation(async (server) => {
  const cases = [
    ['{name,age@int}:(Ann,30)', [
      ['schema', 'object', 23, [['name', undefined, 8], ['age', 'int', 8]]],
      ['Ann', '[0]', 19],
    ]],
    ['[{name,address@{city},tags@[{t}]}]:\n(Ann,(Oslo),[(a),(b)])\n(Bo,(Rome),[])', [
      ['schema', 'array<object>', 23, [['name', undefined, 8], ['address', 'object', 8, [['city', undefined, 8]]],
        ['tags', 'array<object>', 8, [['t', undefined, 8]]]]],
      ['Ann', '[0]', 19, [['Oslo', 'address', 19], ['tags', undefined, 18, [['a', '[0]', 19], ['b', '[1]', 19]]]]],
      ['Bo', '[1]', 19, [['Rome', 'address', 19], ['tags', undefined, 18]]],
    ]],
    ['[1,(2,x),[]]\ntrue', [['[0]', undefined, 18, [['2', '[1]', 19], ['[2]', undefined, 18]]], ['true', '[1]', 17]]],
    ['{a}:((,1))', [['schema', 'object', 23, [['a', undefined, 8]]], ['(...)', '[0]', 19, [['(empty)', 'a', 19]]]]],
    ['', []],
  ];
  for (const [text, expected] of cases) {
    await show(server, text);
    assert.deepEqual(outline(await server.request('textDocument/documentSymbol', { textDocument: { uri } })), expected, text);
  }
  // Ranges run to the closing bracket; the selection is the opening token or the name.
  await show(server, '{a@{b}}:\n(1,\n (2)\n)');
  const [schema, tuple] = await server.request('textDocument/documentSymbol', { textDocument: { uri } });
  assert.deepEqual([schema.range, schema.selectionRange], [range(0, 0, 0, 7), range(0, 0, 0, 1)]);
  assert.deepEqual([schema.children[0].range, schema.children[0].selectionRange], [range(0, 1, 0, 6), range(0, 1, 0, 2)]);
  assert.deepEqual([tuple.range, tuple.selectionRange], [range(1, 0, 3, 1), range(1, 0, 1, 1)]);
  assert.deepEqual(tuple.children[0].range, range(2, 1, 2, 4));
}));

// The names of the symbols that hold a position, outermost first: what a breadcrumb shows.
function breadcrumb(symbols, line, character) {
  const holds = ({ range: { start, end } }) => (start.line < line || (start.line === line && start.character <= character)) &&
    (line < end.line || (line === end.line && character <= end.character));
  const names = [];
  for (let level = symbols; level;) {
    const holder = level.find(holds);
    if (!holder) break;
    names.push(holder.name);
    level = holder.children;
  }
  return names;
}

test('document symbols of a long text group its rows by tens, hundreds, thousands', () => withNavigation(async (server) => {
  const rows = Array.from({ length: 12345 }, (_, i) => `(${i},(x))`);
  await show(server, `[{n,o@{x}}]:\n${rows.join('\n')}\n`);
  const symbols = await server.request('textDocument/documentSymbol', { textDocument: { uri } });
  // The smallest groups hold a hundred rows: 124 of them, ten to a thousand, ten thousands to the top.
  assert.deepEqual(symbols.map((symbol) => symbol.name), ['schema', 'rows 1\u201310,000', 'rows 10,001\u201312,345']);
  const [, first, last] = symbols;
  assert.deepEqual(first.children.map((group) => group.children.length), Array(10).fill(10));
  assert.deepEqual(last.children.map((group) => group.name), ['rows 10,001\u201311,000', 'rows 11,001\u201312,000', 'rows 12,001\u201312,345']);
  const tail = last.children[2].children.at(-1);
  assert.deepEqual([tail.name, tail.kind, tail.detail, tail.children], ['rows 12,301\u201312,345', 18, undefined, undefined]);
  // From the first row's bracket to the last row's closer.
  assert.deepEqual([tail.range, tail.selectionRange], [range(12301, 0, 12345, 11), range(12301, 0, 12301, 1)]);
  // Anywhere in the text the breadcrumb names the rows around the cursor.
  assert.deepEqual(breadcrumb(symbols, 5500, 3), ['rows 1\u201310,000', 'rows 5,001\u20136,000', 'rows 5,401\u20135,500']);
  assert.deepEqual(breadcrumb(symbols, 12345, 0), ['rows 10,001\u201312,345', 'rows 12,001\u201312,345', 'rows 12,301\u201312,345']);
  assert.deepEqual(breadcrumb(symbols, 0, 3), ['schema', 'n']);
}));

test('document symbols list nested values only as deep as every entry can have them', () => withNavigation(async (server) => {
  const names = (symbols) => symbols.map(({ name, children }) => (children ? [name, names(children)] : name));
  const cases = [
    // 60 rows with 2 nested tuples each, holding 2 more: 180 symbols fit, 420 do not.
    [Array.from({ length: 60 }, (_, i) => `(${i},((a),(b)),((c),(d)))`), (i) => [`${i}`, ['(...)', '(...)']]],
    // 100 rows with 2 nested tuples: 300 symbols, so the rows alone.
    [Array.from({ length: 100 }, (_, i) => `(${i},(a),(b))`), (i) => `${i}`],
    // 251 rows are grouped: ten to a group, the last a group of one.
    [Array.from({ length: 251 }, (_, i) => `(${i})`), null],
  ];
  for (const [rows, entry] of cases) {
    await show(server, `[{n,o@{x},p@{y}}]:\n${rows.join('\n')}`);
    const [, ...data] = await server.request('textDocument/documentSymbol', { textDocument: { uri } });
    if (entry) {
      assert.deepEqual(names(data), rows.map((_, i) => entry(i)), rows[0]);
    } else {
      assert.deepEqual(data.map((group) => group.name), ['rows 1\u2013100', 'rows 101\u2013200', 'rows 201\u2013251']);
      assert.deepEqual(data[2].children.map((group) => group.name).slice(-2), ['rows 241\u2013250', 'row 251']);
    }
  }
  // 2,600 rows make 260 groups of 10 and 130 of 20, too many: 52 of 50, in 6 of 500.
  await show(server, `[{n}]:\n${Array.from({ length: 2600 }, (_, i) => `(${i})`).join('\n')}`);
  const [, ...fifties] = await server.request('textDocument/documentSymbol', { textDocument: { uri } });
  assert.deepEqual(fifties.map((group) => group.name), ['rows 1\u2013500', 'rows 501\u20131,000', 'rows 1,001\u20131,500',
    'rows 1,501\u20132,000', 'rows 2,001\u20132,500', 'rows 2,501\u20132,600']);
  assert.deepEqual(fifties[5].children.map((group) => group.name), ['rows 2,501\u20132,550', 'rows 2,551\u20132,600']);
  // Without a header the groups hold entries.
  await show(server, Array(300).fill('1').join('\n'));
  const groups = await server.request('textDocument/documentSymbol', { textDocument: { uri } });
  assert.deepEqual(groups.map((group) => group.name), ['entries 1\u2013100', 'entries 101\u2013200', 'entries 201\u2013300']);
}));

test('a client without hierarchical symbols gets a flat list', () => withNavigation(async (server) => {
  await show(server, '{a@{b}}:(1,(2))');
  assert.deepEqual(await server.request('textDocument/documentSymbol', { textDocument: { uri } }), [
    { name: 'schema', kind: 23, location: location(0, 0, 0, 7) },
    { name: 'a', kind: 8, location: location(0, 1, 0, 6), containerName: 'schema' },
    { name: 'b', kind: 8, location: location(0, 4, 0, 5), containerName: 'a' },
    { name: '1', kind: 19, location: location(0, 8, 0, 15) },
    { name: '2', kind: 19, location: location(0, 11, 0, 14), containerName: '1' },
  ]);
  // Groups of rows too, each named in the one that holds it.
  await show(server, `[{a}]:\n${Array.from({ length: 300 }, (_, i) => `(${i})`).join('\n')}`);
  const groups = (await server.request('textDocument/documentSymbol', { textDocument: { uri } })).slice(2, 4);
  assert.deepEqual(groups, [
    { name: 'rows 1\u2013100', kind: 18, location: location(1, 0, 100, 4) },
    { name: 'rows 1\u201310', kind: 18, location: location(1, 0, 10, 3), containerName: 'rows 1\u2013100' },
  ]);
}, { textDocument: { documentSymbol: {} } }));

// Non-ASCII text as a UTF-16 client and a UTF-8 client see it: é takes 2 bytes, € 3 and 😀 4,
// and one, one and two UTF-16 units. Columns are given by the text they point at, so one
// table serves both clients.
const wideLines = ['[{"naïve",price@{eur},tag}]:', '(é€,(😀1),😀x)', '(€😀é,(2))'];
const wideText = wideLines.join('\n');
// A flagged field name behind a quoted one.
const flaggedLines = ['{"é",naïve}:(😀,1)'];

function columnsFor(encoding, lines = wideLines) {
  const units = (text) => (encoding === 'utf-8' ? Buffer.byteLength(text) : text.length);
  // The column where the `nth` `needle` of `line` starts, or ends.
  const start = (line, needle, nth = 0) => {
    let at = -1;
    for (let i = 0; i <= nth; i++) at = lines[line].indexOf(needle, at + 1);
    assert.ok(at >= 0, needle);
    return units(lines[line].slice(0, at));
  };
  const over = (line, needle, nth) => range(line, start(line, needle, nth), line, start(line, needle, nth) + units(needle));
  const point = (line, needle, nth) => ({ line, character: start(line, needle, nth) });
  return { units, over, point };
}

// Applies a text edit whose columns count `encoding`'s units.
function applyEncodedEdit(text, edit, encoding) {
  if (encoding === 'utf-8') return applyEdit(text, edit);
  const lines = text.split('\n');
  const offset = ({ line, character }) => lines.slice(0, line).reduce((sum, l) => sum + l.length + 1, 0) + character;
  return text.slice(0, offset(edit.range.start)) + edit.newText + text.slice(offset(edit.range.end));
}

for (const encoding of ['utf-16', 'utf-8']) {
  const capabilities = { ...declaresEverything, general: { positionEncodings: [encoding] } };
  test(`navigation counts columns as a ${encoding} client does`, () => withNavigation(async (server) => {
    assert.equal(server.initializeResult.capabilities.positionEncoding, encoding);
    assert.equal(server.initializeResult.capabilities.definitionProvider, true);
    const { units, over, point } = columnsFor(encoding);
    await show(server, wideText);
    const request = (method, line, needle, extra = {}) =>
      server.request(method, { textDocument: { uri }, position: point(line, needle), ...extra });
    const cases = [
      ['textDocument/definition', 1, '😀x', { uri, range: over(0, 'tag') }],
      ['textDocument/definition', 1, '😀1', { uri, range: over(0, 'eur') }],
      ['textDocument/definition', 1, '(😀1)', { uri, range: over(0, '{eur}') }],
      ['textDocument/definition', 0, 'price', { uri, range: over(0, 'price') }],
      ['textDocument/documentHighlight', 0, 'tag', [{ range: over(0, 'tag'), kind: 3 }, { range: over(1, '😀x'), kind: 2 }]],
      ['textDocument/documentHighlight', 2, '2', [{ range: over(0, 'eur'), kind: 3 }, { range: over(1, '😀1'), kind: 2 },
        { range: over(2, '2'), kind: 2 }]],
      ['textDocument/references', 2, '€😀é', [{ uri, range: over(0, '"naïve"') }, { uri, range: over(1, 'é€') },
        { uri, range: over(2, '€😀é') }]],
      ['textDocument/rename', 0, 'price', { changes: { [uri]: [{ range: over(0, 'price'), newText: 'cost' }] } }],
    ];
    for (const [method, line, needle, expected] of cases) {
      const extra = { newName: 'cost', context: { includeDeclaration: true } };
      assert.deepEqual(await request(method, line, needle, extra), expected, `${method} at ${needle}`);
    }

    // Several positions on the same line, in any order, each with its chain out to the whole text.
    const whole = range(0, 0, 2, units(wideLines[2]));
    const [emoji, accent] = await server.request('textDocument/selectionRange',
      { textDocument: { uri }, positions: [point(1, '😀x'), point(1, 'é€')] });
    assert.deepEqual(chain(emoji), [over(1, '😀x'), over(1, wideLines[1]), whole]);
    assert.deepEqual(chain(accent), [over(1, 'é€'), over(1, wideLines[1]), whole]);

    const [schema, first] = await server.request('textDocument/documentSymbol', { textDocument: { uri } });
    assert.deepEqual(schema.children.map((field) => field.selectionRange),
      [over(0, '"naïve"'), over(0, 'price'), over(0, 'tag')]);
    assert.deepEqual([first.range, first.selectionRange, first.children[0].range],
      [over(1, wideLines[1]), over(1, '('), over(1, '(😀1)')]);

    // Each fix is found from the client's range and diagnostics and mends the text in its columns.
    const flagged = columnsFor(encoding, flaggedLines);
    const fixes = [
      [wideText, over(2, '(€'), 'Add 1 empty value', wideText.replace('(2))', '(2),,)')],
      [flaggedLines[0], flagged.over(0, 'naïve'), 'Quote the field name as "naïve"', '{"é","naïve"}:(😀,1)'],
    ];
    for (const [text, asked, title, fixed] of fixes) {
      const sent = await show(server, text);
      const actions = await server.request('textDocument/codeAction',
        { textDocument: { uri }, range: asked, context: { diagnostics: sent } });
      const action = actions.find((offered) => offered.title === title);
      assert.ok(action, `${title}: ${actions.map((offered) => offered.title)}`);
      assert.equal(action.diagnostics.length, 1, title);
      assert.ok(sent.some((diagnostic) => JSON.stringify(diagnostic) === JSON.stringify(action.diagnostics[0])), title);
      assert.equal(applyEncodedEdit(text, action.edit.changes[uri][0], encoding), fixed);
    }
  }, capabilities));
}

// The highlights of a column on one long line keep to 64 KiB either side of the cursor.
test('document highlight on one long line keeps near the cursor', () => withNavigation(async (server) => {
  const tuples = Array.from({ length: 100_000 }, (_, i) => `(${i % 10},x)`);  // 6 bytes each
  const text = `[{n,v}]:${tuples.join(',')}`;
  await show(server, text);
  const cursor = 8 + 50_000 * 6 + 1;  // the value of the 50,000th tuple
  const highlights = await server.request('textDocument/documentHighlight', at(0, cursor));
  assert.deepEqual(highlights[0], write(0, 2, 0, 3));
  const starts = highlights.slice(1).map((highlight) => highlight.range.start.character);
  assert.ok(starts.includes(cursor));
  assert.ok(starts.every((start) => Math.abs(start - cursor) <= 64 * 1024), 'a value beyond 64 KiB');
  assert.ok(starts.length >= 2 * Math.floor(64 * 1024 / 7) - 2 && starts.length <= 2 * Math.ceil(64 * 1024 / 6) + 1,
    `${starts.length} values`);
}));

// A client that counts bytes, and one that counts UTF-16 units, whose conversions meet the odd positions too.
const clientKinds = [['', declaresEverything],
  [' for a UTF-16 client', { ...declaresEverything, general: { positionEncodings: ['utf-16'] } }]];
for (const [kind, capabilities] of clientKinds) test(`no position, document or params brings navigation down${kind}`, () => withNavigation(async (server) => {
  const deep = 1_000_000;
  const small = ['', '/* only a comment */\n\n', '{a@,b@[{c}:(1,(2,[3', '"unterminated\n(1,2', '{é\u0000\t}:(\\',
    '{"😀",é€@{x}}:\n(\u00e9\xff😀,(€),(é)) /* ü\n😀 */ (',
    '{a-b,"q",c@[[{d}]]}:(1,(2),[[(3)]],4)\n(', '[{a:int}]:(1,2),(,,,)\n/* open'];
  const nested = [
    '('.repeat(deep) + '1' + ')'.repeat(deep),
    '['.repeat(deep) + ']'.repeat(deep),
    '{a@' + '['.repeat(deep) + 'int' + ']'.repeat(deep) + '}:(' + '[1],'.repeat(1000) + ')',
    '{' + 'a@{'.repeat(deep / 4) + 'b' + '}'.repeat(deep / 4 + 1) + ':(' + '('.repeat(deep / 4) + ')'.repeat(deep / 4),
    '{a,b}:\n' + '(\n'.repeat(deep / 2) + ')\n'.repeat(deep / 2),
  ];
  const positions = [{ line: 0, character: 0 }, { line: 0, character: 5 }, { line: 0, character: deep },
    { line: 3, character: 0 }, { line: 4294967295, character: 4294967295 }, { line: -1, character: 1.5 }, {}];
  const odd = [undefined, null, 7, 'text', [], { textDocument: uri }, { textDocument: { uri: 7 } },
    { textDocument: { uri }, position: 'here', positions: 'here', range: 7, context: 7, newName: 7 },
    { textDocument: { uri }, positions: [null, 7, {}], range: { start: 7 }, context: { diagnostics: 7, only: 7 } },
    { textDocument: { uri }, range: { start: { line: 9, character: 0 }, end: { line: 0, character: 0 } },
      context: { diagnostics: [7, { range: 7, message: 7 }], only: [7] } }];
  const byPosition = (position) => ({ textDocument: { uri }, position, positions: [position], newName: 'x',
    range: { start: position, end: position }, context: { includeDeclaration: true, diagnostics: [] } });
  const requestAll = async (text, positionsToTry, paramsToTry) => {
    await show(server, text);
    const answers = [];
    for (const method of navigationMethods) {
      for (const position of positionsToTry) answers.push(server.request(method, byPosition(position)).catch((e) => e.code));
      for (const params of paramsToTry) answers.push(server.request(method, params).catch((e) => e.code));
    }
    for (const answer of await Promise.all(answers)) assert.notEqual(answer, -32603);
  };
  for (const text of small) await requestAll(text, positions, odd);
  for (const text of nested) await requestAll(text, positions.slice(0, 4), []);
  await show(server, '{a}:(1)');
  assert.deepEqual(await server.request('textDocument/definition', at(0, 5)), location(0, 1, 0, 2));
}, capabilities));
