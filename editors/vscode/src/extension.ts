// The Kelv extension: starts lsp-kelv as a language server for `.kelv` files and adds the
// conversion commands and the value-path status item. Folding, like every other language
// feature, comes from the server.
import * as vscode from 'vscode';
import { LanguageClient, LanguageClientOptions, ServerOptions } from 'vscode-languageclient/node';
import { registerCommands } from './commands';
import { CursorStatus } from './cursor_status';
import { locateServer } from './server_path';
import { screenColouring } from './screen_colouring';
import { visibleHints } from './visible_hints';

let client: LanguageClient | undefined;
let starting: Promise<LanguageClient | undefined> | undefined;
let output: vscode.OutputChannel;

async function showServerMissing(reason: string): Promise<void> {
  const open = 'Open Settings';
  const choice = await vscode.window.showErrorMessage(
    `Kelv: cannot start the language server: ${reason}. ` +
      'Install lsp-kelv or set [kelv.server.path](command:workbench.action.openSettings?%22kelv.server.path%22) to its location.',
    open,
  );
  if (choice === open) await vscode.commands.executeCommand('workbench.action.openSettings', 'kelv.server.path');
}

async function startClient(context: vscode.ExtensionContext): Promise<LanguageClient | undefined> {
  const configured = vscode.workspace.getConfiguration('kelv').get<string>('server.path', '');
  const location = locateServer(configured, context.extensionPath);
  if (!location.found) {
    void showServerMissing(location.reason);
    return undefined;
  }
  output.appendLine(`Starting ${location.command}`);
  const serverOptions: ServerOptions = { command: location.command, args: [] };
  const clientOptions: LanguageClientOptions = {
    documentSelector: [{ language: 'kelv' }],
    outputChannel: output,
    middleware: { ...visibleHints, ...screenColouring },
  };
  const started = new LanguageClient('kelv', 'Kelv', serverOptions, clientOptions);
  try {
    await started.start();
  } catch (error) {
    void vscode.window.showErrorMessage(`Kelv: the language server ${location.command} did not start: ${String(error)}`);
    return undefined;
  }
  return started;
}

// Every caller waits for the same start; a failed start is tried again on the next call.
function ensureClient(context: vscode.ExtensionContext): Promise<LanguageClient | undefined> {
  if (client !== undefined) return Promise.resolve(client);
  if (starting === undefined) {
    starting = startClient(context).then((started) => {
      client = started;
      starting = undefined;
      return started;
    });
  }
  return starting;
}

async function stopClient(): Promise<void> {
  const running = client;
  client = undefined;
  if (running === undefined) return;
  try {
    await running.stop();
  } catch (error) {
    // lsp-kelv ends once it has answered shutdown; a stop that then finds no process is no fault.
    output.appendLine(`Stopping the server: ${String(error)}`);
  }
}

export async function activate(context: vscode.ExtensionContext): Promise<void> {
  output = vscode.window.createOutputChannel('Kelv');
  context.subscriptions.push(
    output,
    ...registerCommands(() => ensureClient(context)),
    new CursorStatus(() => client),
    vscode.commands.registerCommand('kelv.restartServer', async () => {
      await stopClient();
      await ensureClient(context);
    }),
    vscode.workspace.onDidChangeConfiguration(async (event) => {
      if (!event.affectsConfiguration('kelv.server.path')) return;
      await stopClient();
      await ensureClient(context);
    }),
  );
  await ensureClient(context);
}

export function deactivate(): Promise<void> {
  return stopClient();
}
