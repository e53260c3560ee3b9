// The lexer cuts a Kelv text into tokens without copying or allocating. It has two modes:
// schema mode (switched on by "{"), where words are field and type names, and data mode
// (at the start and after "("), where words are values that may contain blanks.
#pragma once

#include <array>
#include <cstdint>
#include <memory_resource>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "notation/token.h"

namespace kelv {

namespace lexer_detail {

// The token a byte makes on its own, in either mode; eof for a byte that makes none.
inline constexpr std::array<TokenKind, 256> kOneByteToken = [] {
  std::array<TokenKind, 256> table{};
  table.fill(TokenKind::eof);
  table['{'] = TokenKind::lbrace;
  table['}'] = TokenKind::rbrace;
  table['('] = TokenKind::lparen;
  table[')'] = TokenKind::rparen;
  table['['] = TokenKind::lbracket;
  table[']'] = TokenKind::rbracket;
  table[':'] = TokenKind::colon;
  table['@'] = TokenKind::at;
  table[','] = TokenKind::comma;
  table['\n'] = TokenKind::newline;
  return table;
}();

// Blanks between tokens; a carriage return counts as one, a line feed is a token. All three
// lie at or below the space, so one comparison passes over most bytes.
inline const char* skip_blanks(const char* at, const char* end) {
  while (at != end && static_cast<unsigned char>(*at) <= ' ' && (*at == ' ' || *at == '\t' || *at == '\r')) ++at;
  return at;
}

}  // namespace lexer_detail

// The lexer without lines: its tokens leave line and column zero. The parse engine reads
// with it, since a tree finds lines from its table of line starts, and only when asked.
class TokenScanner {
 public:
  explicit TokenScanner(std::string_view source) : source_(source) {}
  TokenScanner(std::string_view source, std::uint32_t pos, bool in_schema)
      : source_(source), pos_(pos), in_schema_(in_schema) {}

  // The next token; at the end of the text an eof token, again and again. Never fails.
  // Inline: the parse engine asks for every token, and most are one byte long.
  Token next() {
    const char* start = lexer_detail::skip_blanks(source_.data() + pos_, end());
    Scanned token{TokenKind::eof, start};
    if (start != end()) {
      TokenKind alone = lexer_detail::kOneByteToken[static_cast<unsigned char>(*start)];
      token = alone == TokenKind::eof ? scan_word(start) : Scanned{alone, start + 1};
      if (alone == TokenKind::lbrace) in_schema_ = true;
      if (alone == TokenKind::lparen) in_schema_ = false;
    }
    auto start_offset = static_cast<std::uint32_t>(start - source_.data());
    pos_ = static_cast<std::uint32_t>(token.end - source_.data());
    return Token{std::string_view(start, static_cast<std::size_t>(token.end - start)), 0, 0, start_offset, token.kind};
  }

  std::uint32_t pos() const { return pos_; }
  bool in_schema() const { return in_schema_; }
  std::string_view source() const { return source_; }

 private:
  // Each scans one token that starts at `start`, and returns its kind and where it ends.
  struct Scanned {
    TokenKind kind;
    const char* end;
  };
  Scanned scan_quoted(const char* start) const;
  Scanned scan_comment(const char* start) const;
  Scanned scan_schema_word(const char* start) const;
  Scanned scan_data_word(const char* start) const;
  // A token of more than one byte: a quoted string, a comment or a word of the mode.
  Scanned scan_word(const char* start) const;

  const char* end() const { return source_.data() + source_.size(); }

  std::string_view source_;
  std::uint32_t pos_ = 0;
  bool in_schema_ = false;
};

// The lexer with lines: every token comes with its line and column.
class Lexer {
 public:
  // Where the lexer stands between two tokens: all it needs to go on from there.
  struct State {
    std::uint32_t pos = 0;
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    bool in_schema = false;

    bool operator==(const State&) const = default;
  };

  explicit Lexer(std::string_view source) : scanner_(source) {}
  // Goes on from a state this lexer's source was in, taken with `state()`.
  Lexer(std::string_view source, State from)
      : scanner_(source, from.pos, from.in_schema), line_(from.line), line_start_(from.pos - from.column) {}

  // The next token; at the end of the text an eof token, again and again. Never fails.
  Token next();

  std::uint32_t pos() const { return scanner_.pos(); }
  bool in_schema() const { return scanner_.in_schema(); }
  State state() const { return {pos(), line_, pos() - line_start_, in_schema()}; }

 private:
  // Counts the line feeds inside a token just read.
  void pass_line_feeds(const Token& token);

  TokenScanner scanner_;
  std::uint32_t line_ = 0;
  std::uint32_t line_start_ = 0;  // offset of the first byte of line `line_`
};

// The number test on an already trimmed text: -?digits(.digits)?([eE][+-]?digits)?
bool is_number(std::string_view text);

// Every token in order, comments and newlines included, ending with the first eof or
// invalid token (included). Fails only with OutOfMemory.
Result<std::pmr::vector<Token>> tokenize(std::string_view text, std::pmr::memory_resource* memory);

}  // namespace kelv
