// The builder that makes the document tree as the grammar's engine reads: each node is
// appended to the flat array when it opens or is read, and closing a node only writes where
// its subtree ends: nothing is copied. Shared by the parse of a whole text and the reading
// again of one entry after an edit.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <span>
#include <string_view>
#include <vector>

#include "notation/document.h"
#include "notation/parser.h"

namespace kelv {

class TreeBuilder {
 public:
  TreeBuilder(Tree& tree, std::pmr::memory_resource* arena, std::pmr::memory_resource* scratch,
              TokenObserver* observer)
      : tree_(tree),
        arena_(arena),
        observer_(observer),
        observed_(tree),
        starts_(tree),
        ends_(tree),
        failures_(scratch),
        open_(scratch),
        pending_marks_(scratch) {
  }

  void open(NodeKind kind, const Token& token) {
    auto index = static_cast<std::uint32_t>(tree_.nodes.size());
    append(kind, token);
    open_.push_back(OpenNode{index, 0, static_cast<std::uint32_t>(pending_marks_.size())});
  }
  void leaf(NodeKind kind, const Token& token) { append(kind, token); }
  void close() {
    const OpenNode& node = open_.back();
    tree_.nodes[node.index].subtree_end = static_cast<std::uint32_t>(tree_.nodes.size());
    if (pending_marks_.size() > node.first_mark) keep_marks(node);
    open_.pop_back();
  }
  // Wide nodes close innermost first; lookups want them by index.
  void finish();
  void failure(std::string_view message, const Token& at);
  void expected_type_failure(const Token& at);
  // The engine's tokens carry no lines; an observer gets them placed.
  void lexed(const Token& token) {
    if (observer_ == nullptr) return;
    Token placed = token;
    placed.line = observed_.line_of(token.start_offset);
    placed.column = token.start_offset - tree_.line_starts[placed.line];
    observer_->lexed(placed);
  }

  // For reading one entry alone: its own node is then a child of the root.
  void build_entry() { entry_depth_ = 0; }
  // The failures so far, taken out of the builder.
  std::pmr::vector<ParseFailure> take_failures() { return std::move(failures_); }

 private:
  // A node being built, with the marks of its children so far.
  struct OpenNode {
    std::uint32_t index = 0;
    std::uint32_t children = 0;
    std::uint32_t first_mark = 0;  // in pending_marks_
  };

  void append(NodeKind kind, const Token& token);
  void keep_marks(const OpenNode& node);

  Tree& tree_;
  std::pmr::memory_resource* arena_;
  TokenObserver* observer_;
  LineCursor observed_;  // lines of the tokens the observer sees, in text order
  // Failures come in text order, and so do their ends: a cursor for each finds their lines
  // by short steps, even when many failures fall on one token that spans many lines.
  LineCursor starts_;
  LineCursor ends_;
  std::pmr::vector<ParseFailure> failures_;
  std::pmr::vector<OpenNode> open_;
  std::pmr::vector<std::uint32_t> pending_marks_;  // of the open nodes, innermost last
  std::size_t entry_depth_ = 1;  // open nodes while a child of the root is read
};

// Fills `tree.line_starts` from `tree.text`.
void find_line_starts(Tree& tree);

}  // namespace kelv
