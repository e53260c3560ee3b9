// Node ranges for navigation: outlines, folds and selections show a bracket together
// with its closer, so the closer is found again in the text behind the last child.
#include "lsp/node_span.h"

#include <algorithm>
#include <vector>

namespace kelv::lsp {
namespace {

char closer_of(NodeKind kind) {
  switch (kind) {
    case NodeKind::schema: return '}';
    case NodeKind::tuple: return ')';
    case NodeKind::array:
    case NodeKind::array_type: return ']';
    default: return '\0';
  }
}

// Moves `at` over the bytes [at.offset, to), keeping line and character in step.
void advance(TextPoint& at, std::string_view text, std::uint32_t to) {
  for (; at.offset < to; ++at.offset) {
    if (text[at.offset] == '\n') {
      ++at.line;
      at.character = 0;
    } else {
      ++at.character;
    }
  }
}

}  // namespace

TextPoint token_end_point(const Token& token) {
  return {{token.end_line(), token.end_column()}, token.end_offset()};
}

Position token_start(const Token& token) { return {token.line, token.column}; }

bool token_holds(const Token& token, Position point) {
  return token_start(token) <= point && point <= Position{token.end_line(), token.end_column()};
}

bool span_holds(const Span& span, Position point) {
  return span.start <= point && point <= span.end;
}

Node last_child_starting_by(Node node, Position point) {
  return node.last_child_starting_by(node.tree()->offset_of(point.line, point.character)).node;
}

Span token_span(const Token& token) { return {{token.line, token.column}, {token.end_line(), token.end_column()}}; }

Span node_span(Node node) {
  LineCursor lines(*node.tree());
  return node_span(node, lines);
}

Span node_span(Node node, LineCursor& lines) {
  Span span = token_span(lines.token(node));
  Span end = token_span(lines.token(node.last_descendant()));
  span.end.line = end.end.line;
  span.end.character = end.end.character;
  return span;
}

TextPoint closed_end(Node node, TextPoint contents_end, std::string_view text) {
  char closer = closer_of(node.kind());
  if (closer == '\0') return contents_end;
  // In a schema a comma behind an array type begins the next field; elsewhere commas before
  // the closer are trailing ones.
  const bool commas_inside = node.kind() != NodeKind::array_type;
  std::uint32_t at = contents_end.offset;
  while (at < text.size()) {
    char byte = text[at];
    if (byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n' || (byte == ',' && commas_inside)) {
      ++at;
    } else if (text.substr(at, 2) == "/*") {
      std::size_t end = text.find("*/", at + 2);
      if (end == std::string_view::npos) return contents_end;
      at = static_cast<std::uint32_t>(end + 2);
    } else {
      break;
    }
  }
  if (at >= text.size() || text[at] != closer) return contents_end;
  TextPoint end = contents_end;
  advance(end, text, at + 1);
  return end;
}

TextPoint closed_end_point(Node node, std::string_view text) {
  // The spine down the last children, closed from the bottom up: a closer is looked for
  // only behind the closer of the node's last child.
  std::vector<Node> spine{node};
  while (spine.back().has_children()) spine.push_back(spine.back().last_child());
  TextPoint end = token_end_point(spine.back().token());
  for (auto it = spine.rbegin(); it != spine.rend(); ++it) end = closed_end(*it, end, text);
  return end;
}

Span closed_span(Node node, std::string_view text) {
  TextPoint end = closed_end_point(node, text);
  Token token = node.token();
  return {{token.line, token.column}, end};
}

TextPoint ClosedEnds::end_of(Node node) {
  spine_.clear();
  Node at = node;
  TextPoint end{};
  for (;;) {
    if (auto found = known_.find(at.index()); found != known_.end()) {
      end = found->second;
      break;
    }
    spine_.push_back(at);
    if (!at.has_children()) {
      end = token_end_point(lines_.token(at));
      break;
    }
    at = at.last_child();
  }
  for (auto it = spine_.rbegin(); it != spine_.rend(); ++it) end = closed_end(*it, end, text_);
  known_.emplace(node.index(), end);
  return end;
}

TextPoint text_end(Node root, std::string_view text) {
  TextPoint end{};
  if (root.has_children()) end = closed_end_point(root.last_child(), text);
  advance(end, text, static_cast<std::uint32_t>(text.size()));
  return end;
}

}  // namespace kelv::lsp
