// Token kind tags and the end positions of tokens, derived from their texts so that a token
// stays four machine words.
#include "notation/token.h"

#include <algorithm>

namespace kelv {

std::string_view token_kind_tag(TokenKind kind) {
  static constexpr std::string_view kTags[kTokenKindCount] = {
      "lbrace", "rbrace",     "lparen",    "rparen", "lbracket", "rbracket", "colon",
      "at",     "comma",      "identifier", "type_name", "string", "number",  "boolean",
      "unquoted", "comment",  "newline",   "eof",    "invalid",
  };
  auto index = static_cast<std::size_t>(kind);
  return index < std::size(kTags) ? kTags[index] : std::string_view("invalid");
}

std::uint32_t Token::end_line() const {
  return line + static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n'));
}

std::uint32_t Token::end_column() const {
  std::size_t last_feed = text.rfind('\n');
  if (last_feed == std::string_view::npos) return column + static_cast<std::uint32_t>(text.size());
  return static_cast<std::uint32_t>(text.size() - last_feed - 1);
}

}  // namespace kelv
