#!/usr/bin/env bash
# The language server on object-array documents of 1, 4 and 16 MiB: didOpen and each
# didChange until its diagnostics arrive, the feature requests, the peak memory and the
# resident memory before opening and after closing; each CPU time also as a multiple of the
# floor copy of the same file, measured here in the same run.
# The cursor requests (hover, completion, cursor information) run also where the value under
# the cursor is deep inside one large value (single-object) and on the object array written
# on one line, where every value of the text lies on the cursor's line. The cost of UTF-16
# positions is the difference between a UTF-8 and a UTF-16 client on a non-ASCII text, and
# at its worst on that text written on one line.
# Last, the memory of 100 open documents and a typing soak (bench/server_memory.mjs).
source "$(dirname "$0")/../lib.sh"
here=$(cd "$(dirname "$0")/.." && pwd)
tools=$BENCH_DATA/../tools
mkdir -p "$tools"
for tool in measure floor_copy; do
  if [ -f "$here/tools/$tool.cpp" ] && { [ ! -x "$tools/$tool" ] || [ "$here/tools/$tool.cpp" -nt "$tools/$tool" ]; }; then
    "${CXX:-c++}" -O2 -std=c++20 -o "$tools/$tool" "$here/tools/$tool.cpp"
  fi
done

# session FILE LABEL [REQUESTS]: the session with the floor copy of FILE measured just before.
session() {
  local file=$1 label=$2 only=${3:-} floor_ms copy=(cat)
  [ -x "$tools/floor_copy" ] && copy=("$tools/floor_copy")
  read -r _ _ _ floor_ms < <("$tools/measure" "$BENCH_REPEATS" "$file" "${copy[@]}")
  echo "floor copy  $label: cpu $floor_ms ms"
  BENCH_FLOOR_MS=$floor_ms node "$here/server_session.mjs" "$KELV_BIN" "$file" "$label" "$BENCH_REPEATS" $only
}

for size in "${BENCH_SIZES[@]}"; do
  session "$BENCH_DATA/object-array-${size}mib.kelv" "object-array $size MiB"
done
if [ -s "$BENCH_DATA/dense-16mib.kelv" ]; then
  session "$BENCH_DATA/dense-16mib.kelv" "dense 16 MiB"
fi
for size in "${BENCH_SIZES[@]}"; do
  session "$BENCH_DATA/single-object-${size}mib.kelv" "single-object $size MiB" hover,completion,cursorInfo,definition,highlight,selection
done
for size in "${BENCH_SIZES[@]}"; do
  one_line=$BENCH_DATA/object-array-${size}mib-one-line.kelv
  if [ ! -s "$one_line" ] || [ "$BENCH_DATA/object-array-${size}mib.kelv" -nt "$one_line" ]; then
    "$KELV_BIN" --compress <"$BENCH_DATA/object-array-${size}mib.kelv" >"$one_line"
  fi
  session "$one_line" "one-line array $size MiB" hover,completion,cursorInfo,definition,highlight,selection
done

# Every "e" and "o" of the data (below the four header lines) accented: two bytes, one
# UTF-16 unit each.
non_ascii=$BENCH_DATA/object-array-16mib-non-ascii.kelv
if [ ! -s "$non_ascii" ] || [ "$BENCH_DATA/object-array-16mib.kelv" -nt "$non_ascii" ]; then
  sed '5,$ s/e/é/g; 5,$ s/o/ö/g' "$BENCH_DATA/object-array-16mib.kelv" >"$non_ascii"
fi
session "$non_ascii" "non-ASCII utf-8 client"
BENCH_ENCODING=utf-16 session "$non_ascii" "non-ASCII utf-16 client"
# The worst case of UTF-16 columns: every position on one long non-ASCII line.
one_line=$BENCH_DATA/object-array-16mib-one-line.kelv
non_ascii_line=$BENCH_DATA/object-array-16mib-non-ascii-one-line.kelv
if [ ! -s "$non_ascii_line" ] || [ "$one_line" -nt "$non_ascii_line" ]; then
  awk '{ i = index($0, "]:"); data = substr($0, i + 2); gsub(/e/, "é", data); gsub(/o/, "ö", data)
         printf "%s%s", substr($0, 1, i + 1), data }' "$one_line" >"$non_ascii_line"
fi
for encoding in utf-8 utf-16; do
  BENCH_ENCODING=$encoding session "$non_ascii_line" "one-line non-ASCII $encoding" \
    hover,completion,cursorInfo,definition,highlight,selection,references,symbols,codeAction
done

node "$here/server_memory.mjs" "$KELV_BIN" "$BENCH_DATA/object-array-1mib.kelv"
