// Positions, ranges and locations as the protocol's JSON objects. Every range a navigation
// reply carries is written here, so a change in how columns are counted has one home.
#pragma once

#include <memory_resource>
#include <string_view>

#include "base/output_buffer.h"
#include "json/json_value.h"
#include "lsp/cursor.h"

namespace kelv::lsp {

// {"start","end"}. Throws std::bad_alloc.
JsonValue range_json(std::pmr::memory_resource* memory, const Span& span);
// {"uri","range"}. Throws std::bad_alloc.
JsonValue location_json(std::pmr::memory_resource* memory, std::string_view uri, const Span& span);

// Appends the text of range_json's value, for replies written straight as text.
void append_range_json(OutputBuffer& out, const Span& span);

}  // namespace kelv::lsp
