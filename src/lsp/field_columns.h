// Kelv data is positional: the third value of a tuple fills the third field of its schema.
// These lookups make that link explicit for go-to-field, highlights, references and rename:
// the field a position names or fills, and every value that fills a given field.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <span>
#include <vector>

#include "lsp/server.h"
#include "notation/document.h"

namespace kelv::lsp {

// One field on the way from the header's schema down to a nested field, with its index
// among the fields of its schema (the position of its values in their tuples).
// A field name read in pieces (`e-mail`) is one field, named by its first piece.
struct FieldStep {
  Node field;
  std::uint32_t index = 0;
  Node type;  // the field's type; none without one
};

enum class TargetKind : std::uint8_t { none, field_name, value };

struct ColumnTarget {
  TargetKind kind = TargetKind::none;
  Node node{};         // the node whose own token holds the position
  Node field{};        // the field it names or fills; no node when none does
  Node field_name_end{};  // the field node that ends that field's name (itself, but for a name read in pieces)
  Node object_schema{};  // for a tuple that an object schema describes: that schema
  // The fields from the header down to `field`; empty when `field` is not reached from the
  // header (an inline object's field, or a value the header does not describe).
  std::pmr::vector<FieldStep> path;
};

// The field name or data value whose own token holds the position (of two adjacent
// tokens the later), with the field it belongs to. Throws std::bad_alloc.
ColumnTarget column_target_at(const Document& document, Position position, std::pmr::memory_resource* memory);

// The span of the target's field name as written; only when it has a field.
Span field_name_span(const ColumnTarget& target);

// A stretch of the text by lines and by byte offsets, first to last, both included: what
// lies in both counts as inside.
struct TextWindow {
  std::uint32_t first_line = 0;
  std::uint32_t last_line = UINT32_MAX;
  std::uint32_t first_offset = 0;
  std::uint32_t last_offset = UINT32_MAX;
};

// The values that fill the last field of `path` in the tuples the header describes, in
// text order, keeping those whose token starts within `window`; containers outside the
// window are not entered. Throws std::bad_alloc.
std::pmr::vector<Node> column_values(const Document& document, std::span<const FieldStep> path, TextWindow window,
                                     std::pmr::memory_resource* memory);

}  // namespace kelv::lsp
