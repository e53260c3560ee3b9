#!/usr/bin/env bash
# --from-json on JSON exports shaped like a database dump (an array of records with nested
# objects and arrays) of 1, 4 and 16 MiB, and one of 16 MiB with an optional key, against
# `jq -c .` on the same files in the same run. Per size: median wall time and throughput, time per MiB (flat when growth is
# linear), peak resident memory as a multiple of the input, in all and above the process's
# own baseline, and the speed-up over jq in wall time and in processor time (the fairer
# figure when other work shares the machine). Targets: 10 times jq's speed, and memory
# above the baseline at most 3 times the input. Runs from bench/run or alone.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${KELV_BIN:-}" ]; then
  (cd "$here/.." && scripts/build >/dev/null)
  export KELV_BIN=$here/../build/release/lsp-kelv BENCH_DATA=$here/../build/bench/data BENCH_REPEATS=${BENCH_REPEATS:-5}
fi
source "$here/lib.sh"

if ! command -v jq >/dev/null; then
  apt-get -o DPkg::Lock::Timeout=900 update -qq >/dev/null && apt-get -o DPkg::Lock::Timeout=900 install -y -qq jq >/dev/null
fi
tools=$BENCH_DATA/../tools
mkdir -p "$tools" "$BENCH_DATA"
for tool in json_export measure; do
  if [ ! -x "$tools/$tool" ] || [ "$here/tools/$tool.cpp" -nt "$tools/$tool" ]; then
    "${CXX:-c++}" -O2 -std=c++20 -o "$tools/$tool" "$here/tools/$tool.cpp"
  fi
done

read -r _ _ baseline_kib _ < <("$tools/measure" 3 /dev/null "$KELV_BIN" --version)
# The exports of every size, then one of 16 MiB whose first record lacks a key that later
# ones have: its header is known only at the end, and its rows are written on a second read.
runs=()
for size in "${BENCH_SIZES[@]}"; do runs+=("json-export $size"); done
runs+=("json-optional 16")
for run in "${runs[@]}"; do
  read -r form size <<<"$run"
  file=$BENCH_DATA/$form-${size}mib.json
  if [ ! -s "$file" ] || [ "$tools/json_export" -nt "$file" ]; then
    if [ "$form" = json-optional ]; then
      "$tools/json_export" $((size * 1024 * 1024)) optional >"$file"
    else
      "$tools/json_export" $((size * 1024 * 1024)) >"$file"
    fi
  fi
  bytes=$(stat -c %s "$file")
  "$tools/measure" 1 "$file" "$KELV_BIN" --from-json >/dev/null  # warm-up
  read -r kelv_ms _ kelv_kib kelv_cpu < <("$tools/measure" "$BENCH_REPEATS" "$file" "$KELV_BIN" --from-json)
  read -r jq_ms _ jq_kib jq_cpu < <("$tools/measure" 3 "$file" jq -c .)
  awk -v label="$form $size MiB" -v bytes="$bytes" -v t="$kelv_ms" -v kib="$kelv_kib" -v cpu="$kelv_cpu" \
      -v jt="$jq_ms" -v jkib="$jq_kib" -v jcpu="$jq_cpu" -v base="$baseline_kib" 'BEGIN {
    mib = bytes / 1048576; net = (kib - base) * 1024 / bytes
    speedup = jt / t; cpu_speedup = jcpu / (cpu > 0 ? cpu : 0.1)
    printf "%-11s %-26s %8.1f ms %8.1f MB/s   peak %7.1f MiB = %5.1fx input\n",
      "--from-json", label, t, bytes / t / 1e3, kib / 1024, kib * 1024 / bytes
    printf "%-11s %-26s %.2f ms per MiB, processor %.1f ms; %.2fx input above the %.1f MiB baseline %s\n",
      "", "", t / mib, cpu, net, base / 1024, (net <= 3 ? "(ok)" : "(ABOVE 3x)")
    printf "%-11s %-26s jq -c . %.1f ms, processor %.1f ms, peak %.1f MiB: %.1fx faster, %.1fx in processor time %s\n",
      "", "", jt, jcpu, jkib / 1024, speedup, cpu_speedup, (speedup >= 10 ? "(ok)" : "(BELOW 10x)")
  }'
done
