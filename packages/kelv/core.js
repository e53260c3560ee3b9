// Kelv in JavaScript: the conversions, the check and the language server of lsp-kelv, run by
// its WebAssembly module (kelv.wasm). The entry points (index.js for browsers, node.js for
// Node) differ only in how they fetch the module's bytes.

import { ProcessExit, wasiImports } from './wasi.js';

// The largest text any call accepts, as on the command line.
export const MAX_TEXT_BYTES = 16 * 1024 * 1024;

const OPERATIONS = { fromJSON: 0, toJSON: 1, format: 2, compress: 3, check: 4 };

const encoder = new TextEncoder();
// A byte-order mark at the start of a result is part of it (format and compress keep one).
const decoder = new TextDecoder('utf-8', { ignoreBOM: true });

// Every failure of a call. `code` is the program's error name ("ParseError",
// "StreamTooLong", "OutOfMemory", "SyntaxError", ...); `line` and `character` (zero-based)
// say where, when the input shows it.
export class KelvError extends Error {
  constructor(code, position) {
    const where = position ? ` at line ${position.line + 1}, column ${position.character + 1}` : '';
    super(`${code}${where}`);
    this.name = 'KelvError';
    this.code = code;
    if (position) {
      this.line = position.line;
      this.character = position.character;
    }
  }
}

let compiled;            // the WebAssembly.Module, once init() has run
let loadDefault;         // the entry point's way to the module's bytes
let conversions = null;  // the instance the conversions share; replaced after a failure

export function setDefaultLoader(load) {
  loadDefault = load;
}

// Compiles the module once. `source` may be a WebAssembly.Module, the module's bytes (an
// ArrayBuffer or a typed array), a Response, a promise of either, or a URL to fetch; without
// it the module beside this file is used.
export async function init(source) {
  if (compiled) return;
  compiled = await compile(source ?? (await loadDefault()));
}

async function compile(source) {
  source = await source;
  if (source instanceof WebAssembly.Module) return source;
  if (typeof source === 'string' || source instanceof URL) source = await fetch(source);
  if (typeof Response !== 'undefined' && source instanceof Response) {
    if (WebAssembly.compileStreaming && source.headers.get('content-type') === 'application/wasm') {
      return WebAssembly.compileStreaming(source);
    }
    source = await source.arrayBuffer();
  }
  return WebAssembly.compile(source);
}

function requireInit() {
  if (!compiled) throw new Error('kelv: await init() before the first call');
}

// One instance of the module and its memory. A trap (an allocation that failed) or an exit
// leaves it unusable: its owner drops it and makes another.
class Instance {
  constructor(log) {
    requireInit();
    let memory;
    const imports = { wasi_snapshot_preview1: wasiImports(() => memory, log) };
    this.exports = new WebAssembly.Instance(compiled, imports).exports;
    memory = this.exports.memory;
    this.exports._initialize();
  }

  view(at, size) {
    return new Uint8Array(this.exports.memory.buffer, at, size);
  }

  // A buffer in the module's memory holding `bytes`.
  put(bytes) {
    const at = this.exports.kelv_alloc(bytes.length);
    if (at === 0) throw new KelvError('OutOfMemory');
    this.view(at, bytes.length).set(bytes);
    return at;
  }

  text(at, size, raw) {
    return raw ? this.view(at, size).slice() : decoder.decode(this.view(at, size));
  }
}

// The error a trap stands for: the module traps only when an allocation fails (or, never
// expected, on a fault of its own).
function trapError(error) {
  if (!(error instanceof WebAssembly.RuntimeError)) return error;
  return new KelvError(/unreachable/i.test(error.message) ? 'OutOfMemory' : 'Unexpected');
}

function inputBytes(input) {
  if (input instanceof Uint8Array) return input;
  if (typeof input !== 'string') throw new TypeError('kelv: the input must be a string or a Uint8Array');
  return encoder.encode(input);
}

// Zero-based line and column as the module gives them (columns in bytes), turned into
// UTF-16 code units for a text given as a string, as JavaScript strings and editors count.
class Columns {
  constructor(bytes, raw, mark) {
    this.bytes = bytes;
    this.raw = raw;
    this.mark = mark;  // a leading byte-order mark the module read past
    this.starts = null;
    this.last = null;
  }

  lineStart(line) {
    if (!this.starts) {
      this.starts = [this.mark];
      const bytes = this.bytes;
      for (let at = bytes.indexOf(10, this.mark); at >= 0; at = bytes.indexOf(10, at + 1)) this.starts.push(at + 1);
    }
    return this.starts[Math.min(line, this.starts.length - 1)];
  }

  // Counting goes on from the last place asked for when it lies before this one on the same
  // line, as the diagnostics of one line mostly come in order: a long line is walked about
  // once, not once per diagnostic.
  character(line, column) {
    if (this.raw) return column;
    const start = this.lineStart(line);
    const end = Math.min(start + column, this.bytes.length);
    let at = start;
    let units = 0;
    if (this.last && this.last.line === line && this.last.at <= end) ({ at, units } = this.last);
    for (; at < end; at++) {
      const byte = this.bytes[at];
      if ((byte & 0xc0) !== 0x80) units++;  // a character starts here
      if (byte >= 0xf0) units++;            // beyond U+FFFF: two units
    }
    this.last = { line, at, units };
    return units + Math.max(0, start + column - end);
  }
}

function byteOrderMark(bytes) {
  return bytes.length >= 3 && bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf ? 3 : 0;
}

