// Writes a JsonValue tree as compact JSON text into the shared output buffer.
#pragma once

#include <string_view>

#include "base/output_buffer.h"
#include "json/json_value.h"

namespace kelv {

// No blanks or line breaks, members in the object's order. Iterative, so any depth is
// safe. Allocation failure shows in `out.failed()`; a failure of the writer's own stack
// throws std::bad_alloc.
void write_json(const JsonValue& value, OutputBuffer& out);
// A JSON string literal with the program's escapes; ill-formed UTF-8 becomes U+FFFD.
void write_json_string(std::string_view text, OutputBuffer& out);
// The same without its quotes: for a string written piece by piece, each ending on a
// character boundary.
void write_json_string_body(std::string_view text, OutputBuffer& out);
// A JSON string from a string literal whose escapes are already written, quotes included,
// as the notation's quoted strings are. Escapes that JSON knows stay as written; a
// backslash that starts none (`\q`, a lone surrogate) is doubled, so its text is kept;
// every other byte as in write_json_string.
void write_json_string_literal(std::string_view literal, OutputBuffer& out);
// JSON's number grammar: an optional "-", digits without a leading zero, an optional
// fraction and an optional exponent. A text that passes may be written as it is.
bool is_json_number(std::string_view text);

}  // namespace kelv
