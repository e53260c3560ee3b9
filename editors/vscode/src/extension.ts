// The Kelv extension on the desktop: starts lsp-kelv as a language server for `.kelv` files
// and adds the conversion commands and the value-path status item. Folding, like every other
// language feature, comes from the server.
import * as vscode from 'vscode';
import { LanguageClient, LanguageClientOptions } from 'vscode-languageclient/node';
import { activateSession, ClientSession } from './client_session';
import { locateServer } from './server_path';

let session: ClientSession | undefined;

async function showServerMissing(reason: string): Promise<void> {
  const open = 'Open Settings';
  const choice = await vscode.window.showErrorMessage(
    `Kelv: cannot start the language server: ${reason}. ` +
      'Install lsp-kelv or set [kelv.server.path](command:workbench.action.openSettings?%22kelv.server.path%22) to its location.',
    open,
  );
  if (choice === open) await vscode.commands.executeCommand('workbench.action.openSettings', 'kelv.server.path');
}

function nativeClient(context: vscode.ExtensionContext, output: vscode.OutputChannel) {
  return async (clientOptions: LanguageClientOptions): Promise<LanguageClient | undefined> => {
    const configured = vscode.workspace.getConfiguration('kelv').get<string>('server.path', '');
    const location = locateServer(configured, context.extensionPath);
    if (!location.found) {
      void showServerMissing(location.reason);
      return undefined;
    }
    output.appendLine(`Starting ${location.command}`);
    const started = new LanguageClient('kelv', 'Kelv', { command: location.command, args: [] }, clientOptions);
    try {
      await started.start();
    } catch (error) {
      void vscode.window.showErrorMessage(`Kelv: the language server ${location.command} did not start: ${String(error)}`);
      return undefined;
    }
    return started;
  };
}

export async function activate(context: vscode.ExtensionContext): Promise<void> {
  const output = vscode.window.createOutputChannel('Kelv');
  session = new ClientSession(nativeClient(context, output), output);
  const current = session;
  context.subscriptions.push(
    vscode.workspace.onDidChangeConfiguration(async (event) => {
      if (event.affectsConfiguration('kelv.server.path')) await current.restart();
    }),
  );
  await activateSession(context, current);
}

export function deactivate(): Promise<void> | undefined {
  return session?.stop();
}
