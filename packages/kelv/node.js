// Kelv for Node.js: the module is read from beside this file.
import { readFile } from 'node:fs/promises';
import { setDefaultLoader } from './core.js';

setDefaultLoader(() => readFile(new URL('./kelv.wasm', import.meta.url)));

export { MAX_TEXT_BYTES, KelvError, init, fromJSON, toJSON, format, compress, check, createServer, memoryBytes } from './core.js';
