// Where a conversion's failure points in its input, for the surfaces that show a place with
// the error's name (the C++ library, the Python module). Asked only after a failure, so
// each reads its input again rather than making every conversion carry a place.
#pragma once

#include <optional>
#include <string_view>

#include "notation/schema_checks.h"

namespace kelv {

// The start of the first error-severity failure of a Kelv text: what makes to_json give
// ParseError. None for a text without one, or when memory runs out.
std::optional<LineColumn> parse_error_place(std::string_view text);

// The byte of a JSON text where reading stopped with an error (SyntaxError, DuplicateField,
// UnexpectedEndOfInput). None for a text that reads, or when memory runs out.
std::optional<LineColumn> json_error_place(std::string_view json);

// The zero-based line and byte column of `offset` in `text`.
LineColumn line_column_at(std::string_view text, std::size_t offset);

}  // namespace kelv
