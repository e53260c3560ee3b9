#!/usr/bin/env bash
# --from-json on database-style JSON exports of 1, 4 and 16 MiB, against `jq -c .` on the
# same files in the same run: wall time (median of several runs), peak memory, and time per
# MiB to show the growth is linear. Runs alone or from bench/run; prints one line per size.
# Targets: at least 10 times faster than jq; peak memory above the process's own baseline
# at most 3 times the input.
set -euo pipefail
cd "$(dirname "$0")/../.."

binary=${KELV_BINARY:-build/release/lsp-kelv}
[ -x "$binary" ] || scripts/build >/dev/null
if ! command -v jq >/dev/null; then
  apt-get update -qq >/dev/null && apt-get install -y -qq jq >/dev/null
fi

work=build/bench
mkdir -p "$work"
for tool in json_export measure; do
  if [ ! -x "$work/$tool" ] || [ "bench/tools/$tool.cpp" -nt "$work/$tool" ]; then
    c++ -O2 -std=c++20 -o "$work/$tool" "bench/tools/$tool.cpp"
  fi
done

runs=${BENCH_RUNS:-7}
read -r _ _ baseline_kib < <("$work/measure" 3 /dev/null "$binary" --version)

for mib in 1 4 16; do
  file="$work/export-$mib.json"
  [ -s "$file" ] || "$work/json_export" $((mib * 1048576)) >"$file"
  bytes=$(stat -c %s "$file")
  read -r kelv_ms kelv_min kelv_kib < <("$work/measure" "$runs" "$file" "$binary" --from-json)
  read -r jq_ms _ jq_kib < <("$work/measure" 3 "$file" jq -c .)
  awk -v mib="$mib" -v bytes="$bytes" -v k="$kelv_ms" -v kmin="$kelv_min" -v kk="$kelv_kib" \
      -v j="$jq_ms" -v jk="$jq_kib" -v base="$baseline_kib" 'BEGIN {
    input_kib = bytes / 1024; speedup = j / k; net = (kk - base) / input_kib
    printf "from_json %2d MiB: lsp-kelv %.1f ms (fastest %.1f, %.2f ms/MiB), peak %.1f MiB (%.2fx input above the %.1f MiB baseline); jq -c . %.1f ms, peak %.1f MiB; %.1fx faster %s %s\n",
      mib, k, kmin, k / (bytes / 1048576), kk / 1024, net, base / 1024, j, jk / 1024, speedup,
      (speedup >= 10 ? "[speed ok]" : "[speed BELOW 10x]"), (net <= 3 ? "[memory ok]" : "[memory ABOVE 3x]")
  }'
done
