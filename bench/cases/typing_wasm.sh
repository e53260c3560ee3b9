#!/usr/bin/env bash
# Typing into the 16 MiB object-array and dense documents as VS Code types with the extension
# (bench/typing_session.mjs): by the native server; by the WebAssembly server run in Node as
# the browser extension's worker runs it; and by that worker as packaged, in headless
# Chromium. The server's time per keystroke of each on the same keystrokes in the same run
# (CPU time for the first two, the time from post to answer in the page for the worker) and
# its ratio to the native server's. Builds the module and the extension's browser bundle and
# installs what Chromium needs (scripts/editor-setup). BENCH_KEYSTROKES sets the keystrokes
# per document (default 500).
source "$(dirname "$0")/../lib.sh"
here=$(cd "$(dirname "$0")/.." && pwd)
root=$(cd "$here/.." && pwd)
quiet() { "$@" >/dev/null 2>&1 || { echo "typing_wasm: $* failed" >&2; exit 1; }; }
quiet "$root/scripts/build-wasm"
quiet "$root/scripts/editor-setup"
(cd "$root/editors/vscode" && quiet node bundle.mjs)
keystrokes=${BENCH_KEYSTROKES:-500}

for form in object-array dense; do
  file=$BENCH_DATA/$form-16mib.kelv
  native=$(node "$here/typing_session.mjs" "$KELV_BIN" "$file" "$form 16 MiB, native" "$keystrokes")
  echo "$native"
  native_ms=$(sed -n 's/.*ranged, token edits .* cpu median *\([0-9.]*\) ms.*/\1/p' <<<"$native")
  BENCH_NATIVE_MS=$native_ms node "$here/typing_session.mjs" "$root/build/wasm/kelv.wasm" "$file" \
    "$form 16 MiB, WebAssembly in Node" "$keystrokes"
  BENCH_NATIVE_MS=$native_ms node "$here/typing_session.mjs" "$root/editors/vscode/dist/browser/server_worker.js" "$file" \
    "$form 16 MiB, the extension's worker in Chromium" "$keystrokes"
done
