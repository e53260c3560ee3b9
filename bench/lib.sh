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

# bench_file OPTION LABEL FILE: runs `lsp-kelv OPTION < FILE` BENCH_REPEATS times and prints
# one line: the median wall time, the throughput in MB/s (10^6 bytes of input per second)
# and the peak resident memory, in MiB and as a multiple of the input size.
bench_file() {
  local option=$1 label=$2 file=$3
  local bytes rss_file times=() peaks=() start end status
  bytes=$(stat -c %s "$file")
  rss_file=$(mktemp)
  for ((run = 0; run <= BENCH_REPEATS; run++)); do
    start=$EPOCHREALTIME
    status=0
    /usr/bin/time -f %M -o "$rss_file" "$KELV_BIN" "$option" <"$file" >/dev/null 2>&1 || status=$?
    end=$EPOCHREALTIME
    if [ "$status" -ne 0 ]; then
      printf '%-10s %-26s FAILED with status %s\n' "$option" "$label" "$status"
      rm -f "$rss_file"
      return 0
    fi
    [ "$run" -eq 0 ] && continue  # warm-up
    times+=("$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f", e - s }')")
    peaks+=("$(tail -n 1 "$rss_file")")
  done
  rm -f "$rss_file"
  local median_time median_peak
  median_time=$(printf '%s\n' "${times[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  median_peak=$(printf '%s\n' "${peaks[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  awk -v option="$option" -v label="$label" -v bytes="$bytes" -v t="$median_time" -v kib="$median_peak" 'BEGIN {
    printf "%-10s %-26s %8.1f ms %8.1f MB/s   peak %7.1f MiB = %5.1fx input\n",
      option, label, t * 1000, bytes / t / 1e6, kib / 1024, kib * 1024 / bytes
  }'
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
