// The Kelv client's life, the same wherever its server runs: the commands, the value-path
// status item and the starts and restarts of the client. The desktop entry (extension.ts)
// gives it a client over the lsp-kelv process, the browser entry one over a web worker.
import * as vscode from 'vscode';
import type { BaseLanguageClient, LanguageClientOptions } from 'vscode-languageclient';
import { registerCommands } from './commands';
import { CursorStatus } from './cursor_status';
import { screenColouring } from './screen_colouring';
import { visibleHints } from './visible_hints';

// Makes and starts a client, or says why it cannot and gives undefined.
export type StartClient = (options: LanguageClientOptions) => Promise<BaseLanguageClient | undefined>;

export class ClientSession {
  private client: BaseLanguageClient | undefined;
  private starting: Promise<BaseLanguageClient | undefined> | undefined;

  constructor(
    private readonly startClient: StartClient,
    readonly output: vscode.OutputChannel,
  ) {}

  get current(): BaseLanguageClient | undefined {
    return this.client;
  }

  // Every caller waits for the same start; a failed start is tried again on the next call.
  ensure(): Promise<BaseLanguageClient | undefined> {
    if (this.client !== undefined) return Promise.resolve(this.client);
    if (this.starting === undefined) {
      this.starting = this.startClient(this.clientOptions()).then((started) => {
        this.client = started;
        this.starting = undefined;
        return started;
      });
    }
    return this.starting;
  }

  async stop(): Promise<void> {
    const running = this.client;
    this.client = undefined;
    if (running === undefined) return;
    try {
      await running.stop();
    } catch (error) {
      // lsp-kelv ends once it has answered shutdown; a stop that then finds no process is no fault.
      this.output.appendLine(`Stopping the server: ${String(error)}`);
    }
  }

  async restart(): Promise<void> {
    await this.stop();
    await this.ensure();
  }

  private clientOptions(): LanguageClientOptions {
    return {
      documentSelector: [{ language: 'kelv' }],
      outputChannel: this.output,
      middleware: { ...visibleHints, ...screenColouring },
    };
  }
}

// Registers what both entries share and starts the client.
export async function activateSession(context: vscode.ExtensionContext, session: ClientSession): Promise<void> {
  context.subscriptions.push(
    session.output,
    ...registerCommands(() => session.ensure()),
    new CursorStatus(() => session.current),
    vscode.commands.registerCommand('kelv.restartServer', () => session.restart()),
  );
  await session.ensure();
}
