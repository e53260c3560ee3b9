"""dumps and loads: the edges of json.dumps's rules, the errors, and properties over
generated values of the shapes data has (records with common keys, nested objects and
lists, numbers of every size, text with quotes, blanks, escapes and non-ASCII letters)."""

import datetime
import json
import math
import warnings

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import kelv


def from_json_cli(cli, value, compact=False):
    text = cli.text("--from-json", json.dumps(value))
    return cli.text("--compress", text) if compact else text


def dumps_quietly(value, **options):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", kelv.RoundTripWarning)
        return kelv.dumps(value, **options)


EDGE_VALUES = [
    {"name": "Alice", "age": 30},
    [{"name": "Alice", "age": 30}, {"name": "Bob", "tags": ["a", "b"]}],
    [2**63 - 1, -(2**63), 2**63, -(2**63) - 1, 2**64, 10**30, -(10**40)],
    [0.1, 1.0, -0.0, 0.0, 1e16, 1e-7, 5e-324, 1.7976931348623157e308, 2.5e-10, 123456789.125],
    [True, False, 1, 0, None, 1.0],
    {1: "int key", 2.5: "float key", True: "bool key", None: "null key", "s": "str key"},
    {float("nan"): 1, float("inf"): 2, float("-inf"): 3},
    ("a", ("b", 1), []),
    ["", " lead", "trail ", "a,b", "(x)", "\"q\"", "back\\slash", "tab\there", "line\nfeed", "nul\x00", "/*c*/"],
    ["é", "名前", "😀", "a\u2028b", "true", "false", "123", "1.5", "-", "1.2.3", "007"],
    {"": 1, "a b": 2, "int": 3, "quo\"te": 4, "名": 5},
    [[], {}, [[]], [{}], {"a": {}}, {"a": []}],
    [[1], [{"a": 1}], {"a": [{"b": 1}, 2]}],
]


@pytest.mark.parametrize("value", EDGE_VALUES, ids=range(len(EDGE_VALUES)))
def test_dumps_is_from_json_of_json_dumps(value, cli):
    assert dumps_quietly(value) == from_json_cli(cli, value)
    assert dumps_quietly(value, compact=True) == from_json_cli(cli, value, compact=True)


class Stamp(int):
    def __repr__(self):
        return "not digits"


def test_subclasses_are_their_base_types(cli):
    value = {"n": Stamp(5), "big": Stamp(2**70)}
    assert kelv.dumps(value) == from_json_cli(cli, {"n": 5, "big": 2**70})


@pytest.mark.parametrize("value, path, words", [
    ([1, 2, 3, {"when": datetime.datetime(2024, 1, 1)}], "$[3].when", "datetime"),
    ({"a": {1, 2}}, "$.a", "set"),
    ({"a b": [b"x"]}, '$."a b"[0]', "bytes"),
    ({(1, 2): 1}, "$", "a key of type tuple"),
])
def test_other_types_name_their_path(value, path, words):
    with pytest.raises(TypeError) as raised:
        kelv.dumps(value)
    assert str(raised.value).startswith(f"{path}: {words}")


@pytest.mark.parametrize("value, path", [
    ([1.0, float("nan")], "$[1]: nan"),
    ({"x": float("inf")}, "$.x: inf"),
    ({"x": [float("-inf")]}, "$.x[0]: -inf"),
    (["ok", "\ud800"], "$[1]: a str with a lone surrogate (U+D800)"),
    ({"\udc00": 1}, "$: a str with a lone surrogate (U+DC00)"),
])
def test_values_json_cannot_carry_raise_value_error(value, path):
    with pytest.raises(ValueError) as raised:
        kelv.dumps(value)
    assert not isinstance(raised.value, kelv.KelvError)
    assert str(raised.value).startswith(path)


def test_circular_reference():
    loop = {"a": []}
    loop["a"].append(loop)
    with pytest.raises(ValueError, match="circular reference"):
        kelv.dumps(loop)
    shared = [1]
    assert kelv.dumps([shared, shared]) == "[[1],[1]]"


def test_keys_that_become_the_same_string(cli):
    with pytest.raises(kelv.KelvError) as raised:
        kelv.dumps({"a": {1: "x", "1": "y"}})
    assert raised.value.name == "DuplicateField" == cli.error("--from-json", json.dumps({1: "x", "1": "y"}))
    assert raised.value.line is None and "$.a" in str(raised.value)


