"""loads and dumps over the bench's documents (bench/generate.cpp, the four forms at 1 MiB):
loads gives json.loads of the command line's --to-json, and dumps of that data gives the
command line's --from-json of its JSON."""

import json
import os
import pathlib
import subprocess
import warnings

import pytest

import kelv
from conftest import ROOT

FORMS = ["object-array", "single-object", "plain-array", "dense"]


@pytest.fixture(scope="module")
def generate(tmp_path_factory):
    tool = pathlib.Path(os.environ.get("KELV_BENCH_GENERATE", ROOT / "build" / "bench" / "generate"))
    if not tool.exists():
        tool = tmp_path_factory.mktemp("tools") / "generate"
        subprocess.run([os.environ.get("CXX", "c++"), "-O2", "-std=c++20", "-o", str(tool),
                        str(ROOT / "bench" / "generate.cpp")], check=True)
    return lambda form, size: subprocess.run([str(tool), form, str(size)], capture_output=True, check=True).stdout


@pytest.mark.parametrize("form", FORMS)
def test_bench_documents(form, generate, cli):
    text = generate(form, 1024 * 1024)
    expected = json.loads(cli.text("--to-json", text))
    value = kelv.loads(text)
    assert json.dumps(value) == json.dumps(expected)
    assert kelv.loads(text.decode("utf-8")) == expected
    json_text = json.dumps(expected)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", kelv.RoundTripWarning)
        assert kelv.dumps(expected) == cli.text("--from-json", json_text)
        assert kelv.from_json(json_text) == cli.text("--from-json", json_text)
