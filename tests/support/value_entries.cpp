// The reference list of value entries: every node visited, every child list taken whole,
// and each extent found by looking at every token below, with no use of the text order.
#include "support/value_entries.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <utility>

namespace kelv::lsp {
namespace {

using LineColumn = std::pair<std::uint32_t, std::uint32_t>;

// Pairs compare by line and then column, so std::min and std::max pick the earlier and later place
// in the text: (2, 9) comes before (3, 0).
LineColumn start_of(const Token& token) { return {token.line, token.column}; }
LineColumn end_of(const Token& token) { return {token.end_line(), token.end_column()}; }

// The entries hold views, so each path needs bytes in `memory` that outlive the local string.
// Nothing here frees them.
std::string_view copy(const std::string& text, std::pmr::memory_resource* memory) {
  if (text.empty()) return {};
  auto* bytes = static_cast<char*>(memory->allocate(text.size(), 1));
  std::memcpy(bytes, text.data(), text.size());
  return {bytes, text.size()};
}

std::vector<Node> children_of(Node node) {
  std::vector<Node> children;
  for (Node child : node.children()) children.push_back(child);
  return children;
}

std::string index_piece(std::size_t index) {
  std::string piece("[");
  piece += std::to_string(index);
  piece += ']';
  return piece;
}

// A value still to be listed, with its full path already built.
struct PendingEntry {
  Node schema;  // none when the value's form labels it
  Node data;
  std::string path;
};

// Lists `top` and the values below it, parents before children. The explicit stack keeps deep
// nesting off the call stack.
void append_entries(PendingEntry top, std::pmr::vector<ValueEntry>& entries, std::pmr::memory_resource* memory,
                    std::vector<ValueBeyondFields>* beyond) {
  std::vector<PendingEntry> pending{std::move(top)};
  while (!pending.empty()) {
    PendingEntry entry = std::move(pending.back());
    pending.pop_back();
    std::string_view type = value_type_label(entry.data);
    if (entry.schema.valid()) {
      auto label = schema_type_label(entry.schema, memory);
      if (!label) throw std::bad_alloc();
      type = *label;
    }
    entries.push_back({copy(entry.path, memory), type, extent(entry.data)});
    // This reference holds only until entries grows again; children go to `pending`, so it is
    // still good when has_parts is set.
    ValueEntry& made = entries.back();
    std::vector<Node> values = children_of(entry.data);
    const bool container = entry.data.kind() == NodeKind::tuple || entry.data.kind() == NodeKind::array;
    std::vector<std::pair<Node, std::string>> children;  // the child entries with their types and pieces
    std::vector<Node> types;
    if (!entry.schema.valid()) {
      if (!container) continue;
      for (std::size_t i = 0; i < values.size(); ++i) {
        types.push_back({});
        children.emplace_back(values[i], index_piece(i));
      }
    } else if (entry.schema.kind() == NodeKind::array_type && entry.data.kind() == NodeKind::array) {
      // An array type that names no element type stands in for it, so arrays nested inside are
      // matched against the same node.
      Node element = entry.schema.has_children() ? entry.schema.first_child() : entry.schema;
      for (std::size_t i = 0; i < values.size(); ++i) {
        types.push_back(element);
        children.emplace_back(values[i], index_piece(i));
      }
    } else if (entry.schema.kind() == NodeKind::schema && entry.data.kind() == NodeKind::tuple) {
      std::vector<Node> fields = children_of(entry.schema);
      // Values and fields pair up by position. With 3 fields and 5 values, the first three become
      // entries and the last two go to `beyond`, each with the count 3; with fewer values, the
      // fields left over give nothing.
      for (std::size_t i = 0; i < std::min(values.size(), fields.size()); ++i) {
        // A field without a type passes on an invalid node, so its value is labelled by its own
        // form.
        types.push_back(fields[i].has_children() ? fields[i].first_child() : Node{});
        std::string piece(".");
        piece += fields[i].text();
        children.emplace_back(values[i], piece);
      }
      for (std::size_t i = fields.size(); i < values.size() && beyond != nullptr; ++i) {
        beyond->push_back({extent(values[i]), static_cast<std::uint32_t>(fields.size())});
      }
    }
    made.has_parts = !children.empty();
    // Pushed in reverse so that the first child is popped next, which gives the order "$.a",
    // "$.a[0]", "$.b".
    for (std::size_t i = children.size(); i-- > 0;) {
      pending.push_back({types[i], children[i].first, entry.path + children[i].second});
    }
  }
}

}  // namespace

// Takes the smallest start and largest end over the node's token and all tokens below it, so the
// order of visits does not matter. A token at 0:4 with a descendant ending at 2:1 gives 0:4 to
// 2:1.
Span extent(Node node) {
  LineColumn start = start_of(node.token());
  LineColumn end = end_of(node.token());
  std::vector<Node> pending = children_of(node);
  while (!pending.empty()) {
    Node next = pending.back();
    pending.pop_back();
    start = std::min(start, start_of(next.token()));
    end = std::max(end, end_of(next.token()));
    for (Node child : next.children()) pending.push_back(child);
  }
  return {{start.first, start.second}, {end.first, end.second}};
}

// Running out of memory, including a label that could not be made, comes back as
// Error::OutOfMemory rather than as an exception.
Result<std::pmr::vector<ValueEntry>> value_entries(const Document& document, std::pmr::memory_resource* memory,
                                                   std::vector<ValueBeyondFields>* beyond) {
  try {
    std::pmr::vector<ValueEntry> entries(memory);
    std::vector<Node> top = children_of(document.root());
    if (top.empty()) return entries;
    Node first = top[0];
    if (first.kind() == NodeKind::schema || first.kind() == NodeKind::array_type) {
      const bool object_array = first.kind() == NodeKind::array_type;
      Node schema = object_array ? (first.has_children() ? first.first_child() : first) : first;
      // The tuples are counted beforehand because the first path depends on the total: a single
      // tuple after a plain schema is "$", two are "$[0]" and "$[1]". After an array type even a
      // single one is "$[0]".
      auto tuples = std::count_if(top.begin() + 1, top.end(), [](Node n) { return n.kind() == NodeKind::tuple; });
      std::size_t number = 0;
      for (std::size_t j = 1; j < top.size(); ++j) {
        // Nodes that are not tuples are passed over without using up a number.
        if (top[j].kind() != NodeKind::tuple) continue;
        std::string path = "$";
        if (object_array || tuples >= 2) path += index_piece(number);
        append_entries({schema, top[j], path}, entries, memory, beyond);
        ++number;
      }
    } else {
      for (std::size_t j = 0; j < top.size(); ++j) {
        std::string path = "$";
        // With no schema in front, every top-level node is listed, and a lone one is plain "$".
        if (top.size() >= 2) path += index_piece(j);
        append_entries({{}, top[j], path}, entries, memory, beyond);
      }
    }
    return entries;
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace kelv::lsp
