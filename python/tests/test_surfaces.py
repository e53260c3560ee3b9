"""The repository's one table of cases (tests/cases/surfaces.json), through the module: each
call gives the table's result where it names one, and always what the command line gives."""

import json
import warnings

import pytest

import kelv
from conftest import case_input, surface_cases

SEVERITY_WORDS = {1: "error", 2: "warning", 3: "information"}
MODES = {"to_json": "--to-json", "from_json": "--from-json", "format": "--format", "compress": "--compress",
         "check": "--check"}


def call(operation, text):
    """The operation's text, the warnings it gave, and its KelvError or None."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            result = getattr(kelv, operation)(text)
        except kelv.KelvError as error:
            return None, caught, error
    return result, caught, None


@pytest.mark.parametrize("case", surface_cases(), ids=lambda case: case["name"])
def test_table_case(case, cli):
    text = case_input(case)
    result, caught, error = call(case["operation"], text)
    if "error" in case:
        assert error is not None and error.name == case["error"]
        if "place" in case:
            assert [error.line, error.column] == case["place"]
    else:
        assert error is None, error
    if "output" in case:
        assert result == case["output"]
    words = [str(each.message) for each in caught if issubclass(each.category, kelv.RoundTripWarning)]
    assert words == ([case["warning"]] if "warning" in case else [])
    if case["operation"] == "check":
        check_case(case, text, result, cli)
    elif error is None:
        assert result == cli.text(MODES[case["operation"]], text)
    else:
        assert error.name == cli.error(MODES[case["operation"]], text)


def check_case(case, text, diagnostics, cli):
    if "diagnostics" in case:
        assert [list(each) for each in diagnostics] == case["diagnostics"]
    _, out, _ = cli.run("--check", text)
    printed = [f"<stdin>:{d.line + 1}:{d.column + 1}: {SEVERITY_WORDS[d.severity]}: {d.message}" for d in diagnostics]
    assert printed == out.decode("utf-8").splitlines()


@pytest.mark.parametrize("case", [c for c in surface_cases() if c["operation"] == "to_json"], ids=lambda c: c["name"])
def test_loads_of_table_text(case, cli):
    """loads gives the data of the command line's JSON and its warning, or its error."""
    text = case_input(case)
    converted = cli.text("--to-json", text)
    if converted is None:
        with pytest.raises(kelv.KelvError) as raised:
            kelv.loads(text)
        assert raised.value.name == cli.error("--to-json", text)
        if "place" in case:
            assert [raised.value.line, raised.value.column] == case["place"]
    else:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            assert kelv.loads(text) == json.loads(converted)
        words = [str(each.message) for each in caught if issubclass(each.category, kelv.RoundTripWarning)]
        assert words == ([case["warning"]] if "warning" in case else [])


@pytest.mark.parametrize("case", [c for c in surface_cases() if c["operation"] == "from_json" and "error" not in c],
                         ids=lambda c: c["name"])
def test_dumps_of_table_data(case, cli):
    """dumps of the data json.loads reads gives --from-json of json.dumps of that data."""
    data = json.loads(case_input(case).lstrip("\ufeff"))
    try:
        json_text = json.dumps(data, allow_nan=False)
    except ValueError:
        with pytest.raises(ValueError):
            kelv.dumps(data)
        return
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", kelv.RoundTripWarning)
        assert kelv.dumps(data) == cli.text("--from-json", json_text)
        assert kelv.dumps(data, compact=True) == cli.text("--compress", cli.text("--from-json", json_text))