function run(operation, input) {
  requireInit();
  const raw = input instanceof Uint8Array;
  const bytes = inputBytes(input);
  if (bytes.length > MAX_TEXT_BYTES) throw new KelvError('StreamTooLong');
  conversions ??= new Instance();
  const instance = conversions;
  const exports = instance.exports;
  let at = 0;
  try {
    at = instance.put(bytes);
    const failed = exports.kelv_run(OPERATIONS[operation], at, bytes.length);
    if (failed) {
      const code = instance.text(exports.kelv_error(), exports.kelv_error_size(), false);
      const line = exports.kelv_error_line();
      if (line < 0) throw new KelvError(code);
      const columns = new Columns(bytes, raw, operation === 'format' || operation === 'compress' ? 0 : byteOrderMark(bytes));
      throw new KelvError(code, { line, character: columns.character(line, exports.kelv_error_column()) });
    }
    const output = instance.text(exports.kelv_output(), exports.kelv_output_size(), operation !== 'check' && raw);
    if (operation === 'check') return diagnosticsOf(output, new Columns(bytes, raw, byteOrderMark(bytes)));
    if (operation !== 'fromJSON') return output;
    const warningSize = exports.kelv_warning_size();
    if (warningSize === 0) return { text: output };
    return { text: output, warning: instance.text(exports.kelv_warning(), warningSize, false) };
  } catch (error) {
    if (error instanceof KelvError || error instanceof TypeError) throw error;
    conversions = null;  // the instance is lost with whatever it held
    throw trapError(error);
  } finally {
    if (at !== 0 && conversions === instance) exports.kelv_free(at);
  }
}

function diagnosticsOf(json, columns) {
  return JSON.parse(json).map(([line, column, endLine, endColumn, severity, message, code]) => {
    const diagnostic = {
      line,
      character: columns.character(line, column),
      endLine,
      endCharacter: columns.character(endLine, endColumn),
      severity,
      message,
    };
    if (code) diagnostic.code = code;
    return diagnostic;
  });
}

export function fromJSON(json) {
  return run('fromJSON', json);
}
export function toJSON(text) {
  return run('toJSON', text);
}
export function format(text) {
  return run('format', text);
}
export function compress(text) {
  return run('compress', text);
}
export function check(text) {
  return run('check', text);
}

// Splits the server's output into the bodies of its framed messages.
function frameBodies(bytes) {
  const bodies = [];
  let at = 0;
  while (at < bytes.length) {
    let headerEnd = at;
    while (!(bytes[headerEnd] === 13 && bytes[headerEnd + 1] === 10 && bytes[headerEnd + 2] === 13 && bytes[headerEnd + 3] === 10)) headerEnd++;
    const length = Number(/Content-Length: (\d+)/.exec(decoder.decode(bytes.subarray(at, headerEnd)))[1]);
    bodies.push(decoder.decode(bytes.subarray(headerEnd + 4, headerEnd + 4 + length)));
    at = headerEnd + 4 + length;
  }
  return bodies;
}

// The language server in its own instance, fed one message at a time.
class Server {
  #instance;
  #handle;
  #ended = false;
  #exitCode;

  constructor(options = {}) {
    this.#instance = new Instance(options.onLog ?? ((line) => console.error(line)));
    this.#handle = this.#instance.exports.kelv_server_create();
    if (this.#handle === 0) throw new KelvError('OutOfMemory');
  }

  get ended() {
    return this.#ended;
  }
  get exitCode() {
    return this.#exitCode;
  }

  send(message, options) {
    return frameBodies(this.sendBytes(message, options));
  }
  finish() {
    return frameBodies(this.finishBytes());
  }

  sendBytes(message, { moreWaiting = false } = {}) {
    if (this.#ended) return new Uint8Array(0);
    const body = typeof message === 'object' && !(message instanceof Uint8Array) ? JSON.stringify(message) : message;
    const bytes = inputBytes(body);
    return this.#call((exports) => {
      const at = this.#instance.put(bytes);  // the server takes the buffer over
      const size = exports.kelv_server_receive(this.#handle, at, bytes.length, moreWaiting ? 1 : 0);
      const written = this.#instance.view(exports.kelv_server_output(this.#handle), size).slice();
      // After a shutdown the server reads nothing more; what is due goes out, as when the
      // standard-streams loop ends.
      if (!exports.kelv_server_ended(this.#handle)) return written;
      const rest = this.#finish(exports);
      this.#end(0);
      return concat(written, rest);
    });
  }

  finishBytes() {
    if (this.#ended) return new Uint8Array(0);
    const written = this.#call((exports) => this.#finish(exports));
    this.#end(0);
    return written;
  }

  dispose() {
    if (!this.#instance) return;
    if (!this.#ended) this.#instance.exports.kelv_server_destroy(this.#handle);
    this.#end(this.#exitCode);
  }

  #finish(exports) {
    const size = exports.kelv_server_finish(this.#handle);
    return this.#instance.view(exports.kelv_server_output(this.#handle), size).slice();
  }

  #end(code) {
    this.#ended = true;
    this.#exitCode = code;
    this.#instance = null;
  }

  #call(work) {
    try {
      return work(this.#instance.exports);
    } catch (error) {
      if (error instanceof ProcessExit) {  // "exit": the process would end here, writing nothing more
        this.#end(error.code);
        return new Uint8Array(0);
      }
      if (error instanceof KelvError || error instanceof TypeError) throw error;
      this.#end(undefined);
      throw trapError(error);
    }
  }
}

function concat(first, second) {
  if (second.length === 0) return first;
  const joined = new Uint8Array(first.length + second.length);
  joined.set(first);
  joined.set(second, first.length);
  return joined;
}

// The size of the memory of the instance the conversions share, in bytes (0 before the
// first call). A WebAssembly memory never shrinks; it grows only when a text needs more
// than any before it.
export function memoryBytes() {
  return conversions ? conversions.exports.memory.buffer.byteLength : 0;
}

export function createServer(options) {
  return new Server(options);
}
