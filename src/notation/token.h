// Tokens of the Kelv notation: a slice of the source with its position and kind.
// Positions are zero-based; columns count bytes since the last line feed.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelv {

// The numeric values are relied upon (tables are indexed by them).
enum class TokenKind : std::uint8_t {
  lbrace,      // "{", switches the lexer to schema mode
  rbrace,      // "}"
  lparen,      // "(", switches the lexer to data mode
  rparen,      // ")"
  lbracket,    // "["
  rbracket,    // "]"
  colon,       // ":"
  at,          // "@", the type marker
  comma,       // ","
  identifier,  // schema mode: a run of ASCII letters, digits and '_' that is no type name
  type_name,   // schema mode: exactly int, float, str or bool
  string,      // a quoted string, quotes and escapes kept
  number,      // data mode: an unquoted value passing the number test
  boolean,     // data mode: exactly true or false
  unquoted,    // data mode: any other unquoted value
  comment,     // /* ... */
  newline,     // one line feed
  eof,         // end of the text
  invalid,     // unterminated string or comment; in schema mode a byte that begins no token
};

inline constexpr int kTokenKindCount = 19;

// The tag of a kind, e.g. "rbrace"; the parser's "expected ..." messages print it.
std::string_view token_kind_tag(TokenKind kind);

// Four machine words. The end position is derived from the text: a token that holds line
// feeds (a comment, a quoted string, the newline token) ends on a later line.
struct Token {
  std::string_view text;        // exactly as written; empty for eof
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  std::uint32_t start_offset = 0;
  TokenKind kind = TokenKind::eof;

  // A comma spans one byte even when its text is empty: an omitted value is a comma token
  // with no text that keeps the range of the comma after the gap.
  std::uint32_t length() const { return kind == TokenKind::comma ? 1u : static_cast<std::uint32_t>(text.size()); }
  std::uint32_t end_offset() const { return start_offset + length(); }
  std::uint32_t end_line() const;
  std::uint32_t end_column() const;
};

}  // namespace kelv
