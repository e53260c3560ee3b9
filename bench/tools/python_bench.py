"""The Python module beside the standard library's json and Debian's ujson, on the same
data: loads of the Kelv text against loads of its JSON text, dumps of the value against
dumps to JSON. Prints per document the median wall time of each call and kelv's as a
multiple of json's, then the peak memory each call adds, measured in a fresh process as the
rise of the resident set's high-water mark (VmHWM) over the resident set just before the
call, the input made, collected and the free memory given back (malloc_trim) already: it
counts the C++ engine's memory, which tracemalloc does not see.

    python_bench.py REPEATS FILE...
"""

import ctypes
import gc
import json
import statistics
import subprocess
import sys
import time
import warnings

import ujson

import kelv

warnings.simplefilter("ignore", kelv.RoundTripWarning)


def inputs(path):
    kelv_text = open(path, encoding="utf-8").read()
    value = kelv.loads(kelv_text)
    return kelv_text, json.dumps(value), value


CALLS = {
    "kelv.loads": lambda k, j, v: kelv.loads(k),
    "json.loads": lambda k, j, v: json.loads(j),
    "ujson.loads": lambda k, j, v: ujson.loads(j),
    "kelv.dumps": lambda k, j, v: kelv.dumps(v),
    "json.dumps": lambda k, j, v: json.dumps(v),
    "ujson.dumps": lambda k, j, v: ujson.dumps(v, ensure_ascii=True, escape_forward_slashes=False),
}


def median_seconds(call, args, repeats):
    call(*args)  # warm-up: a str's UTF-8 form is made once and kept, as a program that keeps its text has it
    times = []
    for _ in range(repeats):
        gc.collect()
        gc.disable()
        start = time.perf_counter()
        result = call(*args)
        times.append(time.perf_counter() - start)
        gc.enable()
        del result
    return statistics.median(times)


def kib(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field):
                return int(line.split()[1])
    raise RuntimeError(field)


def peak_child(path, name):
    """Run in a fresh process: the KiB the call adds at its peak."""
    args = inputs(path)
    call = CALLS[name]
    if name == "kelv.loads":
        kelv.loads("[1]")
        args[0].encode("utf-8")
    gc.collect()
    # Memory freed while the input was made would otherwise stay resident and serve the
    # call unseen.
    ctypes.CDLL("libc.so.6").malloc_trim(0)
    with open("/proc/self/clear_refs", "w") as clear:
        clear.write("5")  # the high-water mark starts again from the resident set now
    before = kib("VmRSS:")
    result = call(*args)
    print(kib("VmHWM:") - before)
    del result


def peak_kib(path, name):
    done = subprocess.run([sys.executable, __file__, "--peak", path, name], capture_output=True, text=True, check=True)
    return int(done.stdout)


def main():
    if sys.argv[1] == "--peak":
        peak_child(sys.argv[2], sys.argv[3])
        return
    repeats = int(sys.argv[1])
    print(f"kelv {kelv.__version__} beside json and ujson {ujson.__version__}: median of {repeats} runs; "
          "peak is the resident memory the call adds (VmHWM)")
    for path in sys.argv[2:]:
        args = inputs(path)
        name = path.rsplit("/", 1)[-1]
        print(f"{name}: Kelv {len(args[0].encode()) / 2**20:.1f} MiB, JSON {len(args[1].encode()) / 2**20:.1f} MiB")
        seconds = {call: median_seconds(CALLS[call], args, repeats) for call in CALLS}
        peaks = {call: peak_kib(path, call) for call in CALLS}
        for verb in ("loads", "dumps"):
            ours, base, other = seconds[f"kelv.{verb}"], seconds[f"json.{verb}"], seconds[f"ujson.{verb}"]
            print(f"  {verb}: kelv {ours * 1e3:8.1f} ms  json {base * 1e3:8.1f} ms  ujson {other * 1e3:8.1f} ms"
                  f"   kelv/json {ours / base:5.2f}  kelv/ujson {ours / other:5.2f}")
            p_ours, p_base, p_other = peaks[f"kelv.{verb}"], peaks[f"json.{verb}"], peaks[f"ujson.{verb}"]
            print(f"  {verb} peak: kelv {p_ours / 1024:7.1f} MiB  json {p_base / 1024:7.1f} MiB  "
                  f"ujson {p_other / 1024:7.1f} MiB   kelv/json {p_ours / max(p_base, 1):5.2f}")


if __name__ == "__main__":
    main()
