// The document's few operations: tokens back from the flat tree, sibling walks, sizes.
#include "notation/document.h"

#include <algorithm>

namespace kelv {

// Every record holding kLongToken must have an entry in `long_lengths`, sorted by index, because
// the search result is dereferenced unchecked.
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
  // A line seven away is confirmed in the eighth round; anything farther is searched for, and the
  // result becomes the next lookup's starting point.
  line_ = tree_->line_of(offset);
  return line_;
}

Token LineCursor::token(Node node) {
  Token token = node.unplaced_token();
  token.line = line_of(token.start_offset);
  token.column = token.start_offset - tree_->line_starts[token.line];
  return token;
}

std::uint32_t Tree::header_before(std::uint32_t index) const {
  // A header at `index` itself does not count: with headers {1, 40}, index 40 gives 1 and index 41
  // gives 40.
  auto after = std::lower_bound(header_entries.begin(), header_entries.end(), index);
  return after == header_entries.begin() ? 0 : *(after - 1);
}

std::span<const std::uint32_t> Tree::marks_of(std::uint32_t node) const {
  auto found = std::lower_bound(wide_nodes.begin(), wide_nodes.end(), node,
                                [](const WideNode& wide, std::uint32_t index) { return wide.node < index; });
  // The search stops at the first wide node not below `node`, which may be a different one.
  if (found == wide_nodes.end() || found->node != node) return {};
  return std::span<const std::uint32_t>(sibling_marks).subspan(found->first_mark, found->mark_count);
}

// Steps from child to child; once past the first kSiblingStride, a wide node's marks take
// the walk to the last mark starting by `offset`, from where at most kSiblingStride steps
// remain. Children start in text order, and so do the marks.
IndexedChild Node::last_child_starting_by(std::uint32_t offset) const {
  const auto& nodes = tree_->nodes;
  const std::uint32_t end = subtree_end();
  IndexedChild found;
  std::uint32_t at = index_ + 1;
  std::uint32_t place = 0;
  bool jumped = false;
  while (at != end && nodes[at].offset <= offset) {
    found = {Node(tree_, at), place};
    // At place 63 the next sibling would be child 64, the first one marked. Without a usable mark
    // the plain walk simply goes on.
    if (!jumped && place + 1 == kSiblingStride) {
      jumped = true;
      std::span<const std::uint32_t> marks = tree_->marks_of(index_);
      auto starts_after = [&](std::uint32_t limit, std::uint32_t mark) { return limit < nodes[mark].offset; };
      auto after = std::upper_bound(marks.begin(), marks.end(), offset, starts_after);
      if (after != marks.begin()) {
        auto mark = static_cast<std::uint32_t>(after - marks.begin()) - 1;
        at = marks[mark];
        // Mark 0 is child 64, so mark 2 sets place 192. The loop then records the marked child as
        // found before stepping on.
        place = (mark + 1) * kSiblingStride;
        continue;
      }
    }
    at = nodes[at].subtree_end;
    ++place;
  }
  return found;
}

Node Node::last_child() const { return last_child_starting_by(UINT32_MAX).node; }

// No offset exceeds UINT32_MAX, so the walk ends at the last child, whose place is one less than
// the count.
std::uint32_t Node::child_count() const {
  IndexedChild last = last_child_starting_by(UINT32_MAX);
  return last.node.valid() ? last.place + 1 : 0;
}

Node Node::child_at(std::uint32_t place) const {
  std::uint32_t at = index_ + 1;
  std::uint32_t steps = place;
  if (place >= kSiblingStride) {
    std::span<const std::uint32_t> marks = tree_->marks_of(index_);
    // Place 200 gives mark 3, so the walk starts at child 192 with 8 steps left. The minimum keeps
    // a place past the last mark, or a node without marks, within the table.
    std::uint32_t mark = std::min<std::uint32_t>(place / kSiblingStride, static_cast<std::uint32_t>(marks.size()));
    if (mark > 0) {
      at = marks[mark - 1];
      steps = place - mark * kSiblingStride;
    }
  }
  const std::uint32_t end = subtree_end();
  for (; at != end && steps > 0; --steps) at = tree_->nodes[at].subtree_end;
  return at == end ? Node{} : Node(tree_, at);
}

// A range may begin partway through the siblings and does not hold their parent, so it has no
// marks to look up.
std::uint32_t Children::size() const {
  std::uint32_t count = 0;
  for (auto it = begin(); it != end(); ++it) ++count;
  return count;
}

Node innermost_type(Node type) {
  while (type.kind() == NodeKind::array_type && type.has_children()) type = type.first_child();
  return type;
}

Node object_schema(Node type) {
  Node inner = innermost_type(type);
  return inner.kind() == NodeKind::schema ? inner : Node{};
}

Children object_fields(Node type) {
  Node schema = object_schema(type);
  // `children()` reads the node's record through its tree pointer, so an invalid node must be
  // caught first.
  return schema.valid() ? schema.children() : Children{};
}

bool Document::has_errors() const {
  return std::any_of(failures_.begin(), failures_.end(),
                     [](const ParseFailure& failure) { return failure.severity == Severity::error; });
}

// Counts elements in use, not reserved capacity, and gives 0 once the tree is released.
std::size_t Document::tree_bytes() const {
  if (!tree_) return 0;
  return tree_->nodes.size() * sizeof(NodeRecord) + tree_->line_starts.size() * sizeof(std::uint32_t) +
         tree_->long_lengths.size() * sizeof(tree_->long_lengths[0]) +
         tree_->sibling_marks.size() * sizeof(std::uint32_t) + tree_->wide_nodes.size() * sizeof(WideNode);
}

void Document::release() {
  // Swapping with an empty vector hands the old buffer back while the arena still exists;
  // `clear()` would keep it until after the arena is gone. Sharing the allocator is what makes the
  // swap valid. The arena goes last for the same reason, as the tree's vectors also return their
  // memory on destruction.
  std::pmr::vector<ParseFailure>(failures_.get_allocator()).swap(failures_);
  tree_.reset();
  arena_.reset();
}

}  // namespace kelv
