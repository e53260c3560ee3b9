// The lexer cuts a Kelv text into tokens without copying or allocating. It has two modes:
// schema mode (switched on by "{"), where words are field and type names, and data mode
// (at the start and after "("), where words are values that may contain blanks.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "notation/token.h"

namespace kelv {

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

  explicit Lexer(std::string_view source) : source_(source) {}
  // Goes on from a state this lexer's source was in, taken with `state()`.
  Lexer(std::string_view source, State from)
      : source_(source), pos_(from.pos), line_(from.line), column_(from.column), in_schema_(from.in_schema) {}

  // The next token; at the end of the text an eof token, again and again. Never fails.
  Token next();

  std::uint32_t pos() const { return pos_; }
  bool in_schema() const { return in_schema_; }
  State state() const { return {pos_, line_, column_, in_schema_}; }

 private:
  // Moves up to `count` bytes forward, keeping line and column in step with the offset.
  void advance(std::size_t count);
  // The same for `count` bytes known to hold no line feed.
  void advance_in_line(std::size_t count);
  void skip_blanks();
  // Each scans one token from the current position, moves past it and returns its kind.
  TokenKind scan_quoted();
  TokenKind scan_comment();
  TokenKind scan_schema_word();
  TokenKind scan_data_word();

  std::string_view source_;
  std::uint32_t pos_ = 0;
  std::uint32_t line_ = 0;
  std::uint32_t column_ = 0;
  bool in_schema_ = false;
};

// The number test on an already trimmed text: -?digits(.digits)?([eE][+-]?digits)?
bool is_number(std::string_view text);

// Every token in order, comments and newlines included, ending with the first eof or
// invalid token (included). Fails only with OutOfMemory.
Result<std::pmr::vector<Token>> tokenize(std::string_view text, std::pmr::memory_resource* memory);

}  // namespace kelv
