// The document's few operations: tokens back from the flat tree, sibling walks, sizes.
#include "notation/document.h"

#include <algorithm>

namespace kelv {

std::uint32_t Tree::length_of(std::uint32_t index) const {
  std::uint16_t length = nodes[index].length;
  if (length != kLongToken) return length;
  auto found = std::lower_bound(long_lengths.begin(), long_lengths.end(), index,
                                [](const auto& entry, std::uint32_t i) { return entry.first < i; });
  return found->second;
}

std::uint32_t Tree::line_of(std::uint32_t offset) const {
  auto after = std::upper_bound(line_starts.begin(), line_starts.end(), offset);
  return static_cast<std::uint32_t>(after - line_starts.begin()) - 1;
}

std::uint32_t Tree::offset_of(std::uint32_t line, std::uint32_t column) const {
  if (line >= line_starts.size()) return static_cast<std::uint32_t>(text.size());
  std::uint32_t start = line_starts[line];
  // The line's own line feed is its last byte a token can start at.
  std::uint32_t end = line + 1 < line_starts.size() ? line_starts[line + 1] - 1 : static_cast<std::uint32_t>(text.size());
  return start + std::min(column, end - start);
}

Token Node::token() const {
  const NodeRecord& node = record();
  std::uint32_t line = tree_->line_of(node.offset);
  return Token{text(), line, node.offset - tree_->line_starts[line], node.offset, node.token_kind};
}

std::uint32_t LineCursor::line_of(std::uint32_t offset) {
  const auto& starts = tree_->line_starts;
  constexpr int kSteps = 8;  // lines stepped over before a search pays
  for (int step = 0; step < kSteps; ++step) {
    if (offset < starts[line_]) {
      --line_;
    } else if (line_ + 1 < starts.size() && starts[line_ + 1] <= offset) {
      ++line_;
    } else {
      return line_;
    }
  }
  line_ = tree_->line_of(offset);
  return line_;
}

Token LineCursor::token(Node node) {
  Token token = node.unplaced_token();
  token.line = line_of(token.start_offset);
  token.column = token.start_offset - tree_->line_starts[token.line];
  return token;
}

std::uint32_t Node::child_count() const { return children().size(); }

Node Node::last_child() const {
  Node last;
  for (Node child : children()) last = child;
  return last;
}

std::uint32_t Children::size() const {
  std::uint32_t count = 0;
  for (auto it = begin(); it != end(); ++it) ++count;
  return count;
}

bool Document::has_errors() const {
  return std::any_of(failures_.begin(), failures_.end(),
                     [](const ParseFailure& failure) { return failure.severity == Severity::error; });
}

std::size_t Document::tree_bytes() const {
  if (!tree_) return 0;
  return tree_->nodes.size() * sizeof(NodeRecord) + tree_->line_starts.size() * sizeof(std::uint32_t) +
         tree_->long_lengths.size() * sizeof(tree_->long_lengths[0]);
}

void Document::release() {
  failures_ = {};
  tree_.reset();
  arena_.reset();
}

}  // namespace kelv
