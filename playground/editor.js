// One side of the page: a plain textarea with a layer behind it that underlines ranges of its
// text. The layer holds the same text, invisible, with each range in a <mark>, laid out as the
// textarea lays out its own (same font, padding and line height), and follows the textarea's
// scrolling by a transform. A side that does not wrap its lines draws only the lines that
// hold marks, each at its line's height, so that a mark near the end of a long text costs one
// line, not the text before it; a side that wraps needs the text up to its last mark.

// More marks than this in one text are not drawn (the list below the text still counts them),
// nor more lines of one range.
const MAX_MARKS = 1000;
const MAX_RANGE_LINES = 200;

const SEVERITY_CLASS = { 1: 'error', 2: 'warning', 3: 'information' };

export class Pane {
  constructor(container) {
    this.textarea = container.querySelector('textarea');
    this.layer = container.querySelector('.backdrop .layer');
    this.wraps = this.textarea.getAttribute('wrap') !== 'off';
    this.textarea.addEventListener('scroll', () => this.#follow());
    new ResizeObserver(() => this.#fit()).observe(this.textarea);
  }

  get text() {
    return this.textarea.value;
  }

  // Replaces the text; the marks go with the old one. Setting the value fires no input event,
  // so the other side is not converted back.
  set text(value) {
    if (this.textarea.value !== value) this.textarea.value = value;
    this.mark([]);
  }

  // Underlines `ranges`: { line, character, endLine, endCharacter, severity }, zero-based,
  // characters in UTF-16 code units, as the kelv package gives them.
  mark(ranges) {
    const text = this.textarea.value;
    const pieces = piecesOf(text, ranges.slice(0, MAX_MARKS));
    if (this.wraps) {
      this.layer.replaceChildren(wrappedLayer(text, pieces));
    } else {
      const lineHeight = parseFloat(getComputedStyle(this.textarea).lineHeight);
      this.layer.replaceChildren(lineLayer(text, pieces, lineHeight));
    }
    this.#fit();
  }

  // Puts the cursor at a zero-based line and character and scrolls it into view.
  reveal(line, character) {
    const offset = lineStarts(this.textarea.value, [line]).get(line) + character;
    this.textarea.focus();
    this.textarea.setSelectionRange(offset, offset);
    // Chromium scrolls a textarea to its cursor on focus only; blur and focus again to move it.
    this.textarea.blur();
    this.textarea.focus();
    this.#follow();  // the scroll event comes a frame later
  }

  #fit() {
    // The textarea's client width leaves out its scroll bar; the layer must wrap at the same width.
    if (this.wraps) this.layer.style.width = `${this.textarea.clientWidth}px`;
    this.#follow();
  }

  #follow() {
    this.layer.style.transform = `translate(${-this.textarea.scrollLeft}px, ${-this.textarea.scrollTop}px)`;
  }
}

// The offsets at which the given zero-based lines start, as a map (the end of the text for a
// line past the last), in one pass over the text.
function lineStarts(text, lines) {
  const wanted = [...new Set(lines)].sort((a, b) => a - b);
  const starts = new Map();
  let line = 0;
  let offset = 0;
  for (const target of wanted) {
    while (line < target) {
      const newline = text.indexOf('\n', offset);
      if (newline < 0) break;
      offset = newline + 1;
      line++;
    }
    starts.set(target, line === target ? offset : text.length);
  }
  return starts;
}

// The ranges cut at line ends into pieces of one line each, as offsets into `text`: sorted,
// not overlapping. A piece that covers nothing is widened to the character after it, unless it
// sits at the end of its line; there it is a point.
function piecesOf(text, ranges) {
  const lines = [];
  for (const range of ranges) {
    const last = Math.min(range.endLine, range.line + MAX_RANGE_LINES - 1);
    for (let line = range.line; line <= last; line++) lines.push(line);
  }
  const starts = lineStarts(text, lines);
  const lineEnd = (start) => {
    const newline = text.indexOf('\n', start);
    return newline < 0 ? text.length : newline;
  };
  const pieces = [];
  for (const range of ranges) {
    const last = Math.min(range.endLine, range.line + MAX_RANGE_LINES - 1);
    for (let line = range.line; line <= last; line++) {
      const lineStart = starts.get(line);
      const end = lineEnd(lineStart);
      const from = line === range.line ? Math.min(lineStart + range.character, end) : lineStart;
      let to = line === range.endLine ? Math.max(from, Math.min(lineStart + range.endCharacter, end)) : end;
      if (to === from && line > range.line) continue;  // a range that ends where its last line starts
      if (to === from && from < end) to = from + 1;
      pieces.push({ line, lineStart, start: from, end: to, severity: range.severity });
    }
  }
  pieces.sort((a, b) => a.start - b.start || a.severity - b.severity);
  const kept = [];
  let reached = -1;
  for (const piece of pieces) {
    if (piece.start < reached) {
      if (piece.end <= reached) continue;  // inside one already drawn
      piece.start = reached;
    }
    kept.push(piece);
    reached = Math.max(reached, piece.end);
  }
  return kept;
}

function markOf(text, piece) {
  const mark = document.createElement('mark');
  mark.className = SEVERITY_CLASS[piece.severity] ?? 'error';
  if (piece.start === piece.end) {
    mark.classList.add('point');  // nothing to underline: the end of a line or of the text
    mark.textContent = '\u200b';
  } else {
    mark.textContent = text.slice(piece.start, piece.end);
  }
  return mark;
}

// The text from its start up to the end of the line of the last piece, the pieces marked.
function wrappedLayer(text, pieces) {
  const content = document.createDocumentFragment();
  let at = 0;
  for (const piece of pieces) {
    content.append(text.slice(at, piece.start), markOf(text, piece));
    at = piece.end;
  }
  if (pieces.length > 0) {
    const newline = text.indexOf('\n', at);
    content.append(text.slice(at, newline < 0 ? text.length : newline));
  }
  return content;
}

// One element per line that holds pieces, placed at that line's height, holding the line's
// text up to its last piece.
function lineLayer(text, pieces, lineHeight) {
  const lines = document.createElement('div');
  lines.className = 'lines';
  let row = null;
  let at = 0;
  for (const piece of pieces) {
    if (!row || row.dataset.line !== String(piece.line)) {
      row = document.createElement('div');
      row.className = 'line';
      row.dataset.line = piece.line;
      row.style.top = `${piece.line * lineHeight}px`;
      lines.append(row);
      at = piece.lineStart;
    }
    row.append(text.slice(at, piece.start), markOf(text, piece));
    at = piece.end;
  }
  return lines;
}
