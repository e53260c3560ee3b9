// The language server in a web worker: see worker.js.
import type { KelvServer } from './index.js';

export interface WorkerScope {
  addEventListener(type: 'message', listener: (event: { data: unknown }) => void): void;
  postMessage(message: unknown): void;
  close?(): void;
}

/**
 * Answers every message the worker receives (a JSON-RPC message object, as
 * vscode-languageclient's browser transport posts it) with the messages the server writes,
 * posted as objects. `source` is passed to init() (by default the module beside the package's
 * files is fetched); `onLog` gets the server's report lines. The worker closes when the
 * server ends (after shutdown, or exit).
 */
export function serveWorker(
  scope: WorkerScope,
  options?: { source?: Parameters<typeof import('./index.js').init>[0]; onLog?: (line: string) => void },
): Promise<KelvServer>;
