"""What the Python module's tests share: the command line they compare with (KELV_BIN,
built by scripts/build beforehand) and the repository's table of cases."""

import json
import os
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
KELV_BIN = os.environ.get("KELV_BIN", str(ROOT / "build" / "release" / "lsp-kelv"))


class Cli:
    """lsp-kelv run as a process, as a shell would."""

    def run(self, mode, data):
        if isinstance(data, str):
            data = data.encode("utf-8")
        done = subprocess.run([KELV_BIN, mode], input=data, capture_output=True, check=False)
        return done.returncode, done.stdout, done.stderr.decode("utf-8", "replace")

    def text(self, mode, data):
        """The output as str, or None when the program fails."""
        code, out, _ = self.run(mode, data)
        return out.decode("utf-8", "surrogateescape") if code == 0 else None

    def error(self, mode, data):
        """The error name the program reports, or None when it succeeds."""
        code, _, err = self.run(mode, data)
        if code == 0:
            return None
        name = err.strip().splitlines()[-1].removeprefix("error: ")
        return name.removeprefix("error.")


@pytest.fixture(scope="session")
def cli():
    assert os.access(KELV_BIN, os.X_OK), f"{KELV_BIN}: build it first (scripts/build)"
    return Cli()


def surface_cases():
    table = json.loads((ROOT / "tests" / "cases" / "surfaces.json").read_text(encoding="utf-8"))
    return table["cases"]


def case_input(case):
    if "input_hex" in case:
        return bytes.fromhex(case["input_hex"])
    return case["input"]
