// Field-name hints for positional data: pairs every tuple with the schema before it and
// names the field of each value, through nested objects and arrays of objects.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <span>
#include <string_view>
#include <vector>

#include "base/output_buffer.h"
#include "notation/document.h"

namespace kelv::lsp {

struct InlayHint {
  std::string_view label;  // the field's name as written, then ":"
  std::uint32_t line = 0;
  std::uint32_t column = 0;  // a byte column
};

using HintList = std::pmr::vector<InlayHint>;

// Appends the hints of every tuple under the document node `root`, in text order: a field's
// hint comes before the hints inside its value. Labels are allocated with the list's
// memory. Iterative, so nesting depth is bounded only by memory. May throw std::bad_alloc.
void collect_hints(const Node& root, HintList& hints);

// Appends the hints as a JSON array of {"position":{"line","character"},"label","kind":1}
// objects, in order.
void write_hints(std::span<const InlayHint> hints, OutputBuffer& out);

}  // namespace kelv::lsp
