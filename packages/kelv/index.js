// Kelv for browsers and bundlers: the module is fetched from beside this file.
import { setDefaultLoader } from './core.js';

setDefaultLoader(() => fetch(new URL('./kelv.wasm', import.meta.url)));

export { MAX_TEXT_BYTES, KelvError, init, fromJSON, toJSON, format, compress, check, createServer, memoryBytes } from './core.js';
