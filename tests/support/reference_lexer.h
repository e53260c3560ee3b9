// The lexer as it was before it was split into a scanner and a line keeper: the property
// tests check that the lexer gives exactly its tokens, positions and states.
#pragma once

#include <cstdint>
#include <string_view>

#include "notation/lexer.h"
#include "notation/token.h"

namespace kelv::testing {

class ReferenceLexer {
 public:
  explicit ReferenceLexer(std::string_view source) : source_(source) {}

  Token next();
  Lexer::State state() const { return {pos_, line_, column_, in_schema_}; }

 private:
  void advance(std::size_t count);
  void advance_in_line(std::size_t count);
  void skip_blanks();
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

}  // namespace kelv::testing
