#!/usr/bin/env bash
# The C++ library beside the command line: --to-json and a library user's program calling
# kelv::to_json (bench/tools/library_convert.cpp) on the same documents, one after the other.
source "$(dirname "$0")/../lib.sh"
root="$(cd "$(dirname "$0")/../.." && pwd)"
tool=$root/build/bench/tools/library_convert
"${CXX:-c++}" -O2 -std=c++20 -I"$root/include" -o "$tool" "$root/bench/tools/library_convert.cpp" \
  "$root/build/release/libkelv.a"
for form in object-array dense; do
  for size in 1 16; do
    file=$BENCH_DATA/$form-${size}mib.kelv
    bench_file --to-json "$form $size MiB" "$file"
    KELV_BIN=$tool bench_file to-json "$form $size MiB" "$file"
  done
done
