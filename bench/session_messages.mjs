// The messages a benchmark session sends, as an editor would, shared by the sessions over the
// binary, the WebAssembly module and the browser worker; each brings its own send(message, key),
// which resolves once the answer under `key` ('id:N' or 'diagnostics:URI') has arrived.

export class SessionMessages {
  constructor() {
    this.nextId = 1;
    this.bytesIn = 0;   // framed bytes the server wrote, and was written, so far
    this.bytesOut = 0;
  }

  close(uri) {
    return this.send({ method: 'textDocument/didClose', params: { textDocument: { uri } } });
  }

  open(uri, text) {
    return this.send({ method: 'textDocument/didOpen', params: { textDocument: { uri, languageId: 'kelv', version: 1, text } } },
      `diagnostics:${uri}`);
  }

  change(uri, text, version) {
    return this.send({ method: 'textDocument/didChange', params: { textDocument: { uri, version }, contentChanges: [{ text }] } },
      `diagnostics:${uri}`);
  }

  // A didChange of content changes as given (ranged ones, for a client that declared
  // synchronization), until the diagnostics of the document arrive.
  edit(uri, contentChanges, version) {
    return this.send({ method: 'textDocument/didChange', params: { textDocument: { uri, version }, contentChanges } },
      `diagnostics:${uri}`);
  }

  request(method, params) {
    const id = this.nextId++;
    return this.send({ id, method, params }, `id:${id}`);
  }
}
