// Position lookups shared by hover, completion and cursor information: the node whose own
// token lies under a position, and the data value under or nearest to it, described by a
// value path such as `$[1].address.city`, a type label and the span of the value.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "lsp/protocol.h"
#include "notation/document.h"

namespace kelv::lsp {

// The value at a position; when nothing is found, texts are empty and the span all zero.
struct CursorInfo {
  std::string_view path;
  std::string_view type;
  Span span;
  bool found = false;
  // Not found since the position is on a value past the last field of its header, which
  // has `header_fields` fields: such a value has no path.
  bool beyond_fields = false;
  std::uint32_t header_fields = 0;
};

// The last node of a pre-order walk whose own token span holds the position: the deepest
// one, and of two adjacent tokens the later. Children never widen a node's match.
std::optional<Node> node_at(const Document& document, std::uint32_t line, std::uint32_t character);

// The label a value earns by its own form: "tuple", "array", "str", "int", "float", "bool" or "value".
std::string_view value_type_label(Node node);

// The label a schema-side node gives the value it describes, e.g. "object" or "array<int>".
// Allocates only for array types; fails only with OutOfMemory.
Result<std::string_view> schema_type_label(Node node, std::pmr::memory_resource* memory);

// The value whose span holds the position, its edges included, when that value has no parts
// with paths of their own (the smallest such); else nothing when the position is on a value
// beyond its header's fields; else the tuple or array whose span holds the position, or a
// smaller value that starts or ends on its line; nothing when no value starts or ends there.
// With `whole_names`, a field name the parser read in pieces is one field of the path.
Result<CursorInfo> cursor_info(const Document& document, std::uint32_t line, std::uint32_t character,
                               std::pmr::memory_resource* memory, bool whole_names = false);

}  // namespace kelv::lsp
