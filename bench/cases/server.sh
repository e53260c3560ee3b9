#!/usr/bin/env bash
# The language server on object-array documents of 1, 4 and 16 MiB: didOpen and each
# didChange until its diagnostics arrive, the feature requests, and the peak memory.
source "$(dirname "$0")/../lib.sh"
for size in "${BENCH_SIZES[@]}"; do
  node "$(dirname "$0")/../server_session.mjs" "$KELV_BIN" "$BENCH_DATA/object-array-${size}mib.kelv" \
    "object-array $size MiB" "$BENCH_REPEATS"
done
