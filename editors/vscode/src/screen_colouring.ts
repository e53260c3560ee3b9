// Semantic colouring of a large document for the lines on screen only. Given a whole
// colouring, VS Code turns every token of it into its own form again after each edit, even
// when the server sends only the change: in a 16 MiB table some 230 ms of the window's time
// per keystroke, during which it draws nothing. For a document this large the whole colouring
// is declined (as a cancelled request, the one answer after which VS Code asks for the
// ranges it shows instead) and each range asked for is cut to the lines on screen, as the
// inlay hints are. VS Code asks for those again after each edit and scroll; the grammar's
// colours stand meanwhile.
import * as vscode from 'vscode';
import { Middleware } from 'vscode-languageclient';
import { visiblePart } from './visible_hints';

// From this many characters on, a document is coloured by the lines shown.
const largeDocument = 2 * 1024 * 1024;

function isLarge(document: vscode.TextDocument): boolean {
  return document.offsetAt(document.lineAt(document.lineCount - 1).range.end) >= largeDocument;
}

export const screenColouring: Middleware = {
  provideDocumentSemanticTokens: (document, token, next) => {
    if (isLarge(document)) throw new vscode.CancellationError();
    return next(document, token);
  },
  provideDocumentSemanticTokensEdits: (document, previousResultId, token, next) => {
    if (isLarge(document)) throw new vscode.CancellationError();
    return next(document, previousResultId, token);
  },
  provideDocumentRangeSemanticTokens: (document, range, token, next) => {
    if (!isLarge(document)) return next(document, range, token);
    const part = visiblePart(document, range);
    return part === undefined ? null : next(document, part, token);
  },
};
