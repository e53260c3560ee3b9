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

}  // namespace kelv
