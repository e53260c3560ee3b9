// Where the pretty layout puts the comments of a Kelv text. The parser drops comments, so
// the formatter collects them from the token stream and hands them out in source order as
// its writer walks the tree in source order: one moving cursor, linear in the text.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <span>
#include <string_view>
#include <vector>

#include "base/output_buffer.h"
#include "notation/parser.h"
#include "notation/token.h"

namespace kelv {

struct KeptComment {
  std::uint32_t start = 0;  // offset of the opening slash-star
  std::uint32_t length = 0;
  // A trailing comment follows a value, name, type or closing bracket on its line (passing
  // only opening brackets, colons, at signs, commas and comments); its anchor is the end of
  // that token. A leading comment's anchor is the start of the next token that is no comment
  // or line feed, or the end of the text when none follows.
  std::uint32_t anchor = 0;
  bool trailing = false;
};

// Whether a comment after a token of this kind, on its line, trails it. Opening brackets,
// colons, at signs and commas begin something, so a comment after them trails whatever
// stands before them; line feeds and comments are no tokens to trail. Asked for every
// token, so inline.
inline bool comment_trails(TokenKind kind) {
  switch (kind) {
    case TokenKind::lbrace:
    case TokenKind::lparen:
    case TokenKind::lbracket:
    case TokenKind::colon:
    case TokenKind::at:
    case TokenKind::comma:
    case TokenKind::comment:
    case TokenKind::newline:
    case TokenKind::eof:
      return false;
    default:
      return true;
  }
}

// Builds the comment list from the tokens of a text as they are read, in order up to the
// eof: the formatter hands it to the parser, so that the text is lexed once. Every comment
// is kept, those after an invalid token included, and the anchors never decrease along the
// list. Throws std::bad_alloc.
class CommentCollector final : public TokenObserver {
 public:
  CommentCollector(std::uint32_t text_size, std::pmr::memory_resource* memory)
      : text_size_(text_size), comments_(memory) {}
  virtual ~CommentCollector() = default;

  void lexed(const Token& token) override;
  std::pmr::vector<KeptComment> take() { return std::move(comments_); }

 private:
  void anchor_waiting(std::uint32_t anchor);

  std::uint32_t text_size_;
  std::pmr::vector<KeptComment> comments_;
  bool after_value_ = false;  // a token that comments can trail stands before, on this line
  std::uint32_t value_end_ = 0;
  std::size_t waiting_ = 0;  // leading comments from here on still wait for their anchor
};

// The comment list of a text from a lexer of its own. Throws std::bad_alloc.
std::pmr::vector<KeptComment> collect_comments(std::string_view text, std::pmr::memory_resource* memory);

// Writes the comments out, each exactly once and in source order, at the places the pretty
// writer offers as it goes. Offsets passed in never decrease from call to call.
class CommentCursor {
 public:
  CommentCursor(std::string_view text, std::span<const KeptComment> comments, OutputBuffer& out)
      : text_(text), comments_(comments), out_(out) {}

  // Whether a comment not yet written starts before `offset`.
  bool any_before(std::uint32_t offset) const;
  // Every comment not yet written that starts before `offset` goes on a line of its own,
  // indented to `level`: the comments leading the element at `offset`, and any that the
  // layout found no other place for (before a comma, colon or closing bracket, or between a
  // field name and its type).
  void write_lines_before(std::uint32_t offset, std::uint32_t level);
  // After an element whose text ends at `end`: the comments that follow it on its line go
  // after it, each after a blank, together with any earlier comment still unwritten.
  // Asked after every value, so the common answer (every comment is written) is inline.
  void write_trailing(std::uint32_t end) {
    if (next_ < comments_.size()) write_trailing_from(end);
  }
  // Before a token that swallows the rest of the text, which nothing may follow: every
  // comment not yet written goes here, each after a blank.
  void write_all_inline();
  // The comments that follow the last element, each on a line of its own; the first gets a
  // line feed before it only if `after_text` (something was written before it).
  void write_rest(bool after_text);
  // The output now ends with an unquoted word written as it stood, which a blank after it
  // would join when read again (a field name the parser met in data mode): a comment that
  // trails it follows without one.
  void mark_open_word() { open_word_end_ = out_.size(); }
  // Whether the output so far ends with a trailing comment.
  bool output_ends_with_comment() const { return inline_end_ == out_.size() && inline_end_ != 0; }

 private:
  std::string_view text_of(const KeptComment& comment) const {
    return text_.substr(comment.start, comment.length);
  }
  void write_trailing_from(std::uint32_t end);
  void write_inline_up_to(std::size_t end);

  std::string_view text_;
  std::span<const KeptComment> comments_;
  OutputBuffer& out_;
  std::size_t next_ = 0;      // first comment not yet written
  std::size_t scanned_ = 0;   // first comment not yet looked at by write_trailing
  std::size_t inline_to_ = 0; // one past the last trailing comment found by write_trailing
  std::size_t inline_end_ = 0;  // output size after the last comment written inline
  std::size_t open_word_end_ = 0;  // output size after the last mark_open_word
};

}  // namespace kelv
