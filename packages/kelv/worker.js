// The language server in a web worker, for an editor's client on the page (for instance
// vscode-languageclient's browser client, whose BrowserMessageReader and BrowserMessageWriter
// post each message as an object). In the worker's script:
//
//   import { serveWorker } from 'kelv/worker';
//   serveWorker(self);
//
// Messages that arrive together are handed over as the standard-streams server reads them
// from a full input: each with the next one waiting, so that diagnostics after a run of
// changes to one document go out once, after the last.
// The browser entry, whose default loader fetches the module from beside this file.
import { createServer, init } from './index.js';

// `scope` is the worker's global scope (or a port): anything with addEventListener('message')
// and postMessage. `source` is passed to init(); by default the module is fetched from beside
// this file. Resolves once the server is ready; the worker closes when the server ends.
export async function serveWorker(scope, { source, onLog } = {}) {
  // Listening at once: the client's first messages may come while the module compiles.
  const queue = [];
  let server = null;
  let draining = false;

  const drain = () => {
    draining = false;
    while (queue.length > 0 && !server.ended) {
      const message = queue.shift();
      for (const body of server.send(message, { moreWaiting: queue.length > 0 })) scope.postMessage(JSON.parse(body));
    }
    queue.length = 0;
    if (server.ended) scope.close?.();
  };
  const schedule = () => {
    // Whatever else has arrived by the next turn is handed over in the same run.
    if (draining || server === null) return;
    draining = true;
    setTimeout(drain, 0);
  };

  scope.addEventListener('message', (event) => {
    queue.push(event.data);
    schedule();
  });
  await init(source);
  server = createServer({ onLog });
  schedule();
  return server;
}
