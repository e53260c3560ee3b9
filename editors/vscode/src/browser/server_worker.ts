// lsp-kelv in a web worker, for the extension in the browser: the kelv package's worker
// adapter (kelv/worker), which hands each JSON-RPC message the client posts to the module's
// server and posts back the messages it writes. The module's bytes come first, from the
// extension (a worker started from a script it fetched has no location of its own to fetch
// them from), and the client's first messages may come before the server is ready: they wait
// here until the adapter listens.
import { serveWorker, WorkerScope } from 'kelv/worker';

declare const self: DedicatedWorkerGlobalScope;

type Listener = (event: { data: unknown }) => void;

let listener: Listener | undefined;
const early: unknown[] = [];

self.onmessage = (event: MessageEvent) => {
  if (event.data instanceof ArrayBuffer) {
    // A module that does not compile fails the worker as an uncaught error would, so that
    // the extension's start does not wait for an answer that never comes.
    serveWorker(scope, { source: event.data, onLog: (line) => console.log(`lsp-kelv: ${line}`) }).catch((error) =>
      self.reportError(error),
    );
  } else if (listener !== undefined) {
    listener({ data: event.data });
  } else {
    early.push(event.data);
  }
};

// The worker as the adapter sees it. A failure of the server (its memory exhausted) is thrown
// out of the adapter and fails the worker: the extension then starts another.
const scope: WorkerScope = {
  addEventListener(_type, listen) {
    listener = listen;
    for (const data of early.splice(0)) listen({ data });
  },
  postMessage: (message) => self.postMessage(message),
  close: () => self.close(),
};
