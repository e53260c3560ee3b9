// Shared writing rules. Only a word (an unquoted value in data mode, a name in schema
// mode) can be lengthened by what is written after it.
#include "notation/write_rules.h"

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

bool continues_schema_word(char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
         byte == '_';
}

// The text an entry begins with when written compactly.
std::string_view leading_text(const Node& entry) {
  switch (entry.kind) {
    case NodeKind::tuple: return "(";
    case NodeKind::array:
    case NodeKind::array_type: return "[";
    case NodeKind::schema: return "{";
    case NodeKind::scalar: return trim_blanks(entry.token.text);
    default: return entry.token.text;
  }
}

}  // namespace

bool is_data_word(TokenKind kind) {
  return kind == TokenKind::unquoted || kind == TokenKind::number || kind == TokenKind::boolean;
}

bool is_missing_type(const Node& type) {
  const Node* node = &type;
  while (node->kind == NodeKind::array_type && node->child_count == 1) node = &node->child_data[0];
  return node->kind == NodeKind::scalar_type && node->token.text.empty();
}

bool entries_would_merge(const Node& previous, const Node& next) {
  if (previous.kind != NodeKind::scalar) return false;
  std::string_view next_text = leading_text(next);
  if (next_text.empty()) return false;
  // A slash and a star written together open a comment (two stray bytes in schema mode).
  if (trim_blanks(previous.token.text).ends_with('/') && next_text.front() == '*') return true;
  if (is_data_word(previous.token.kind)) return !ends_data_word(next_text);
  if (previous.token.kind == TokenKind::identifier || previous.token.kind == TokenKind::type_name) {
    return continues_schema_word(next_text.front());
  }
  return false;
}

}  // namespace kelv
