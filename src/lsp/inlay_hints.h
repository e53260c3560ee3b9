// Field-name hints for positional data: pairs every tuple with the schema before it and
// names the field of each value, through nested objects and arrays of objects.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/output_buffer.h"
#include "lsp/server.h"
#include "notation/document.h"

namespace kelv::lsp {

// The label is the field's name as written followed by ":". The name is kept as a view
// into the source rather than as a copied label: a long name repeated over many tuples
// would otherwise take memory in proportion to both.
struct InlayHint {
  std::string_view field;
  std::uint32_t line = 0;
  std::uint32_t column = 0;  // a byte column
};

using HintList = std::pmr::vector<InlayHint>;

// Appends the hints of every tuple under the document node `root`, in text order: a field's
// hint comes before the hints inside its value. With a range (in bytes, both ends inside),
// only the hints at positions inside it, and top-level tuples wholly outside it are not
// walked. With `whole_names`, a field name the parser read in pieces (`e-mail`, `名前`) is
// one field, named as written; else each piece is a field of its own, as the parser read
// it. Iterative, so nesting depth is bounded only by memory. May throw std::bad_alloc.
void collect_hints(Node root, HintList& hints, const std::optional<Span>& range = std::nullopt,
                   bool whole_names = false);

// Appends the hints as a JSON array of {"position":{"line","character"},"label","kind":1}
// objects, in order, with columns as the client counts them (bytes without a converter).
// Stops early once `out` has failed (a reply past the output bound).
void write_hints(std::span<const InlayHint> hints, OutputBuffer& out, ColumnConverter* columns = nullptr);

}  // namespace kelv::lsp
