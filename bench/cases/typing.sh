#!/usr/bin/env bash
# Typing into the 1 and 16 MiB object-array and dense documents as VS Code types into them
# (bench/typing_session.mjs): the server's CPU time per keystroke, also as a multiple of the
# floor copy of the same file measured here in the same run, the bytes both ways per
# keystroke, and the resident memory over the run. BENCH_KEYSTROKES sets the keystrokes per
# document (default 2000).
source "$(dirname "$0")/../lib.sh"
here=$(cd "$(dirname "$0")/.." && pwd)
tools=$BENCH_DATA/../tools
mkdir -p "$tools"
for tool in measure floor_copy; do
  if [ ! -x "$tools/$tool" ] || [ "$here/tools/$tool.cpp" -nt "$tools/$tool" ]; then
    "${CXX:-c++}" -O2 -std=c++20 -o "$tools/$tool" "$here/tools/$tool.cpp"
  fi
done

for form in object-array dense; do
  for size in 1 16; do
    file=$BENCH_DATA/$form-${size}mib.kelv
    read -r _ _ _ floor_ms < <("$tools/measure" "$BENCH_REPEATS" "$file" "$tools/floor_copy")
    BENCH_FLOOR_MS=$floor_ms node "$here/typing_session.mjs" "$KELV_BIN" "$file" "$form $size MiB" "${BENCH_KEYSTROKES:-2000}"
  done
done
