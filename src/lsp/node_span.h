// The ranges of tree nodes in the text: a token's own range, and a node's range over its
// whole subtree and, for brackets, up to its closing bracket, which the tree does not keep.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lsp/cursor.h"
#include "lsp/protocol.h"
#include "notation/document.h"

namespace kelv::lsp {

Position token_start(const Token& token);
bool token_holds(const Token& token, Position point);
// Both ends count as inside.
bool span_holds(const Span& span, Position point);

// The last child whose token starts at or before `point` (no node when none does): as
// tokens follow the text, it is the only child whose subtree can hold the point last.
Node last_child_starting_by(Node node, Position point);

Span token_span(const Token& token);

// From the node's token to the end of the last token of its subtree: tokens follow the
// text, so that is the furthest end. Walks the last-child spine, no deeper.
Span node_span(Node node);
// The same, with lines found from `lines`: for many nodes asked in text order.
Span node_span(Node node, LineCursor& lines);

// The end of a node with its closing bracket, given where its contents end: past the `)`,
// `]` or `}` that follows after blanks, line feeds, commas and comments; `contents_end`
// itself when no closer follows (an unclosed bracket) or the node has none.
TextPoint closed_end(Node node, TextPoint contents_end, std::string_view text);

// Where the node ends with its closing bracket, and those of the last-child spine below it.
TextPoint closed_end_point(Node node, std::string_view text);

// The node's range with its closing bracket: from its token to closed_end_point.
Span closed_span(Node node, std::string_view text);

// The closed ends of many nodes of one tree, each asked for once, with every last-child
// spine walked once: a node's end is remembered, so that an ancestor asked about later
// stops there. Ask about descendants before their ancestors. Throws std::bad_alloc.
class ClosedEnds {
 public:
  ClosedEnds(const Tree& tree, std::pmr::memory_resource* memory)
      : text_(tree.text), lines_(tree), known_(memory), spine_(memory) {}
  TextPoint end_of(Node node);

 private:
  std::string_view text_;
  LineCursor lines_;
  std::pmr::unordered_map<std::uint32_t, TextPoint> known_;  // by node index
  std::pmr::vector<Node> spine_;
};

TextPoint token_end_point(const Token& token);

// The end of the whole text: behind the root's last entry, any comments and blank lines.
TextPoint text_end(Node root, std::string_view text);

}  // namespace kelv::lsp