def test_the_warning_has_the_command_line_words(cli):
    value = [{"a": 1}, {"a": {"x": 1}}]
    with pytest.warns(kelv.RoundTripWarning) as caught:
        kelv.dumps(value)
    _, _, err = cli.run("--from-json", json.dumps(value))
    assert f"warning: {caught[0].message}" in err


@pytest.mark.parametrize("text", ["[{a,b@int}]:\n(x,1,extra)\n(y)", "[1,2]\n[3]", "{a,b}:(1)"])
def test_loads_and_to_json_warn_of_dropped_and_padded_values(text, cli):
    _, out, err = cli.run("--to-json", text)
    for call in (kelv.loads, kelv.to_json):
        with pytest.warns(kelv.RoundTripWarning) as caught:
            call(text)
        assert [f"warning: {each.message}\n" for each in caught] == [err]
    assert kelv.to_json(text) == out.decode()


def test_the_warning_of_loads_may_be_an_error():
    with warnings.catch_warnings():
        warnings.simplefilter("error", kelv.RoundTripWarning)
        with pytest.raises(kelv.RoundTripWarning, match=r"1 value was dropped \(first at 2:1\)"):
            kelv.loads("[1,2]\n[3]")
        with pytest.raises(kelv.RoundTripWarning):
            kelv.dumps([{"a": 1}, {"a": {"b": 1}}])


def test_dumps_takes_one_value_and_compact_only():
    with pytest.raises(TypeError):
        kelv.dumps()
    with pytest.raises(TypeError):
        kelv.dumps(1, True)
    with pytest.raises(TypeError):
        kelv.dumps(1, indent=2)


def test_loads_takes_str_and_bytes():
    assert kelv.loads("[1,2]") == kelv.loads(b"[1,2]") == kelv.loads("\ufeff[1,2]") == [1, 2]
    with pytest.raises(TypeError):
        kelv.loads(bytearray(b"[1]"))


def test_loads_numbers_as_json_loads(cli):
    text = "[007,1.50,-0,-0.0,1e400,12345678901234567890123,0.1,2E3,true,false,,x y]"
    assert kelv.loads(text) == json.loads(cli.text("--to-json", text))
    assert [type(v) for v in kelv.loads("[1,1.5,-0,007]")] == [int, float, int, str]
    assert math.copysign(1, kelv.loads("[-0.0]")[0]) == -1


def test_loads_strings_as_json_loads(cli):
    for text in ['["a\\u0041\\n\\"q\\""]', '["\\ud83d\\ude00 pair","\\ud800 lone"]', '[a\\,b]', b'[a\xffb]',
                 '["tab\tin quotes"]', '{"na me",x}:(1,2)']:
        assert kelv.loads(text) == json.loads(cli.text("--to-json", text)), text


def test_keys_are_shared_by_every_row():
    rows = kelv.loads("[{name,age@int}]:(Alice,30),(Bob,25)")
    assert [next(iter(row)) for row in rows][0] is [next(iter(row)) for row in rows][1]


@pytest.mark.parametrize("call, text, name, place", [
    (kelv.loads, "{name,age@int}:(Alice,30", "ParseError", (0, 24)),
    (kelv.to_json, "[1,(2]", "ParseError", (0, 6)),
    (kelv.from_json, '{\n  "a": tru}', "SyntaxError", (1, 7)),
    (kelv.from_json, '{"a":1,\n "a":2}', "DuplicateField", (1, 1)),
    (kelv.from_json, "", "UnexpectedEndOfInput", (0, 0)),
])
def test_errors_carry_name_and_place(call, text, name, place, cli):
    with pytest.raises(kelv.KelvError) as raised:
        call(text)
    error = raised.value
    assert isinstance(error, ValueError)
    assert (error.name, error.line, error.column) == (name, *place)
    assert name in str(error)


@pytest.mark.parametrize("call", [kelv.loads, kelv.format, kelv.compress, kelv.to_json, kelv.from_json, kelv.check])
def test_texts_over_16_mib(call):
    text = b"[" + b"1," * (8 * 1024 * 1024) + b"]"
    assert len(text) > 16 * 1024 * 1024
    with pytest.raises(kelv.KelvError) as raised:
        call(text)
    assert raised.value.name == "StreamTooLong" and raised.value.line is None
    at_the_bound = b"[1" + b" " * (16 * 1024 * 1024 - 3) + b"]"
    call(at_the_bound)


DEPTH = 1_000_000


