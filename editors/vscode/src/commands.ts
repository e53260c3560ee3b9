// The palette and context-menu commands: each asks the server to run one of its conversions
// (`workspace/executeCommand`) and shows the text it returns.
import * as vscode from 'vscode';
import { BaseLanguageClient, ExecuteCommandRequest } from 'vscode-languageclient';

async function runServerCommand(
  client: BaseLanguageClient,
  command: string,
  argument: string,
): Promise<string | null> {
  const result = await client.sendRequest(ExecuteCommandRequest.type, { command, arguments: [argument] });
  return typeof result === 'string' ? result : null;
}

function activeEditorOf(languages: string[], what: string): vscode.TextEditor | undefined {
  const editor = vscode.window.activeTextEditor;
  if (editor !== undefined && languages.includes(editor.document.languageId)) return editor;
  void vscode.window.showWarningMessage(`Kelv: ${what}`);
  return undefined;
}

function wholeRange(document: vscode.TextDocument): vscode.Range {
  return new vscode.Range(new vscode.Position(0, 0), document.lineAt(document.lineCount - 1).range.end);
}

async function openBeside(language: string, content: string): Promise<void> {
  const document = await vscode.workspace.openTextDocument({ language, content });
  await vscode.window.showTextDocument(document, { viewColumn: vscode.ViewColumn.Beside, preview: false });
}

// A text the server converts may still have problems (rows that do not match their header):
// its JSON then has values padded with null or dropped, so the user is asked first.
async function convertDespiteProblems(document: vscode.TextDocument): Promise<boolean> {
  const count = vscode.languages.getDiagnostics(document.uri).length;
  if (count === 0) return true;
  const convert = 'Convert anyway';
  const choice = await vscode.window.showWarningMessage(
    `Kelv: the document has ${count} ${count === 1 ? 'problem' : 'problems'} (see the Problems panel).`,
    {
      modal: true,
      detail: 'Converted as it stands, rows that do not match their header have values padded with null or dropped.',
    },
    convert,
  );
  return choice === convert;
}

export function registerCommands(getClient: () => Promise<BaseLanguageClient | undefined>): vscode.Disposable[] {
  return [
    vscode.commands.registerCommand('kelv.compressDocument', async () => {
      const editor = activeEditorOf(['kelv'], 'open a Kelv file to compress it.');
      const client = await getClient();
      if (editor === undefined || client === undefined) return;
      const document = editor.document;
      const uri = client.code2ProtocolConverter.asUri(document.uri);
      const compact = await runServerCommand(client, 'kelv.compress', uri);
      if (compact === null) {
        void vscode.window.showErrorMessage('Kelv: the document could not be compressed.');
        return;
      }
      await editor.edit((edit) => edit.replace(wholeRange(document), compact));
    }),

    vscode.commands.registerCommand('kelv.convertToJson', async () => {
      const editor = activeEditorOf(['kelv'], 'open a Kelv file to convert it to JSON.');
      const client = await getClient();
      if (editor === undefined || client === undefined) return;
      const uri = client.code2ProtocolConverter.asUri(editor.document.uri);
      const json = await runServerCommand(client, 'kelv.toJSON', uri);
      if (json === null) {
        void vscode.window.showErrorMessage(
          'Kelv: the document has errors (see the Problems panel); fix them to convert it to JSON.',
        );
        return;
      }
      if (!(await convertDespiteProblems(editor.document))) return;
      await openBeside('json', json);
    }),

    vscode.commands.registerCommand('kelv.convertJsonToKelv', async () => {
      const editor = activeEditorOf(['json', 'jsonc'], 'open a JSON file to convert it to Kelv.');
      const client = await getClient();
      if (editor === undefined || client === undefined) return;
      const text = editor.document.getText();
      const kelv = text.trim() === '' ? null : await runServerCommand(client, 'kelv.fromJSON', text);
      if (kelv === null) {
        void vscode.window.showErrorMessage('Kelv: the JSON text could not be read; check it for syntax errors.');
        return;
      }
      await openBeside('kelv', kelv);
    }),
  ];
}
