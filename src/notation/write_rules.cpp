// Shared writing rules. Only a word (an unquoted value in data mode, a name in schema
// mode) can be lengthened by what is written after it.
#include "notation/write_rules.h"

#include "notation/field_names.h"
#include "notation/trim.h"

namespace kelv {
namespace {

bool ends_data_word(std::string_view next_text) {
  if (next_text.starts_with("/*")) return true;
  switch (next_text.front()) {
    case '(': case ')': case ',': case '[': case ']': case '\n': case '\r': return true;
    default: return false;
  }
}

bool ends_in_backslash(std::string_view text) {
  std::size_t count = 0;
  while (count < text.size() && text[text.size() - 1 - count] == '\\') ++count;
  return count % 2 == 1;
}

}  // namespace

bool is_data_word(TokenKind kind) {
  return kind == TokenKind::unquoted || kind == TokenKind::number || kind == TokenKind::boolean;
}

std::string_view leading_text(NodeKind kind, const Token& token) {
  switch (kind) {
    case NodeKind::tuple: return "(";
    case NodeKind::array:
    case NodeKind::array_type: return "[";
    case NodeKind::schema: return "{";
    case NodeKind::scalar: return trim_blanks(token.text);
    default: return token.text;
  }
}

bool is_missing_type(Node type) {
  Node inner = innermost_type(type);
  return inner.kind() == NodeKind::scalar_type && inner.text().empty();
}

bool entries_would_merge(const Token& previous, std::string_view next_text) {
  if (next_text.empty()) return false;
  // A slash and a star written together open a comment (two stray bytes in schema mode).
  if (trim_blanks(previous.text).ends_with('/') && next_text.front() == '*') return true;
  if (is_data_word(previous.kind)) return !ends_data_word(next_text);
  if (previous.kind == TokenKind::identifier || previous.kind == TokenKind::type_name) {
    return is_name_byte(next_text.front());
  }
  return false;
}

bool entries_would_merge(Node previous, Node next) {
  if (previous.kind() != NodeKind::scalar) return false;
  return entries_would_merge(previous.unplaced_token(), leading_text(next.kind(), next.unplaced_token()));
}

bool is_stray_header_token(NodeKind kind, TokenKind token) {
  if (token == TokenKind::newline || token == TokenKind::eof) return false;
  switch (kind) {
    case NodeKind::field: return token != TokenKind::identifier && token != TokenKind::string;
    case NodeKind::scalar_type: return token != TokenKind::type_name;
    default: return false;
  }
}

bool is_stray_byte(const Token& token) {
  return token.kind == TokenKind::invalid && !token.text.starts_with('"') && !token.text.starts_with("/*");
}

bool joins_previous_entry(NodeKind previous_kind, const Token& previous, NodeKind kind, const Token& token) {
  // Asked between any two values: the kinds rule out nearly all at once.
  if (previous.kind != TokenKind::invalid && token.kind != TokenKind::invalid) return false;
  return previous_kind == NodeKind::scalar && kind == NodeKind::scalar && !previous.text.empty() &&
         previous.end_offset() == token.start_offset && (is_stray_byte(previous) || is_stray_byte(token));
}

bool joins_previous_field(std::string_view text, const PreviousField& previous, const Token& name) {
  std::uint32_t end = previous.last_token.end_offset();
  if (end > name.start_offset || name.start_offset > text.size()) return false;
  // An unterminated string or comment swallows the rest of the text, and the comments
  // still waiting go before it: it cannot go on a stretch of its own.
  if (name.kind == TokenKind::invalid && (name.text.starts_with('"') || name.text.starts_with("/*"))) return false;
  bool name_stray = is_stray_header_token(NodeKind::field, name.kind);
  std::string_view between = text.substr(end, name.start_offset - end);
  // The writers close every bracket of a type: a name that followed a type left open
  // would stand after a written closer, and read apart from it.
  if (between.empty()) return !previous.bracketed && (previous.last_stray || name_stray);
  // A stray directly after the closing bracket of the previous field's type; line feeds
  // and comments may stand before that bracket, where the layout puts them too.
  if (!previous.bracketed || !name_stray || (between.back() != ']' && between.back() != '}')) return false;
  for (std::size_t at = 0; at < between.size(); ++at) {
    if (between.substr(at, 2) == "/*") {
      std::size_t close = between.find("*/", at + 2);
      if (close == std::string_view::npos) return false;
      at = close + 1;
    } else if (between.find_first_of("]} \t\r\n", at) != at) {
      return false;
    }
  }
  return true;
}

bool joins_previous_field(std::string_view text, Node previous, Node field) {
  Node last = previous.last_descendant();
  bool bracketed = previous.has_children() && previous.first_child().kind() != NodeKind::scalar_type;
  return joins_previous_field(
      text, PreviousField{last.unplaced_token(), is_stray_header_token(last.kind(), last.token_kind()), bracketed},
      field.unplaced_token());
}

bool ends_text_open(const Token& token, std::string_view shown) {
  if (token.kind == TokenKind::invalid && (token.text.starts_with('"') || token.text.starts_with("/*"))) {
    return true;
  }
  return ends_in_backslash(shown);
}

}  // namespace kelv
