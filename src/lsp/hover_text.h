// The hover text of a node: a short Markdown description of the schema, field, type, tuple,
// array or value whose own token lies under the mouse.
#pragma once

#include <optional>

#include "base/output_buffer.h"
#include "notation/document.h"

namespace kelv::lsp {

// Appends the description of `node`; nothing for the document root, an array type or no node.
// With `whole_names`, a field name the parser read in pieces is one field, named as written,
// wherever the mouse is on it.
void append_hover_text(const std::optional<Node>& node, OutputBuffer& out, bool whole_names = false);

}  // namespace kelv::lsp
