// Writes a JsonValue tree as compact JSON text into the shared output buffer.
#pragma once

#include "base/output_buffer.h"
#include "json/json_value.h"

namespace kelv {

void write_json(const JsonValue& value, OutputBuffer& out);
// A JSON string literal with the program's escapes; ill-formed UTF-8 becomes U+FFFD.
void write_json_string(std::string_view text, OutputBuffer& out);

}  // namespace kelv
