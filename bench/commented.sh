# Comment-heavy Kelv documents for the benches of --format and --to-json, sourced by their
# case scripts: the object-array document with a comment line before every record, a
# comment after every comma and one at the end of every line, made just under 1, 4 and
# 16 MiB. `commented_file SIZE` prints the path of the SIZE MiB one, making it if needed.

commented_from() {  # BASE_BYTES OUT: the generated object array, commented
  "$BENCH_DATA/../generate" object-array "$1" |
    awk '/^\(/ { print "/* record " NR ", checked */"; gsub(/, /, ", /* c */ "); print $0 " /* end */"; next }
         { print }' >"$2"
}

commented_file() {
  local size=$1 target file base made
  target=$((size * 1024 * 1024))
  file=$BENCH_DATA/commented-${size}mib.kelv
  if [ ! -s "$file" ] || [ "$BENCH_DATA/../generate" -nt "$file" ]; then
    base=$((target / 2))
    commented_from "$base" "$file"
    made=$(stat -c %s "$file")
    commented_from $((base * target / made * 99 / 100)) "$file"
  fi
  echo "$file"
}
