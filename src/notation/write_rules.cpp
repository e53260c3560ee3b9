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

bool ends_text_open(const Token& token, std::string_view shown) {
  if (token.kind == TokenKind::invalid && (token.text.starts_with('"') || token.text.starts_with("/*"))) {
    return true;
  }
  return ends_in_backslash(shown);
}

}  // namespace kelv
