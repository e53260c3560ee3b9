// lsp-kelv in a web worker, for the extension in the browser: the kelv package's worker
// adapter (kelv/worker), which hands each JSON-RPC message the client posts to the module's
// server and posts back the messages it writes. The module's bytes come first, from the
// extension (a worker started from a script it fetched has no location of its own to fetch
// them from); the adapter listens at once and holds the client's first messages until the
// module has compiled.
import { serveWorker, WorkerScope } from 'kelv/worker';

declare const self: DedicatedWorkerGlobalScope;

let receiveModule: (bytes: ArrayBuffer) => void = () => undefined;
const module = new Promise<ArrayBuffer>((resolve) => (receiveModule = resolve));

// The worker as the adapter sees it: every message but the module's bytes. A failure of the
// server (its memory exhausted) is thrown out of the adapter and fails the worker: the
// extension then starts another.
const scope: WorkerScope = {
  addEventListener(_type, listen) {
    self.onmessage = (event: MessageEvent) => {
      if (event.data instanceof ArrayBuffer) receiveModule(event.data);
      else listen({ data: event.data });
    };
  },
  postMessage: (message) => self.postMessage(message),
  close: () => self.close(),
};

// A module that does not compile fails the worker as an uncaught error would, so that the
// extension's start does not wait for an answer that never comes.
serveWorker(scope, { source: module, onLog: (line) => console.log(`lsp-kelv: ${line}`) }).catch((error) =>
  self.reportError(error),
);
