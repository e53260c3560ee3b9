#!/usr/bin/env bash
# --to-json over every generated document and over comment-heavy ones.
source "$(dirname "$0")/../lib.sh"
source "$(dirname "$0")/../commented.sh"
bench_mode --to-json
for size in "${BENCH_SIZES[@]}"; do
  bench_file --to-json "commented $size MiB" "$(commented_file "$size")"
done
