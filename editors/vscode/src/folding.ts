// Folding by brackets: a schema, tuple or array written over several lines folds to its first
// line, and so does a comment over several lines. Strings, comments and backslash escapes are
// stepped over so that a bracket inside them does not count.
import * as vscode from 'vscode';

const closerOf: Record<string, string> = { '{': '}', '[': ']', '(': ')' };

export function foldingRanges(text: string): vscode.FoldingRange[] {
  const ranges: vscode.FoldingRange[] = [];
  const open: { bracket: string; line: number }[] = [];
  let line = 0;
  let i = 0;
  while (i < text.length) {
    const c = text[i];
    if (c === '\n') {
      line++;
      i++;
    } else if (c === '\\') {
      if (text[i + 1] === '\n') line++;
      i += 2;
    } else if (c === '"' || (c === '/' && text[i + 1] === '*')) {
      const startLine = line;
      const isComment = c === '/';
      i += isComment ? 2 : 1;
      while (i < text.length) {
        if (text[i] === '\n') line++;
        if (!isComment && text[i] === '\\') {
          if (text[i + 1] === '\n') line++;
          i += 2;
          continue;
        }
        if (isComment ? text.startsWith('*/', i) : text[i] === '"') {
          i += isComment ? 2 : 1;
          break;
        }
        i++;
      }
      if (isComment && line > startLine) ranges.push(new vscode.FoldingRange(startLine, line, vscode.FoldingRangeKind.Comment));
    } else if (c in closerOf) {
      open.push({ bracket: c, line });
      i++;
    } else if (c === '}' || c === ']' || c === ')') {
      // An unmatched closer closes back to its own kind of opener, as far as there is one.
      const at = open.map((o) => closerOf[o.bracket]).lastIndexOf(c);
      if (at >= 0) {
        const start = open[at].line;
        open.length = at;
        // The closing bracket's line stays visible below the folded block.
        if (line - 1 > start) ranges.push(new vscode.FoldingRange(start, line - 1));
      }
      i++;
    } else {
      i++;
    }
  }
  return ranges;
}

export class KelvFoldingProvider implements vscode.FoldingRangeProvider {
  provideFoldingRanges(document: vscode.TextDocument): vscode.FoldingRange[] {
    return foldingRanges(document.getText());
  }
}
