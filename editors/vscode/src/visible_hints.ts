// Inlay hints for the lines on screen only. VS Code asks for the lines shown, a screen above
// and below them and 30 lines more each way, some five times what is seen: in a table with a
// dozen fields a row, that is a reply of 200 KB after every keystroke, all of it parsed and
// laid out by the editor. It asks again as soon as the view scrolls, so the lines that come
// into view get their hints then.
//
// VS Code also asks again, for the same lines, right after it has shown the hints of an edit:
// the hints change the width of the lines, which it takes for a scroll. The hints of a
// version of the text and a range never change, so the last answer is given again for that.
import * as vscode from 'vscode';
import { Middleware } from 'vscode-languageclient';

// The part of `range` on screen in the editors that show `document`: from the first visible
// line inside it to the last. The range unchanged when no editor shows the document (VS Code
// asks for hints of editors only, but a view may have closed meanwhile); none when nothing of
// it is on screen.
export function visiblePart(document: vscode.TextDocument, range: vscode.Range): vscode.Range | undefined {
  const editors = vscode.window.visibleTextEditors.filter((editor) => editor.document === document);
  if (editors.length === 0) return range;
  let part: vscode.Range | undefined;
  for (const editor of editors) {
    for (const visible of editor.visibleRanges) {
      const shown = range.intersection(visible);
      if (shown !== undefined) part = part === undefined ? shown : part.union(shown);
    }
  }
  return part;
}

interface Answer {
  uri: string;
  version: number;
  range: vscode.Range;
  hints: vscode.InlayHint[];
}
let last: Answer | undefined;

export const visibleHints: Middleware = {
  provideInlayHints: async (document, range, token, next) => {
    const part = visiblePart(document, range);
    if (part === undefined) return [];
    const uri = document.uri.toString();
    if (last !== undefined && last.uri === uri && last.version === document.version && last.range.isEqual(part)) {
      return last.hints;
    }
    const hints = await next(document, part, token);
    if (hints && !token.isCancellationRequested) last = { uri, version: document.version, range: part, hints };
    return hints;
  },
};
