#!/usr/bin/env bash
# --format over every generated document and over comment-heavy ones, where the comments
# are placed with one forward cursor: time per MiB stays flat as the size grows.
source "$(dirname "$0")/../lib.sh"
source "$(dirname "$0")/../commented.sh"
bench_mode --format
for size in "${BENCH_SIZES[@]}"; do
  bench_file --format "commented $size MiB" "$(commented_file "$size")"
done
