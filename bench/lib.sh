# Helpers for the bench case scripts (bench/cases/*.sh), which `bench/run` starts with
#   KELV_BIN      the optimised lsp-kelv
#   BENCH_DATA    the generated documents, FORM-SIZEmib.kelv for the forms object-array,
#                 single-object and plain-array and the sizes 1, 4 and 16
#   BENCH_REPEATS counted runs per measurement (one warm-up run comes first)
# A case script sources this file and calls bench_file or bench_mode once per line it
# wants printed.

set -euo pipefail

BENCH_FORMS=(object-array single-object plain-array)
BENCH_SIZES=(1 4 16)

# CPU seconds (user + system) used so far by this shell's finished children, read from
# `times`, which must run in this shell itself (not in a command substitution).
children_cpu_seconds() {
  times >"$BENCH_TIMES_FILE"
  awk 'NR == 2 {
    split($1, u, /[ms]/); split($2, s, /[ms]/)
    printf "%.6f", u[1] * 60 + u[2] + s[1] * 60 + s[2]
  }' "$BENCH_TIMES_FILE"
}

# bench_file OPTION LABEL FILE: runs `lsp-kelv OPTION < FILE` BENCH_REPEATS times and prints
# one line: the median wall time and throughput in MB/s (10^6 bytes of input per second);
# the median CPU time (user + system, steadier than wall time on a busy machine) and the
# throughput by it; and the peak resident memory, in MiB and as a multiple of the input.
bench_file() {
  local option=$1 label=$2 file=$3
  local bytes rss_file cpu_file times=() cpus=() peaks=() start end cpu_start cpu_end status
  bytes=$(stat -c %s "$file")
  rss_file=$(mktemp)
  cpu_file=$(mktemp)
  BENCH_TIMES_FILE=$(mktemp)
  for ((run = 0; run <= BENCH_REPEATS; run++)); do
    children_cpu_seconds >"$cpu_file"
    cpu_start=$(<"$cpu_file")
    start=$EPOCHREALTIME
    status=0
    /usr/bin/time -f %M -o "$rss_file" "$KELV_BIN" "$option" <"$file" >/dev/null 2>&1 || status=$?
    end=$EPOCHREALTIME
    children_cpu_seconds >"$cpu_file"
    cpu_end=$(<"$cpu_file")
    if [ "$status" -ne 0 ]; then
      printf '%-10s %-26s FAILED with status %s\n' "$option" "$label" "$status"
      rm -f "$rss_file" "$cpu_file" "$BENCH_TIMES_FILE"
      return 0
    fi
    [ "$run" -eq 0 ] && continue  # warm-up
    times+=("$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f", e - s }')")
    cpus+=("$(awk -v s="$cpu_start" -v e="$cpu_end" 'BEGIN { printf "%.6f", e - s }')")
    peaks+=("$(tail -n 1 "$rss_file")")
  done
  rm -f "$rss_file" "$cpu_file" "$BENCH_TIMES_FILE"
  local median_time median_cpu median_peak
  median_time=$(median "${times[@]}")
  median_cpu=$(median "${cpus[@]}")
  median_peak=$(median "${peaks[@]}")
  awk -v option="$option" -v label="$label" -v bytes="$bytes" -v t="$median_time" -v c="$median_cpu" \
    -v kib="$median_peak" 'BEGIN {
    printf "%-11s %-20s wall %7.1f ms %6.1f MB/s   cpu %7.1f ms %6.1f MB/s   peak %6.1f MiB = %4.1fx input\n",
      option, label, t * 1000, bytes / t / 1e6, c * 1000, bytes / c / 1e6, kib / 1024, kib * 1024 / bytes
  }'
}

median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

# bench_mode OPTION: bench_file over every generated form and size.
bench_mode() {
  local option=$1 form size
  for form in "${BENCH_FORMS[@]}"; do
    for size in "${BENCH_SIZES[@]}"; do
      bench_file "$option" "$form $size MiB" "$BENCH_DATA/$form-${size}mib.kelv"
    done
  done
}
