// The lexer: one pass over the text, no allocation, no failure. The scanner finds tokens
// by their first byte and one table look-up per byte of a word; the line-keeping lexer on
// top of it counts line feeds only inside the few kinds of token that can hold one.
#include "notation/lexer.h"

#include <array>
#include <cstring>
#include <new>

#include "base/blanks.h"
#include "base/out_of_memory.h"
#include "notation/field_names.h"
#include "notation/trim.h"

namespace kelv {
namespace {

// What a byte does inside an unquoted value in data mode.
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

DataByte data_byte(char byte) { return kDataByte[static_cast<unsigned char>(byte)]; }

bool is_digit(char byte) { return byte >= '0' && byte <= '9'; }

// The kind of an unquoted value; most values are neither booleans nor numbers, which their
// first byte shows. A value never begins with a blank, and a backslash makes no number or
// boolean, so the escape rule of trimming cannot change the kind.
TokenKind data_word_kind(std::string_view word) {
  if (!word.empty() && is_blank(word.back())) word = trim_blanks(word);
  char first = word.empty() ? '\0' : word.front();
  if (first == 't' || first == 'f') return word == "true" || word == "false" ? TokenKind::boolean : TokenKind::unquoted;
  if (first == '-' || is_digit(first)) return is_number(word) ? TokenKind::number : TokenKind::unquoted;
  return TokenKind::unquoted;
}

// Whether an odd run of backslashes stands right before `at`, looking no further back than
// `first`. Escapes pair each backslash with the byte after it, so in a run that follows
// any other byte every second backslash escapes the next.
bool is_escaped(const char* first, const char* at) {
  const char* run = at;
  while (run != first && run[-1] == '\\') --run;
  return (at - run) % 2 == 1;
}

bool may_hold_line_feed(TokenKind kind) {
  // An unquoted value holds one only after a backslash; an invalid token is an unclosed
  // string or comment.
  return kind == TokenKind::newline || kind == TokenKind::string || kind == TokenKind::comment ||
         kind == TokenKind::unquoted || kind == TokenKind::invalid;
}

}  // namespace

TokenScanner::Scanned TokenScanner::scan_word(const char* start) const {
  if (*start == '"') return scan_quoted(start);
  if (*start == '/' && end() - start > 1 && start[1] == '*') return scan_comment(start);
  return in_schema_ ? scan_schema_word(start) : scan_data_word(start);
}

// Up to the first quote that no backslash escapes; unclosed, the rest of the text.
TokenScanner::Scanned TokenScanner::scan_quoted(const char* start) const {
  const char* body = start + 1;
  for (const char* from = body; from != end();) {
    const auto* quote = static_cast<const char*>(std::memchr(from, '"', static_cast<std::size_t>(end() - from)));
    if (quote == nullptr) break;
    if (!is_escaped(body, quote)) return {TokenKind::string, quote + 1};
    from = quote + 1;
  }
  return {TokenKind::invalid, end()};
}

TokenScanner::Scanned TokenScanner::scan_comment(const char* start) const {
  std::size_t close = source_.find("*/", static_cast<std::size_t>(start - source_.data()) + 2);
  if (close == std::string_view::npos) return {TokenKind::invalid, end()};
  return {TokenKind::comment, source_.data() + close + 2};
}

TokenScanner::Scanned TokenScanner::scan_schema_word(const char* start) const {
  const char* at = start;
  while (at != end() && kSchemaWordByte[static_cast<unsigned char>(*at)]) ++at;
  if (at == start) return {TokenKind::invalid, start + 1};
  std::string_view word(start, static_cast<std::size_t>(at - start));
  return {is_type_name(word) ? TokenKind::type_name : TokenKind::identifier, at};
}

TokenScanner::Scanned TokenScanner::scan_data_word(const char* start) const {
  const char* at = start;
  for (;;) {
    while (at != end() && data_byte(*at) == DataByte::part) ++at;
    if (at == end()) break;
    DataByte role = data_byte(*at);
    if (role == DataByte::escape) {
      at = end() - at > 1 ? at + 2 : end();  // an escaped delimiter stays inside the value
    } else if (role == DataByte::slash && !(end() - at > 1 && at[1] == '*')) {
      ++at;  // a slash without a star
    } else {
      break;
    }
  }
  return {data_word_kind(std::string_view(start, static_cast<std::size_t>(at - start))), at};
}

Token Lexer::next() {
  Token token = scanner_.next();
  token.line = line_;
  token.column = token.start_offset - line_start_;
  if (may_hold_line_feed(token.kind)) pass_line_feeds(token);
  return token;
}

void Lexer::pass_line_feeds(const Token& token) {
  const char* first = token.text.data();
  const char* last = first + token.text.size();
  for (const char* feed; (feed = static_cast<const char*>(std::memchr(first, '\n', static_cast<std::size_t>(last - first)))) != nullptr;) {
    ++line_;
    first = feed + 1;
    line_start_ = token.start_offset + static_cast<std::uint32_t>(first - token.text.data());
  }
}

bool is_number(std::string_view text) {
  std::size_t i = 0;
  auto digits = [&] {
    std::size_t first = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    return i > first;
  };
  if (i < text.size() && text[i] == '-') ++i;
  if (!digits()) return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == text.size();
}

Result<std::pmr::vector<Token>> tokenize(std::string_view text, std::pmr::memory_resource* memory) {
  KELV_TRY {
    std::pmr::vector<Token> tokens(memory);
    Lexer lexer(text);
    for (;;) {
      Token token = lexer.next();
      tokens.push_back(token);
      if (token.kind == TokenKind::eof || token.kind == TokenKind::invalid) break;
    }
    // Shrinking copies the whole list; it is worth it only when much of it stands empty.
    if (tokens.capacity() - tokens.size() > tokens.size() / 4) tokens.shrink_to_fit();
    return tokens;
  } KELV_CATCH(const std::bad_alloc&) {
    return Error::OutOfMemory;
  } KELV_CATCH(const std::length_error&) {
    return Error::OutOfMemory;
  }
}

}  // namespace kelv
