// The few WASI preview-1 calls the module imports, for any JavaScript host (Node's own
// `wasi` is not in browsers). The module reads nothing and opens nothing: it writes only to
// standard error (the server's log line), and it ends only through proc_exit ("exit").
// Every other call answers ENOSYS, so that the module links whatever it imports.

const ERRNO_SUCCESS = 0;
const ERRNO_BADF = 8;
const ERRNO_NOSYS = 52;
const STDERR = 2;

// Thrown through the module by proc_exit: the call that made it never returns.
export class ProcessExit extends Error {
  constructor(code) {
    super(`exit ${code}`);
    this.code = code;
  }
}

// `log(line)` gets each line the module writes on standard error, without its line feed.
export function wasiImports(getMemory, log) {
  const decoder = new TextDecoder();
  let pending = '';
  const view = () => new DataView(getMemory().buffer);
  const calls = {
    fd_write(fd, iovs, count, writtenAt) {
      const memory = view();
      let written = 0;
      let text = '';
      for (let i = 0; i < count; i++) {
        const base = memory.getUint32(iovs + i * 8, true);
        const length = memory.getUint32(iovs + i * 8 + 4, true);
        if (fd === STDERR) text += decoder.decode(new Uint8Array(getMemory().buffer, base, length));
        written += length;
      }
      if (fd !== 1 && fd !== STDERR) return ERRNO_BADF;
      memory.setUint32(writtenAt, written, true);
      if (text && log) {
        const lines = (pending + text).split('\n');
        pending = lines.pop();
        for (const line of lines) log(line);
      }
      return ERRNO_SUCCESS;
    },
    fd_close: () => ERRNO_SUCCESS,
    fd_seek: () => ERRNO_BADF,  // no stream can seek
    proc_exit(code) {
      throw new ProcessExit(code);
    },
    environ_sizes_get(countAt, sizeAt) {
      const memory = view();
      memory.setUint32(countAt, 0, true);
      memory.setUint32(sizeAt, 0, true);
      return ERRNO_SUCCESS;
    },
    environ_get: () => ERRNO_SUCCESS,
    args_sizes_get(countAt, sizeAt) {
      const memory = view();
      memory.setUint32(countAt, 0, true);
      memory.setUint32(sizeAt, 0, true);
      return ERRNO_SUCCESS;
    },
    args_get: () => ERRNO_SUCCESS,
    clock_time_get(_clock, _precision, timeAt) {
      view().setBigUint64(timeAt, BigInt(Math.round(Date.now() * 1e6)), true);
      return ERRNO_SUCCESS;
    },
    random_get(at, length) {
      crypto.getRandomValues(new Uint8Array(getMemory().buffer, at, length));
      return ERRNO_SUCCESS;
    },
  };
  return new Proxy(calls, {
    get: (target, name) => target[name] ?? (() => ERRNO_NOSYS),
  });
}
