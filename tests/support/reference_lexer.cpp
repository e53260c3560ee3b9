// The reference lexer: every movement goes through `advance`, which keeps line and column
// in step with the byte offset.
#include "support/reference_lexer.h"

#include <array>
#include <cstring>

#include "base/blanks.h"
#include "notation/field_names.h"
#include "notation/trim.h"

namespace kelv::testing {
namespace {

// What a byte does inside an unquoted value in data mode: one table look-up per byte for
// the common case of a byte that is part of the value.
enum class DataByte : std::uint8_t {
  part,    // belongs to the value
  ends,    // ends it
  escape,  // a backslash: the next byte belongs to the value, whatever it is
  slash,   // ends it when "*" follows (a comment)
};

constexpr std::array<DataByte, 256> kDataByte = [] {
  std::array<DataByte, 256> table{};
  for (unsigned char byte : std::string_view("\n\r(),[]")) table[byte] = DataByte::ends;
  table[static_cast<unsigned char>('\\')] = DataByte::escape;
  table[static_cast<unsigned char>('/')] = DataByte::slash;
  return table;
}();

// Bytes of a word in schema mode: those of a field name.
const std::array<bool, 256> kSchemaWordByte = [] {
  std::array<bool, 256> table{};
  for (int byte = 0; byte < 256; ++byte) table[static_cast<std::size_t>(byte)] = is_name_byte(static_cast<char>(byte));
  return table;
}();

bool is_digit(char byte) { return byte >= '0' && byte <= '9'; }

// The kind of a trimmed unquoted value; most values are neither booleans nor numbers, which
// their first byte shows.
TokenKind data_word_kind(std::string_view word) {
  char first = word.empty() ? '\0' : word.front();
  if (first == 't' || first == 'f') return word == "true" || word == "false" ? TokenKind::boolean : TokenKind::unquoted;
  if (first == '-' || is_digit(first)) return is_number(word) ? TokenKind::number : TokenKind::unquoted;
  return TokenKind::unquoted;
}

}  // namespace

void ReferenceLexer::advance(std::size_t count) {
  std::size_t end = pos_ + count < source_.size() ? pos_ + count : source_.size();
  // Most tokens hold no line feed: one search instead of a test per byte.
  const char* first = source_.data() + pos_;
  const char* last = source_.data() + end;
  for (const char* feed; (feed = static_cast<const char*>(std::memchr(first, '\n', last - first))) != nullptr;) {
    ++line_;
    column_ = 0;
    first = feed + 1;
  }
  column_ += static_cast<std::uint32_t>(last - first);
  pos_ = static_cast<std::uint32_t>(end);
}

void ReferenceLexer::advance_in_line(std::size_t count) {
  column_ += static_cast<std::uint32_t>(count);
  pos_ += static_cast<std::uint32_t>(count);
}

void ReferenceLexer::skip_blanks() {
  std::size_t i = pos_;
  while (i < source_.size() && (source_[i] == ' ' || source_[i] == '\t' || source_[i] == '\r')) ++i;
  column_ += static_cast<std::uint32_t>(i - pos_);
  pos_ = static_cast<std::uint32_t>(i);
}

Token ReferenceLexer::next() {
  skip_blanks();
  const std::uint32_t start = pos_, line = line_, column = column_;
  TokenKind kind = TokenKind::eof;
  if (pos_ < source_.size()) {
    switch (source_[pos_]) {
      case '{': in_schema_ = true; kind = TokenKind::lbrace; break;
      case '(': in_schema_ = false; kind = TokenKind::lparen; break;
      case '}': kind = TokenKind::rbrace; break;
      case ')': kind = TokenKind::rparen; break;
      case '[': kind = TokenKind::lbracket; break;
      case ']': kind = TokenKind::rbracket; break;
      case ':': kind = TokenKind::colon; break;
      case '@': kind = TokenKind::at; break;
      case ',': kind = TokenKind::comma; break;
      case '\n': kind = TokenKind::newline; break;
      case '"': kind = scan_quoted(); break;
      default:
        if (source_[pos_] == '/' && pos_ + 1 < source_.size() && source_[pos_ + 1] == '*') {
          kind = scan_comment();
        } else {
          kind = in_schema_ ? scan_schema_word() : scan_data_word();
        }
        break;
    }
    if (pos_ == start) {  // the one-byte tokens
      if (kind == TokenKind::newline) {
        ++pos_;
        ++line_;
        column_ = 0;
      } else {
        advance_in_line(1);
      }
    }
  }
  return Token{source_.substr(start, pos_ - start), line, column, start, kind};
}

TokenKind ReferenceLexer::scan_quoted() {
  std::size_t i = pos_ + 1;
  while (i < source_.size()) {
    char byte = source_[i];
    if (byte == '\\') {
      i += 2;  // the escaped byte, whatever it is, cannot close the string
    } else if (byte == '"') {
      advance(i + 1 - pos_);
      return TokenKind::string;
    } else {
      ++i;
    }
  }
  advance(source_.size() - pos_);
  return TokenKind::invalid;
}

TokenKind ReferenceLexer::scan_comment() {
  std::size_t close = source_.find("*/", pos_ + 2);
  if (close == std::string_view::npos) {
    advance(source_.size() - pos_);
    return TokenKind::invalid;
  }
  advance(close + 2 - pos_);
  return TokenKind::comment;
}

TokenKind ReferenceLexer::scan_schema_word() {
  std::size_t i = pos_;
  while (i < source_.size() && kSchemaWordByte[static_cast<unsigned char>(source_[i])]) ++i;
  if (i == pos_) {
    advance(1);
    return TokenKind::invalid;
  }
  std::string_view word = source_.substr(pos_, i - pos_);
  advance_in_line(i - pos_);  // no line feed is a name byte
  return is_type_name(word) ? TokenKind::type_name : TokenKind::identifier;
}

TokenKind ReferenceLexer::scan_data_word() {
  std::size_t i = pos_;
  bool escaped_feed = false;  // the only way a line feed gets into a value
  while (i < source_.size()) {
    DataByte role = kDataByte[static_cast<unsigned char>(source_[i])];
    if (role == DataByte::part) {
      ++i;
    } else if (role == DataByte::escape) {
      escaped_feed = escaped_feed || (i + 1 < source_.size() && source_[i + 1] == '\n');
      i += 2;  // an escaped delimiter stays inside the value
    } else if (role == DataByte::ends || (i + 1 < source_.size() && source_[i + 1] == '*')) {
      break;
    } else {
      ++i;  // a slash without a star
    }
  }
  if (i > source_.size()) i = source_.size();  // a backslash that is the last byte passes alone
  // A value never begins with a blank, and a backslash makes no number or boolean, so the
  // escape rule of trimming cannot change the kind.
  std::string_view word = source_.substr(pos_, i - pos_);
  if (!word.empty() && is_blank(word.back())) word = trim_blanks(word);
  if (escaped_feed) {
    advance(i - pos_);
  } else {
    advance_in_line(i - pos_);
  }
  return data_word_kind(word);
}


}  // namespace kelv::testing
