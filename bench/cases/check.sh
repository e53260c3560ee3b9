#!/usr/bin/env bash
# --check on the 16 MiB documents, clean and broken (an object array of just under 16 MiB
# with one value too many in every record, one diagnostic per record), against its floor in the same run: a
# program that reads the text the same way, parses it once and writes the same lines
# (bench/tools/parse_floor.cpp, linked with the release library). Per document: median
# wall and processor time of both, the lines written, peak memory, and the ratio of
# processor times (target: at most 1.2). Runs from bench/run or alone.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${KELV_BIN:-}" ]; then
  (cd "$here/.." && scripts/build >/dev/null)
  export KELV_BIN=$here/../build/release/lsp-kelv BENCH_DATA=$here/../build/bench/data BENCH_REPEATS=${BENCH_REPEATS:-5}
fi
source "$here/lib.sh"

tools=$BENCH_DATA/../tools
library=$here/../build/release/libkelv_core.a
mkdir -p "$tools"
if [ ! -x "$tools/measure" ] || [ "$here/tools/measure.cpp" -nt "$tools/measure" ]; then
  "${CXX:-c++}" -O2 -std=c++20 -o "$tools/measure" "$here/tools/measure.cpp"
fi
if [ ! -x "$tools/parse_floor" ] || [ "$here/tools/parse_floor.cpp" -nt "$tools/parse_floor" ] ||
   [ "$library" -nt "$tools/parse_floor" ]; then
  "${CXX:-c++}" -O2 -std=c++20 -I"$here/../src" -o "$tools/parse_floor" "$here/tools/parse_floor.cpp" "$library"
fi

# Made from a smaller object array, so that it stays within the 16 MiB limit.
broken=$BENCH_DATA/broken-object-array-16mib.kelv
if [ ! -s "$broken" ] || [ "$BENCH_DATA/../generate" -nt "$broken" ]; then
  "$BENCH_DATA/../generate" object-array $((15 * 1024 * 1024)) | sed 's/^(/(extra,/' >"$broken"
fi

export MEASURE_MAX_STATUS=1  # --check ends with 1 when it found diagnostics
for file in "$BENCH_DATA"/{object-array,single-object,plain-array}-16mib.kelv "$broken"; do
  label=$(basename "$file" .kelv)
  lines=$(mktemp)
  "$KELV_BIN" --check <"$file" >"$lines" || [ $? -eq 1 ]
  count=$(wc -l <"$lines")
  "$tools/measure" 1 "$file" "$KELV_BIN" --check >/dev/null  # warm-up
  read -r check_ms _ check_kib check_cpu < <("$tools/measure" "$BENCH_REPEATS" "$file" "$KELV_BIN" --check)
  read -r floor_ms _ floor_kib floor_cpu < <("$tools/measure" "$BENCH_REPEATS" "$file" "$tools/parse_floor" "$lines")
  rm -f "$lines"
  awk -v label="$label" -v count="$count" -v t="$check_ms" -v c="$check_cpu" -v kib="$check_kib" \
      -v ft="$floor_ms" -v fc="$floor_cpu" -v fkib="$floor_kib" 'BEGIN {
    ratio = c / (fc > 0 ? fc : 0.1)
    printf "%-11s %-30s %8d lines  wall %7.1f ms  cpu %7.1f ms  peak %6.1f MiB\n",
      "--check", label, count, t, c, kib / 1024
    printf "%-11s %-30s floor (read, one parse, write the lines): wall %7.1f ms  cpu %7.1f ms  peak %6.1f MiB;" \
      " %.2fx in processor time %s\n", "", "", ft, fc, fkib / 1024, ratio, (ratio <= 1.2 ? "(ok)" : "(ABOVE 1.2x)")
  }'
done
