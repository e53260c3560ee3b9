#!/usr/bin/env bash
# The Python module (scripts/build-python) beside json and ujson on the 1 and 16 MiB
# documents (a single object's dumps holds the whole value tree, a list's does not), in a virtual environment of Debian's Python with the wheel installed
# (bench/tools/python_bench.py).
source "$(dirname "$0")/../lib.sh"
root="$(cd "$(dirname "$0")/../.." && pwd)"
wheel=$("$root/scripts/build-python" 2>/dev/null | tail -1)
venv=$root/build/bench/python-venv
rm -rf "$venv"
/usr/bin/python3 -m venv --system-site-packages "$venv"
"$venv/bin/python" -m pip install --quiet --no-index --no-deps --disable-pip-version-check "$wheel"
files=()
for form in object-array dense single-object; do
  for size in 1 16; do files+=("$BENCH_DATA/$form-${size}mib.kelv"); done
done
"$venv/bin/python" "$root/bench/tools/python_bench.py" "$BENCH_REPEATS" "${files[@]}"
