# Helpers for the bench case scripts (bench/cases/*.sh), which `bench/run` starts with
#   KELV_BIN      the optimised lsp-kelv
#   BENCH_DATA    the generated documents, FORM-SIZEmib.kelv for the forms object-array,
#                 single-object, plain-array and dense and the sizes 1, 4 and 16
#   BENCH_REPEATS counted runs per measurement (one warm-up run comes first)
#   BENCH_FLOOR   the floor copy (bench/tools/floor_copy.cpp): reads the input as lsp-kelv
#                 does and writes it back; each figure is also given as a multiple of it
# A case script sources this file and calls bench_file or bench_mode once per line it
# wants printed.

set -euo pipefail

BENCH_FORMS=(object-array single-object plain-array dense)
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

# One run of COMMAND... with standard input from FILE: appends its wall seconds, CPU
# seconds and peak KiB to the arrays named by the first three arguments; returns its status.
timed_run() {
  local -n walls=$1 cpu_list=$2 peak_list=$3
  local file=$4
  shift 4
  local rss_file=$BENCH_TIMES_FILE.rss cpu_start cpu_end start end status=0
  children_cpu_seconds >"$BENCH_TIMES_FILE.cpu"
  cpu_start=$(<"$BENCH_TIMES_FILE.cpu")
  start=$EPOCHREALTIME
  /usr/bin/time -f %M -o "$rss_file" "$@" <"$file" >/dev/null 2>&1 || status=$?
  end=$EPOCHREALTIME
  children_cpu_seconds >"$BENCH_TIMES_FILE.cpu"
  cpu_end=$(<"$BENCH_TIMES_FILE.cpu")
  walls+=("$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f", e - s }')")
  cpu_list+=("$(awk -v s="$cpu_start" -v e="$cpu_end" 'BEGIN { printf "%.6f", e - s }')")
  peak_list+=("$(tail -n 1 "$rss_file")")
  return "$status"
}

# bench_file OPTION LABEL FILE: runs `lsp-kelv OPTION < FILE` BENCH_REPEATS times, each time
# right after the floor copy of the same file, and prints one line: the median wall time and
# throughput in MB/s (10^6 bytes of input per second); the median CPU time (user + system,
# steadier than wall time on a busy machine); both as multiples of the floor copy's medians
# in the same run; and the peak resident memory, in MiB and as a multiple of the input.
bench_file() {
  local option=$1 label=$2 file=$3
  local bytes run times=() cpus=() peaks=() floor_times=() floor_cpus=() floor_peaks=()
  bytes=$(stat -c %s "$file")
  BENCH_TIMES_FILE=$(mktemp)
  for ((run = 0; run <= BENCH_REPEATS; run++)); do
    timed_run floor_times floor_cpus floor_peaks "$file" "$BENCH_FLOOR"
    if ! timed_run times cpus peaks "$file" "$KELV_BIN" "$option"; then
      printf '%-10s %-26s FAILED\n' "$option" "$label"
      rm -f "$BENCH_TIMES_FILE"*
      return 0
    fi
    if [ "$run" -eq 0 ]; then  # warm-up
      times=() cpus=() peaks=() floor_times=() floor_cpus=() floor_peaks=()
    fi
  done
  rm -f "$BENCH_TIMES_FILE"*
  awk -v option="$option" -v label="$label" -v bytes="$bytes" -v t="$(median "${times[@]}")" \
    -v c="$(median "${cpus[@]}")" -v kib="$(median "${peaks[@]}")" -v ft="$(median "${floor_times[@]}")" \
    -v fc="$(median "${floor_cpus[@]}")" 'BEGIN {
    if (fc < 0.001) fc = 0.001
    printf "%-11s %-20s wall %7.1f ms %6.1f MB/s = %4.1fx floor   cpu %7.1f ms = %4.1fx floor   peak %6.1f MiB = %4.1fx input\n",
      option, label, t * 1000, bytes / t / 1e6, t / ft, c * 1000, c / fc, kib / 1024, kib * 1024 / bytes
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
