from enum import IntEnum
from typing import Any, NamedTuple, Optional, Union

__version__: str

_Text = Union[str, bytes]
# What dumps takes and loads gives: dict keys may also be int, float, bool or None, which
# dumps writes as strings, as json.dumps does.
_Value = Union[None, bool, int, float, str, list[Any], tuple[Any, ...], dict[Any, Any]]

class KelvError(ValueError):
    name: str
    line: Optional[int]
    column: Optional[int]
    detail: str
    def __init__(self, name: str, line: Optional[int] = ..., column: Optional[int] = ..., detail: str = ...) -> None: ...

class RoundTripWarning(UserWarning): ...

class Severity(IntEnum):
    ERROR = 1
    WARNING = 2
    INFORMATION = 3

class Diagnostic(NamedTuple):
    line: int
    column: int
    end_line: int
    end_column: int
    severity: Severity
    message: str
    code: str

def dumps(value: _Value, *, compact: bool = ...) -> str: ...
def loads(text: _Text) -> Any: ...
def format(text: _Text) -> str: ...
def compress(text: _Text) -> str: ...
def to_json(text: _Text) -> str: ...
def from_json(json: _Text) -> str: ...
def check(text: _Text) -> list[Diagnostic]: ...
