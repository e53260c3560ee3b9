// The types of the kelv package: Kelv's conversions, check and language server, run by its
// WebAssembly module. Texts are strings, or Uint8Array for raw UTF-8 bytes.

/** The largest input any call accepts, in UTF-8 bytes (16 MiB); one byte more is StreamTooLong. */
export const MAX_TEXT_BYTES: number;

/**
 * Every failure. `code` is the program's error name: "ParseError", "StreamTooLong",
 * "OutOfMemory", the JSON reader's "SyntaxError", "UnexpectedEndOfInput", "DuplicateField",
 * or "Unexpected". `line` and `character` (zero-based) say where, when the input shows it.
 */
export class KelvError extends Error {
  readonly name: 'KelvError';
  readonly code: string;
  readonly line?: number;
  readonly character?: number;
}

/**
 * Compiles the module once; every other call needs it done. Without `source` the module
 * beside the package's files is read (Node) or fetched (browsers).
 */
export function init(
  source?: WebAssembly.Module | BufferSource | Response | PromiseLike<Response | BufferSource> | URL | string,
): Promise<void>;

/** Kelv from JSON; `warning` as the command line writes it after "warning: ". */
export function fromJSON(json: string): { text: string; warning?: string };
export function fromJSON(json: Uint8Array): { text: Uint8Array; warning?: string };
/** JSON from Kelv, as `lsp-kelv --to-json` writes it. */
export function toJSON(text: string): string;
export function toJSON(text: Uint8Array): Uint8Array;
/** The pretty layout, as `lsp-kelv --format` writes it. */
export function format(text: string): string;
export function format(text: Uint8Array): Uint8Array;
/** One compact line, as `lsp-kelv --compress` writes it. */
export function compress(text: string): string;
export function compress(text: Uint8Array): Uint8Array;

/**
 * One diagnostic of `lsp-kelv --check`. Lines and characters are zero-based, as in the
 * Language Server Protocol: characters count UTF-16 code units for a string input (as
 * JavaScript strings and editors count them) and bytes for a Uint8Array input.
 */
export interface Diagnostic {
  line: number;
  character: number;
  endLine: number;
  endCharacter: number;
  /** The protocol's numbers: 1 error, 2 warning, 3 information. */
  severity: 1 | 2 | 3;
  message: string;
  /** A schema check's name, e.g. "value-type"; absent for the reader's own diagnostics. */
  code?: string;
}
/** The diagnostics, in the order `lsp-kelv --check` prints them; empty for a clean text. */
export function check(text: string | Uint8Array): Diagnostic[];

/**
 * The size in bytes of the memory of the instance that the conversions share (0 before the
 * first call). It never shrinks, and grows only for a text that needs more than any before.
 */
export function memoryBytes(): number;

export interface ServerOptions {
  /** Each line the server writes on its standard error (by default console.error). */
  onLog?: (line: string) => void;
}

/**
 * The language server, in a WebAssembly instance of its own, fed one message at a time.
 * It answers with the bodies of the messages it writes (JSON texts), in order.
 */
export interface KelvServer {
  /**
   * Handles one message: its body (JSON text or bytes, no Content-Length header) or the
   * message object. `moreWaiting`: the caller holds the next message already, so that
   * diagnostics after a change may wait for a further change of the same document.
   */
  send(message: string | Uint8Array | object, options?: { moreWaiting?: boolean }): string[];
  /** The same, answered with the bytes written, framed exactly as on standard output. */
  sendBytes(message: string | Uint8Array | object, options?: { moreWaiting?: boolean }): Uint8Array;
  /** The input has ended: diagnostics still due go out; the server has ended then. */
  finish(): string[];
  finishBytes(): Uint8Array;
  /** After a shutdown was answered, an exit, finish() or a failure: later calls do nothing. */
  readonly ended: boolean;
  /** 0 after a shutdown, exit or finish; undefined while running or after a failure. */
  readonly exitCode: number | undefined;
  /** Frees the instance. */
  dispose(): void;
}
export function createServer(options?: ServerOptions): KelvServer;
