// Collecting the comments of a Kelv text with their anchors, and writing them out at the
// places the pretty writer offers, with one cursor that only moves forward.
#include "notation/comment_placement.h"

#include "notation/lexer.h"
#include "notation/token.h"

namespace kelv {
void CommentCollector::anchor_waiting(std::uint32_t anchor) {
  for (; waiting_ < comments_.size(); ++waiting_) {
    if (!comments_[waiting_].trailing) comments_[waiting_].anchor = anchor;
  }
}

void CommentCollector::lexed(const Token& token) {
  switch (token.kind) {
    case TokenKind::comment:
      comments_.push_back({token.start_offset, static_cast<std::uint32_t>(token.text.size()),
                           after_value_ ? value_end_ : 0, after_value_});
      break;
    case TokenKind::newline:
      after_value_ = false;
      break;
    case TokenKind::eof:
      anchor_waiting(text_size_);
      break;
    default:
      anchor_waiting(token.start_offset);
      if (comment_trails(token.kind)) {
        after_value_ = true;
        value_end_ = token.end_offset();
      }
      break;
  }
}

std::pmr::vector<KeptComment> collect_comments(std::string_view text, std::pmr::memory_resource* memory) {
  CommentCollector collector(static_cast<std::uint32_t>(text.size()), memory);
  // Every comment opens with these two bytes: a text without them needs no lexing.
  if (text.find("/*") == std::string_view::npos) return collector.take();
  Lexer lexer(text);
  for (Token token = lexer.next();; token = lexer.next()) {
    collector.lexed(token);
    if (token.kind == TokenKind::eof) return collector.take();
  }
}

bool CommentCursor::any_before(std::uint32_t offset) const {
  return next_ < comments_.size() && comments_[next_].start < offset;
}

void CommentCursor::write_lines_before(std::uint32_t offset, std::uint32_t level) {
  for (; any_before(offset); ++next_) {
    out_.append_spaces(std::size_t{4} * level);
    out_.append(text_of(comments_[next_]));
    out_.append('\n');
  }
}

void CommentCursor::write_trailing_from(std::uint32_t end) {
  // Anchors never decrease, so what was looked at once needs no second look.
  if (scanned_ < next_) scanned_ = next_;
  for (; scanned_ < comments_.size() && comments_[scanned_].anchor <= end; ++scanned_) {
    if (comments_[scanned_].trailing) inline_to_ = scanned_ + 1;
  }
  write_inline_up_to(inline_to_);
}

void CommentCursor::write_all_inline() { write_inline_up_to(comments_.size()); }

void CommentCursor::write_inline_up_to(std::size_t end) {
  if (next_ >= end) return;
  for (; next_ < end; ++next_) {
    if (out_.size() != open_word_end_) out_.append(' ');
    out_.append(text_of(comments_[next_]));
  }
  inline_end_ = out_.size();
}

void CommentCursor::write_rest(bool after_text) {
  for (; next_ < comments_.size(); ++next_) {
    if (after_text) out_.append('\n');
    out_.append(text_of(comments_[next_]));
    after_text = true;
  }
}

}  // namespace kelv