def test_a_million_deep_nest_in_every_direction(cli):
    text = "[" * DEPTH + "]" * DEPTH
    value = kelv.loads(text)
    depth = 0
    while value:
        value, depth = value[0], depth + 1
    assert depth == DEPTH - 1
    nest = []
    for _ in range(DEPTH):
        nest = [nest]
    assert kelv.dumps(nest) == "[" * (DEPTH + 1) + "]" * (DEPTH + 1)
    json_text = "[" * DEPTH + "]" * DEPTH
    assert kelv.from_json(json_text) == cli.text("--from-json", json_text)
    objects = '{"a":' * DEPTH + "1" + "}" * DEPTH
    assert kelv.from_json(objects) == cli.text("--from-json", objects)


# Values of the shapes data has: records sharing keys, a few optional, nested one or two
# levels; scalars of every kind.
KEYS = st.sampled_from(["id", "name", "age", "tags", "address", "city", "e-mail", "int", "名前", "a b", ""])
TEXT = st.text(st.characters(blacklist_categories=("Cs",)), max_size=12) | st.sampled_from(
    ["", " x", "x ", "a,b", "(x)", "true", "12", "1.5", "-0", "007", "/*", "\\", "\"", "\n"])
SCALARS = (st.none() | st.booleans() | st.integers() | st.integers(min_value=-(2**80), max_value=2**80)
           | st.floats(allow_nan=False, allow_infinity=False) | TEXT)
VALUES = st.recursive(SCALARS, lambda inner: st.lists(inner, max_size=5) | st.dictionaries(KEYS, inner, max_size=5),
                      max_leaves=30)
RECORD = st.fixed_dictionaries({"id": st.integers(), "name": TEXT},
                               optional={"tags": st.lists(TEXT, max_size=3), "address": st.dictionaries(KEYS, SCALARS, max_size=3),
                                         "score": st.floats(allow_nan=False, allow_infinity=False) | st.none()})
DATA = st.lists(RECORD, max_size=8) | RECORD | VALUES

SETTINGS = settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.too_slow])


def with_nulls_for_absent_keys(value, back):
    """The value as the round trip promises it: a key some records lack reads back as null."""
    if isinstance(value, dict) and isinstance(back, dict):
        return {key: with_nulls_for_absent_keys(value.get(key), back[key]) for key in back}
    if isinstance(value, (list, tuple)) and isinstance(back, list) and len(value) == len(back):
        return [with_nulls_for_absent_keys(a, b) for a, b in zip(value, back)]
    return value


def identical(a, b):
    """The same data down to the types and the key order: 0 and 0.0 apart, -0.0 and 0.0 apart."""
    return json.dumps(a) == json.dumps(b)


def same_value(a, b):
    """Equal as data: a float with no fraction is written in the digits of an integer (2.0
    as 2, 3e16 as 30000000000000000) and reads back as that integer, which reads as the same
    float again; a bool is never equal to a number."""
    if isinstance(a, dict) and isinstance(b, dict):
        return list(a) == list(b) and all(same_value(a[key], b[key]) for key in a)
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(same_value(x, y) for x, y in zip(a, b))
    if isinstance(a, bool) or isinstance(b, bool):
        return type(a) is type(b) and a == b
    if isinstance(a, float) or isinstance(b, float):
        return isinstance(a, (int, float)) and isinstance(b, (int, float)) and float(a) == float(b)
    return type(a) is type(b) and a == b


@SETTINGS
@given(value=DATA)
def test_loads_of_dumps_gives_the_value_back_or_warns(value):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        text = kelv.dumps(value)
    if caught:
        assert all(issubclass(each.category, kelv.RoundTripWarning) for each in caught)
        return
    back = kelv.loads(text)
    expected = json.loads(json.dumps(value))
    assert same_value(with_nulls_for_absent_keys(expected, back), back)
    assert kelv.loads(kelv.dumps(value, compact=True)) == back


@settings(SETTINGS, max_examples=150)
@given(value=DATA)
def test_dumps_equals_the_command_line(value, cli):
    assert dumps_quietly(value) == from_json_cli(cli, value)


@settings(SETTINGS, max_examples=150)
@given(value=DATA)
def test_loads_equals_the_command_line_on_a_generated_corpus(value, cli):
    """Kelv texts of generated data, and the same texts cut short or with a byte changed."""
    text = dumps_quietly(value)
    for each in (text, text[: len(text) // 2], text.replace(",", ",,", 1), text.replace("(", "[", 1)):
        converted = cli.text("--to-json", each)
        if converted is None:
            with pytest.raises(kelv.KelvError):
                kelv.loads(each)
        else:
            assert identical(kelv.loads(each), json.loads(converted))
            assert kelv.to_json(each) == converted
