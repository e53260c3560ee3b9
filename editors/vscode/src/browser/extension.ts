// The Kelv extension in the browser (VS Code for the Web, code-server's browser-side extension
// host), where no process can start: the desktop's client and commands over the same server,
// lsp-kelv's WebAssembly module, run in a web worker of the extension's own.
import * as vscode from 'vscode';
import { LanguageClient, LanguageClientOptions } from 'vscode-languageclient/browser';
import { activateSession, ClientSession } from '../client_session';

// A server that fails (its memory exhausted) is started again with the open documents, as a
// crashed process is by the desktop client; a few times within a while at most.
const maxRestarts = 4;
const restartWindowMs = 3 * 60 * 1000;

let session: ClientSession | undefined;

// The client ends its worker when it stops: nothing else would.
class WorkerClient extends LanguageClient {
  constructor(
    clientOptions: LanguageClientOptions,
    private readonly serverWorker: Worker,
  ) {
    super('kelv', 'Kelv', clientOptions, serverWorker);
  }

  override async stop(timeout?: number): Promise<void> {
    try {
      await super.stop(timeout);
    } finally {
      this.serverWorker.terminate();
    }
  }
}

// The extension's files are fetched: a worker cannot be started from an extension's own
// location (remote or cross-origin), only from a script the extension holds.
async function fetchResource(context: vscode.ExtensionContext, name: string): Promise<Response> {
  const uri = vscode.Uri.joinPath(context.extensionUri, 'dist', 'browser', name);
  const response = await fetch(uri.toString(true));
  if (!response.ok) throw new Error(`${name}: ${response.status} ${response.statusText}`);
  return response;
}

// The worker's first message is the module's bytes; every later one a JSON-RPC message.
async function startWorker(context: vscode.ExtensionContext): Promise<Worker> {
  const [script, module] = await Promise.all([
    fetchResource(context, 'server_worker.js').then((response) => response.blob()),
    fetchResource(context, 'kelv.wasm').then((response) => response.arrayBuffer()),
  ]);
  const url = URL.createObjectURL(new Blob([script], { type: 'text/javascript' }));
  const worker = new Worker(url, { name: 'lsp-kelv' });
  worker.postMessage(module, [module]);
  return worker;
}

function workerClient(context: vscode.ExtensionContext, output: vscode.OutputChannel, onFailure: () => void) {
  return async (clientOptions: LanguageClientOptions): Promise<LanguageClient | undefined> => {
    output.appendLine('Starting lsp-kelv (WebAssembly) in a web worker');
    let worker: Worker | undefined;
    let started: WorkerClient | undefined;
    try {
      const running = await startWorker(context);
      worker = running;
      // A worker that fails before the server has answered initialize ends the start; one
      // that fails later is started again.
      const failedToStart = new Promise<never>((_, reject) => {
        running.addEventListener('error', (event) => reject(new Error(event.message)), { once: true });
      });
      started = new WorkerClient(clientOptions, running);
      await Promise.race([started.start(), failedToStart]);
      running.addEventListener('error', (event) => {
        output.appendLine(`The language server failed: ${event.message}`);
        onFailure();
      });
      return started;
    } catch (error) {
      void started?.stop(500).catch(() => undefined);
      worker?.terminate();
      void vscode.window.showErrorMessage(`Kelv: the language server did not start in the browser: ${String(error)}`);
      return undefined;
    }
  };
}

export async function activate(context: vscode.ExtensionContext): Promise<void> {
  const output = vscode.window.createOutputChannel('Kelv');
  const failures: number[] = [];
  const restartAfterFailure = () => {
    const now = Date.now();
    failures.push(now);
    while (failures[0] < now - restartWindowMs) failures.shift();
    if (failures.length <= maxRestarts) {
      void session?.restart();
      return;
    }
    void session?.stop();
    void vscode.window.showErrorMessage(
      `Kelv: the language server failed ${failures.length} times in a row; run "Kelv: Restart Language Server" to start it again.`,
    );
  };
  session = new ClientSession(workerClient(context, output, restartAfterFailure), output);
  await activateSession(context, session);
}

export function deactivate(): Promise<void> | undefined {
  return session?.stop();
}
