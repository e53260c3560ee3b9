// lsp-kelv in a web worker, for the extension in the browser: the kelv package's server (the
// WebAssembly module) fed each JSON-RPC message the client posts, and the body of each frame
// it writes posted back as a message. The first message is the module's bytes.
import { createServer, init, KelvServer } from 'kelv';

declare const self: DedicatedWorkerGlobalScope;

let server: KelvServer | undefined;
const waiting: unknown[] = [];
let scheduled = false;

self.onmessage = (event: MessageEvent) => {
  if (event.data instanceof ArrayBuffer) {
    void start(event.data);
    return;
  }
  waiting.push(event.data);
  schedule();
};

async function start(module: ArrayBuffer): Promise<void> {
  await init(module);
  server = createServer({ onLog: (line) => console.log(`lsp-kelv: ${line}`) });
  schedule();
}

function schedule(): void {
  if (scheduled || server === undefined) return;
  scheduled = true;
  setTimeout(drain, 0);
}

// The messages that have come meanwhile are handled together, each told whether another is
// waiting, as the standard-streams server sees what its input already holds: diagnostics
// after a change wait for a further change of the same document.
function drain(): void {
  scheduled = false;
  while (server !== undefined && waiting.length > 0) {
    const message = waiting.shift() as object;
    let bodies: string[];
    try {
      bodies = server.send(message, { moreWaiting: waiting.length > 0 });
    } catch (error) {
      // The instance is lost (its memory exhausted): the worker fails, and the extension
      // starts another, as a client does after a server process dies.
      server = undefined;
      throw error;
    }
    for (const body of bodies) self.postMessage(JSON.parse(body));
    if (server.ended) server = undefined;
  }
}
