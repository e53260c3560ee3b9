// Reads one JSON text (RFC 8259) into a JsonValue tree in an arena.
#pragma once

#include <memory_resource>
#include <string_view>

#include "base/result.h"
#include "json/json_value.h"

namespace kelv {

// SyntaxError, UnexpectedEndOfInput, DuplicateField or OutOfMemory on failure. Strings of
// the tree may point into `text`.
Result<JsonValue> read_json(std::string_view text, std::pmr::memory_resource* memory);

}  // namespace kelv
