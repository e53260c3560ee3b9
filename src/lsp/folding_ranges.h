// The folding ranges of a document, as "textDocument/foldingRange" writes them.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <string_view>

#include "base/output_buffer.h"
#include "notation/document.h"

namespace kelv::lsp {

// How entries are looked at: rows that lie on one line each (all but a few in a large
// table) fold nothing, and are passed over unless every entry is to be walked.
enum class FoldWalk : std::uint8_t { pass_over_one_line_entries, every_entry };

// Appends the JSON array of the folds of `root`'s text, at most `limit`. Throws std::bad_alloc.
void write_folding_ranges(Node root, std::string_view text, std::uint32_t limit, std::pmr::memory_resource* memory,
                          OutputBuffer& out, FoldWalk walk = FoldWalk::pass_over_one_line_entries);

}  // namespace kelv::lsp
