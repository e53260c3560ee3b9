// The tree builder: nodes appended in text order, wide nodes' sibling marks, failures placed
// by the tree's line starts.
#include "notation/tree_builder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/out_of_memory.h"

namespace kelv {

// A node's subtree ends right after it until it closes. An omitted value keeps its empty
// text: its length comes back from the comma kind.
void TreeBuilder::append(NodeKind kind, const Token& token) {
  auto index = static_cast<std::uint32_t>(tree_.nodes.size());
  auto size = static_cast<std::uint32_t>(token.text.size());
  std::uint16_t length = size < kLongToken ? static_cast<std::uint16_t>(size) : kLongToken;
  if (length == kLongToken) tree_.long_lengths.emplace_back(index, size);
  tree_.nodes.push_back(NodeRecord{token.start_offset, index + 1, length, kind, token.kind});
  if (open_.size() == entry_depth_ && (kind == NodeKind::schema || kind == NodeKind::array_type)) {
    tree_.header_entries.push_back(index);
  }
  if (open_.empty()) return;
  OpenNode& parent = open_.back();
  if (parent.children % kSiblingStride == 0 && parent.children != 0) pending_marks_.push_back(index);
  ++parent.children;
}

void TreeBuilder::keep_marks(const OpenNode& node) {
  auto first = static_cast<std::uint32_t>(tree_.sibling_marks.size());
  auto count = static_cast<std::uint32_t>(pending_marks_.size() - node.first_mark);
  tree_.sibling_marks.insert(tree_.sibling_marks.end(), pending_marks_.begin() + node.first_mark, pending_marks_.end());
  tree_.wide_nodes.push_back(WideNode{node.index, first, count});
  pending_marks_.resize(node.first_mark);
}

void TreeBuilder::finish() {
  std::sort(tree_.wide_nodes.begin(), tree_.wide_nodes.end(),
            [](const WideNode& a, const WideNode& b) { return a.node < b.node; });
}

// A failure that cannot be stored is dropped: the tree matters more than the message. The
// engine's tokens carry no lines; a token's end is where the byte after it stands.
void TreeBuilder::failure(std::string_view message, const Token& at) {
  std::uint32_t line = starts_.line_of(at.start_offset);
  std::uint32_t column = at.start_offset - tree_.line_starts[line];
  std::uint32_t end_line = ends_.line_of(at.end_offset());
  std::uint32_t end_column = at.end_offset() - tree_.line_starts[end_line];
  KELV_TRY {
    failures_.push_back(ParseFailure{message, line, column, end_line, end_column, Severity::error});
  } KELV_CATCH(const std::bad_alloc&) {
  }
}

void TreeBuilder::expected_type_failure(const Token& at) {
  constexpr std::string_view prefix = "expected type annotation, got '";
  std::string_view message = "error";
  KELV_TRY {
    std::size_t size = prefix.size() + at.text.size() + 1;
    auto* bytes = static_cast<char*>(arena_->allocate(size, 1));
    std::memcpy(bytes, prefix.data(), prefix.size());
    std::memcpy(bytes + prefix.size(), at.text.data(), at.text.size());
    bytes[size - 1] = '\'';
    message = std::string_view(bytes, size);
  } KELV_CATCH(const std::bad_alloc&) {
  }
  failure(message, at);
}

// Line starts: the lexer counts lines by line feeds alone, so a carriage return is a byte
// of its line.
void find_line_starts(Tree& tree) {
  std::string_view text = tree.text;
  tree.line_starts.push_back(0);
  const char* first = text.data();
  const char* last = text.data() + text.size();
  for (const char* feed; (feed = static_cast<const char*>(std::memchr(first, '\n', last - first))) != nullptr;) {
    first = feed + 1;
    tree.line_starts.push_back(static_cast<std::uint32_t>(first - text.data()));
  }
}

}  // namespace kelv
