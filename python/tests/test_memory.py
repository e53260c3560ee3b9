"""No call keeps references or memory: reference counts of what goes in and comes out, the
count of live objects, and the resident memory stay flat over 10,000 calls."""

import gc
import os
import sys
import warnings

import pytest

import kelv

CALLS = 10_000
TEXT = "[{zq_name,age@int,tags@[str],home@{city}}]:(Alice,30,[a,b],(Oslo)),(Bob,25,[],(Lisbon)),(Åsa,,[x],())"
VALUE = kelv.loads(TEXT)
BAD = "[{name,age@int}]:(Alice,30"


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * 4096


def each_call():
    kelv.dumps(VALUE)
    kelv.dumps(VALUE, compact=True)
    kelv.loads(TEXT)
    kelv.loads(TEXT.encode())
    kelv.format(TEXT)
    kelv.compress(TEXT)
    kelv.to_json(TEXT)
    kelv.from_json('{"a":[1,2,{"b":null}]}')
    kelv.check(BAD)
    kelv.dumps([{"a": 1}, {"a": {"b": 2}}])  # warns
    for failing in (lambda: kelv.loads(BAD), lambda: kelv.from_json("[1,"), lambda: kelv.dumps([1, object()]),
                    lambda: kelv.dumps({"a": float("nan")}), lambda: kelv.dumps({"a": {1: 1, "1": 2}})):
        with pytest.raises((ValueError, TypeError)):
            failing()


def test_reference_counts_objects_and_memory_stay_flat():
    key = next(iter(VALUE[0]))
    counted = [TEXT, VALUE, VALUE[0], key, VALUE[0]["zq_name"], None, True]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        for _ in range(200):
            each_call()
        gc.collect()
        before_counts = [sys.getrefcount(each) for each in counted]
        before_objects = len(gc.get_objects())
        before_memory = resident_bytes()
        for _ in range(CALLS):
            each_call()
        gc.collect()
    after_counts = [sys.getrefcount(each) for each in counted]
    assert after_counts[:5] == before_counts[:5], (before_counts, after_counts)
    assert len(gc.get_objects()) - before_objects < 100
    if not os.environ.get("KELV_SANITIZED"):  # the sanitizers keep freed memory a while
        assert resident_bytes() - before_memory < 4 * 1024 * 1024
