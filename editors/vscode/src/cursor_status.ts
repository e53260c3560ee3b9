// A status-bar item with the path and type of the data value under the cursor, from the
// server's `kelv/cursorInfo` request. Cursor moves come in bursts, so the request is debounced.
import * as vscode from 'vscode';
import { BaseLanguageClient, RequestType, TextDocumentPositionParams } from 'vscode-languageclient';

interface CursorInfo {
  path: string;
  type: string;
  line: number;
  character: number;
  endLine: number;
  endCharacter: number;
}

const cursorInfoRequest = new RequestType<TextDocumentPositionParams, CursorInfo | null, void>('kelv/cursorInfo');
const debounceMs = 150;

export class CursorStatus implements vscode.Disposable {
  private readonly item = vscode.window.createStatusBarItem('kelv.cursorInfo', vscode.StatusBarAlignment.Left, 100);
  private readonly subscriptions: vscode.Disposable[] = [];
  private timer: ReturnType<typeof setTimeout> | undefined;
  // Answers may arrive after a later move; only the newest request may set the item.
  private generation = 0;

  constructor(private readonly getClient: () => BaseLanguageClient | undefined) {
    this.item.name = 'Kelv value path';
    this.item.tooltip = 'Path and type of the Kelv value under the cursor';
    this.subscriptions.push(
      vscode.window.onDidChangeTextEditorSelection((event) => this.schedule(event.textEditor)),
      vscode.window.onDidChangeActiveTextEditor((editor) => this.schedule(editor)),
    );
    this.schedule(vscode.window.activeTextEditor);
  }

  private schedule(editor: vscode.TextEditor | undefined): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.generation++;
    if (editor === undefined || editor.document.languageId !== 'kelv') {
      this.item.hide();
      return;
    }
    const generation = this.generation;
    this.timer = setTimeout(() => void this.update(editor, generation), debounceMs);
  }

  private async update(editor: vscode.TextEditor, generation: number): Promise<void> {
    const client = this.getClient();
    if (client === undefined || !client.isRunning()) return;
    let info: CursorInfo | null = null;
    try {
      info = await client.sendRequest(cursorInfoRequest, {
        textDocument: { uri: client.code2ProtocolConverter.asUri(editor.document.uri) },
        position: client.code2ProtocolConverter.asPosition(editor.selection.active),
      });
    } catch {
      info = null;
    }
    if (generation !== this.generation) return;
    if (info === null || typeof info.path !== 'string') {
      this.item.hide();
      return;
    }
    this.item.text = `$(symbol-field) ${info.path}: ${info.type}`;
    this.item.show();
  }

  dispose(): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    for (const subscription of this.subscriptions) subscription.dispose();
    this.item.dispose();
  }
}
