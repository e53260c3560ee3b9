// One side of the page: a plain textarea with a layer behind it that underlines ranges of its
// text. The layer holds the same text, invisible, laid out exactly as the textarea lays out its
// own (same font, padding, width and wrapping), with each range in a <mark>; it follows the
// textarea's scrolling by a transform, so it never needs the text past its last mark.

// More marks than this in one text are not drawn (the list below the text still counts them).
const MAX_MARKS = 1000;

const SEVERITY_CLASS = { 1: 'error', 2: 'warning', 3: 'information' };

export class Pane {
  constructor(container) {
    this.textarea = container.querySelector('textarea');
    this.backdrop = container.querySelector('.backdrop');
    this.layer = this.backdrop.querySelector('.layer');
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
    const spans = spansOf(text, ranges.slice(0, MAX_MARKS));
    const content = document.createDocumentFragment();
    let at = 0;
    for (const span of spans) {
      content.append(text.slice(at, span.start));
      const mark = document.createElement('mark');
      mark.className = SEVERITY_CLASS[span.severity] ?? 'error';
      if (span.start === span.end) {
        mark.classList.add('point');  // nothing to underline: the end of a line or of the text
        mark.textContent = '\u200b';
      } else {
        mark.textContent = text.slice(span.start, span.end);
      }
      content.append(mark);
      at = span.end;
    }
    if (spans.length > 0) {
      const lineEnd = text.indexOf('\n', at);
      content.append(text.slice(at, lineEnd < 0 ? text.length : lineEnd));
    }
    this.layer.replaceChildren(content);
    this.#fit();
  }

  // Puts the cursor at a zero-based line and character and scrolls it into view.
  reveal(line, character) {
    const offset = offsetsOf(this.textarea.value, [line])[0] + character;
    this.textarea.focus();
    this.textarea.setSelectionRange(offset, offset);
    // Chromium scrolls a textarea to its cursor on focus only; blur and focus again to move it.
    this.textarea.blur();
    this.textarea.focus();
  }

  #fit() {
    // The textarea's client width leaves out its scroll bar; the layer must wrap at the same width.
    this.layer.style.width = `${this.textarea.clientWidth}px`;
    this.#follow();
  }

  #follow() {
    this.layer.style.transform = `translate(${-this.textarea.scrollLeft}px, ${-this.textarea.scrollTop}px)`;
  }
}

// The offsets at which the given zero-based lines start (the end of the text past the last line).
function offsetsOf(text, lines) {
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
  return lines.map((target) => starts.get(target));
}

// Ranges as offsets into `text`, in order and not overlapping. A range that covers nothing is
// widened to the character after it, unless it sits at the end of a line or of the text.
function spansOf(text, ranges) {
  if (ranges.length === 0) return [];
  const lines = ranges.flatMap((range) => [range.line, range.endLine]);
  const starts = offsetsOf(text, lines);
  const lineEnd = (start) => {
    const newline = text.indexOf('\n', start);
    return newline < 0 ? text.length : newline;
  };
  const spans = ranges.map((range, index) => {
    const startLine = starts[2 * index];
    const endLine = starts[2 * index + 1];
    const start = Math.min(startLine + range.character, lineEnd(startLine));
    let end = Math.max(start, Math.min(endLine + range.endCharacter, lineEnd(endLine)));
    if (end === start && start < text.length && text[start] !== '\n') end = start + 1;
    return { start, end, severity: range.severity };
  });
  spans.sort((a, b) => a.start - b.start || a.severity - b.severity);
  const kept = [];
  let reached = 0;
  for (const span of spans) {
    if (kept.length > 0 && span.start < reached) {
      if (span.end <= reached) continue;  // inside one already drawn
      span.start = reached;
    }
    kept.push(span);
    reached = span.end;
  }
  return kept;
}
