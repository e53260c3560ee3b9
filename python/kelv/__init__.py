"""Kelv, the compact schema-first notation, from Python: the conversions and the check of
lsp-kelv's command line, byte for byte, over the same engine.

    kelv.dumps(value, *, compact=False) -> str    Python values to Kelv (--from-json)
    kelv.loads(text) -> value                     Kelv to Python values (--to-json)
    kelv.format(text), kelv.compress(text)        --format, --compress
    kelv.to_json(text), kelv.from_json(json)      --to-json, --from-json
    kelv.check(text) -> list[Diagnostic]          --check

Texts are str or bytes of UTF-8, at most 16 MiB. Places (KelvError.line and .column, the
fields of a Diagnostic) are zero-based, columns counted in UTF-8 bytes, as the C++ API and
editors count them; `lsp-kelv --check` prints both plus one.
"""

from enum import IntEnum
from typing import NamedTuple, Optional

from . import _kelv

__all__ = [
    "dumps", "loads", "format", "compress", "to_json", "from_json", "check",
    "KelvError", "RoundTripWarning", "Diagnostic", "Severity",
]
__version__ = _kelv.__version__


class KelvError(ValueError):
    """A text the engine cannot convert, or data it cannot write.

    `name` is the program's error name (ParseError, SyntaxError, UnexpectedEndOfInput,
    DuplicateField, StreamTooLong, OutOfMemory); `line` and `column` the zero-based place
    in the input where it shows one, else None.
    """

    def __init__(self, name: str, line: Optional[int] = None, column: Optional[int] = None, detail: str = ""):
        self.name = name
        self.line = line
        self.column = column
        self.detail = detail
        message = name
        if line is not None:
            message += f" at line {line}, column {column} (zero-based)"
        if detail:
            message += f": {detail}"
        super().__init__(message)

    def __reduce__(self):
        return (KelvError, (self.name, self.line, self.column, self.detail))


class RoundTripWarning(UserWarning):
    """Some values do not fit the header inferred from the data: the Kelv text will not
    convert back to the same data. The words are the command line's."""


class Severity(IntEnum):
    ERROR = 1
    WARNING = 2
    INFORMATION = 3


class Diagnostic(NamedTuple):
    """One diagnostic as `lsp-kelv --check` prints it; places zero-based, end exclusive."""

    line: int
    column: int
    end_line: int
    end_column: int
    severity: Severity
    message: str
    code: str  # a schema check's name ("value-type"); empty for the reader's own


def _diagnostic(line, column, end_line, end_column, severity, message, code):
    return Diagnostic(line, column, end_line, end_column, Severity(severity), message, code)


_kelv._set_types(KelvError, RoundTripWarning, _diagnostic)

dumps = _kelv.dumps
loads = _kelv.loads
format = _kelv.format
compress = _kelv.compress
to_json = _kelv.to_json
from_json = _kelv.from_json
check = _kelv.check
