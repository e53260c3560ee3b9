// What a client gets for what it declares. A client that declares nothing gets the answers
// every other test here pins; one that declares a capability gets the matching provider or
// form, and only that.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { startServer } from './client.mjs';

const uri = 'file:///work/negotiated.kelv';

// Runs `body` against a fresh server that was initialized declaring `capabilities`.
async function withClient(capabilities, body) {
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

async function openDocument(server, text) {
  const published = server.nextDiagnostics(uri);
  server.open(uri, text);
  return published;
}

test('a client declaring workspace commands is told their names', () => withClient(
  { workspace: { executeCommand: { dynamicRegistration: false } } },
  async (server) => {
    assert.deepEqual(server.initializeResult.capabilities.executeCommandProvider,
      { commands: ['kelv.compress', 'kelv.toJSON', 'kelv.fromJSON'] });
    await openDocument(server, '{a}:(1)');
    assert.equal(await server.request('workspace/executeCommand', { command: 'kelv.compress', arguments: [uri] }),
      '{a}:(1)');
  }));

test('a client declaring nothing is told of no command', () => withClient({}, async (server) => {
  assert.equal(server.initializeResult.capabilities.executeCommandProvider, undefined);
}));
