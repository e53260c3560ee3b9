// A plain reading of the cursor rules for the tests to compare the server's lookups with:
// every data value of a document with its path, type label and extent, found by a full walk.
#pragma once

#include <memory_resource>
#include <string_view>
#include <cstdint>
#include <vector>

#include "base/result.h"
#include "lsp/cursor.h"
#include "notation/document.h"

namespace kelv::lsp {

// One data value of a document. Texts live in the memory the entries were built in.
struct ValueEntry {
  std::string_view path;
  std::string_view type;
  Span span;
  bool has_parts = false;  // some of its children have entries of their own
};

// A value past the last field of the schema its tuple is read against: it has no entry.
struct ValueBeyondFields {
  Span span;
  std::uint32_t fields = 0;
};

// From the node's token start to the furthest token end in its subtree.
Span extent(Node node);

// Every data value of the document in pre-order, with its path, type label and extent.
// When `beyond` is given, the values past their schema's fields are listed there.
Result<std::pmr::vector<ValueEntry>> value_entries(const Document& document, std::pmr::memory_resource* memory,
                                                   std::vector<ValueBeyondFields>* beyond = nullptr);

}  // namespace kelv::lsp
