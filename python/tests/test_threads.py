"""The module called from several threads at once: every call gives what it gives alone,
while the text calls and the conversion of dumps run with the GIL released."""

import json
import threading
import time
import warnings

import kelv

RECORDS = [{"id": i, "name": f"user {i}", "tags": ["a", "b"][: i % 3], "address": {"city": "Oslo", "zip": f"{i:05}"}}
           for i in range(2000)]


def work(seed):
    data = RECORDS[seed:] + RECORDS[:seed]
    text = kelv.dumps(data)
    return [text, kelv.dumps(data, compact=True), kelv.loads(text), kelv.format(text), kelv.compress(text),
            kelv.to_json(text), kelv.from_json(json.dumps(data)), kelv.check(text + "(x")]


def test_threads_give_what_one_thread_gives():
    seeds = list(range(0, 16))
    alone = {seed: work(seed) for seed in seeds}
    results, failures = {}, []

    def run(seed):
        try:
            for _ in range(3):
                results[seed] = work(seed)
                assert results[seed] == alone[seed]
        except Exception as error:  # noqa: BLE001: reported below with the seed
            failures.append((seed, error))

    threads = [threading.Thread(target=run, args=(seed,)) for seed in seeds]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []
    assert results == alone


def test_a_list_changed_by_another_thread_while_dumps_converts():
    """The conversion reads its own copy of the structure: changes made meanwhile by a thread
    holding the GIL neither crash it nor show in a torn text."""
    data = [{"name": f"n{i}" * 20, "v": i} for i in range(50000)]
    stop = threading.Event()

    def churn():
        while not stop.is_set():
            data.append({"name": "late" * 20, "v": -1})
            data.pop()
            data[0] = {"name": "n0" * 20, "v": 0}

    thread = threading.Thread(target=churn)
    thread.start()
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            texts = {kelv.dumps(data) for _ in range(20)}
    finally:
        stop.set()
        thread.join()
    late = {"name": "late" * 20, "v": -1}
    for text in texts:
        back = kelv.loads(text)
        # A snapshot between two of the other thread's steps: with or without its row.
        assert back in (data, data + [late])


def test_the_text_calls_let_other_threads_run():
    """While a long text call runs, another Python thread goes on: with the GIL held, the
    other thread would stand still for the whole call."""
    text = kelv.dumps(RECORDS * 80)  # its JSON within 16 MiB
    json_text = kelv.to_json(text)
    for call, argument in ((kelv.to_json, text), (kelv.format, text), (kelv.from_json, json_text),
                           (kelv.check, text)):
        span = []

        def convert():
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                start = time.perf_counter()
                call(argument)
                span.extend((start, time.perf_counter()))

        worker = threading.Thread(target=convert)
        worker.start()
        ticks = []
        while worker.is_alive():
            ticks.append(time.perf_counter())
        worker.join()
        start, end = span
        inside = [tick for tick in ticks if start <= tick <= end] + [end]
        longest_pause = max(b - a for a, b in zip([start] + inside, inside))
        assert end - start > 0.02, call.__name__  # long enough to tell
        assert longest_pause < (end - start) / 2, call.__name__
