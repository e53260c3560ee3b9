#!/usr/bin/env bash
# Typing into the 16 MiB object-array and dense documents as VS Code types with the extension
# (bench/typing_session.mjs), by the native server and then by the WebAssembly server run as
# the extension's worker runs it in the browser: the server's CPU time per keystroke of each,
# on the same keystrokes in the same run, and their ratio. Builds the module
# (scripts/build-wasm). BENCH_KEYSTROKES sets the keystrokes per document (default 500).
source "$(dirname "$0")/../lib.sh"
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/../scripts/build-wasm" >/dev/null 2>&1 || { echo "typing_wasm: scripts/build-wasm failed" >&2; exit 1; }
module=$here/../build/wasm/kelv.wasm
keystrokes=${BENCH_KEYSTROKES:-500}

for form in object-array dense; do
  file=$BENCH_DATA/$form-16mib.kelv
  native=$(node "$here/typing_session.mjs" "$KELV_BIN" "$file" "$form 16 MiB, native" "$keystrokes")
  echo "$native"
  native_ms=$(sed -n 's/.*ranged, token edits .* cpu median *\([0-9.]*\) ms.*/\1/p' <<<"$native")
  BENCH_NATIVE_MS=$native_ms node "$here/typing_session.mjs" "$module" "$file" "$form 16 MiB, WebAssembly" "$keystrokes"
done
