#!/usr/bin/env bash
# The language server on object-array documents of 1, 4 and 16 MiB: didOpen and each
# didChange until its diagnostics arrive, the feature requests, and the peak memory.
# The cursor requests (hover, completion, cursor information, definition, highlight and
# selection) run also where the value under the cursor is deep inside one large value
# (single-object) and on the object array written on one line, where every value of the
# text lies on the cursor's line.
source "$(dirname "$0")/../lib.sh"
for size in "${BENCH_SIZES[@]}"; do
  node "$(dirname "$0")/../server_session.mjs" "$KELV_BIN" "$BENCH_DATA/object-array-${size}mib.kelv" \
    "object-array $size MiB" "$BENCH_REPEATS"
done
for size in "${BENCH_SIZES[@]}"; do
  node "$(dirname "$0")/../server_session.mjs" "$KELV_BIN" "$BENCH_DATA/single-object-${size}mib.kelv" \
    "single-object $size MiB" "$BENCH_REPEATS" hover,completion,cursorInfo,definition,highlight,selection
done
for size in "${BENCH_SIZES[@]}"; do
  one_line=$BENCH_DATA/object-array-${size}mib-one-line.kelv
  if [ ! -s "$one_line" ] || [ "$BENCH_DATA/object-array-${size}mib.kelv" -nt "$one_line" ]; then
    "$KELV_BIN" --compress <"$BENCH_DATA/object-array-${size}mib.kelv" >"$one_line"
  fi
  node "$(dirname "$0")/../server_session.mjs" "$KELV_BIN" "$one_line" \
    "one-line array $size MiB" "$BENCH_REPEATS" hover,completion,cursorInfo,definition,highlight,selection
done
