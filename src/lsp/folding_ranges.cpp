// "textDocument/foldingRange": every schema, tuple and array that spans lines, and every
// comment that does. A bracket's fold ends on the line before its closer when the closer
// stands on a line of its own, so that the closer stays in view.
#include "lsp/folding_ranges.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <span>

#include "base/out_of_memory.h"
#include "lsp/handlers.h"
#include "lsp/node_span.h"
#include "lsp/streamed_result.h"
#include "notation/lexer.h"

namespace kelv::lsp {
namespace {

struct Fold {
  std::uint32_t start_line;
  std::uint32_t end_line;
  bool comment;
};

bool is_bracket(Node node) {
  NodeKind kind = node.kind();
  return kind == NodeKind::schema || kind == NodeKind::tuple || kind == NodeKind::array || kind == NodeKind::array_type;
}

// The last line a bracket's fold covers, given where its contents end with and without
// their own closers, and where its closer ends. A closer that only follows other closers
// (the `}]:` under a header) still stands on a line of its own.
std::uint32_t fold_end_line(TextPoint contents_end, TextPoint last_token_end, TextPoint closed) {
  const bool closer_below = closed.offset != contents_end.offset && closed.line > last_token_end.line;
  return closer_below ? closed.line - 1 : closed.line;
}

// The bracket folds of one top-level entry, in text order. A node's contents end where its
// last child's closer does, so ends are found on the way back up, each closer looked for once.
struct FoldFrame {
  Node node;
  std::uint32_t next_child;  // tree index
  std::size_t fold;  // its slot in `folds`, or SIZE_MAX
};

// `stack` is empty on entry and on return; its room is reused from one entry to the next.
void collect_bracket_folds(Node entry, std::string_view text, LineCursor& lines, std::pmr::vector<FoldFrame>& stack,
                           std::pmr::vector<Fold>& folds) {
  std::size_t entry_slot = SIZE_MAX;
  if (is_bracket(entry)) {
    entry_slot = folds.size();
    folds.push_back({lines.line_of(entry.start_offset()), 0, false});
  }
  stack.push_back({entry, entry.index() + 1, entry_slot});
  TextPoint finished{};  // the closed end of the node that finished last
  TextPoint finished_token{};  // the end of its last token, closers left out
  while (!stack.empty()) {
    FoldFrame& top = stack.back();
    if (top.next_child < top.node.subtree_end()) {
      Node child(entry.tree(), top.next_child);
      top.next_child = child.subtree_end();
      std::size_t slot = SIZE_MAX;
      if (is_bracket(child)) {
        slot = folds.size();
        folds.push_back({lines.line_of(child.start_offset()), 0, false});
      }
      stack.push_back({child, child.index() + 1, slot});
      continue;
    }
    Node node = top.node;
    TextPoint contents_end = node.has_children() ? finished : token_end_point(lines.token(node));
    TextPoint last_token_end = node.has_children() ? finished_token : contents_end;
    finished = closed_end(node, contents_end, text);
    finished_token = last_token_end;
    if (top.fold != SIZE_MAX) {
      folds[top.fold].end_line = fold_end_line(contents_end, last_token_end, finished);
      // A fold within one line is never written; kept last, it is dropped at once, so that
      // rows of one line each leave nothing behind.
      if (top.fold + 1 == folds.size() && folds.back().end_line <= folds.back().start_line) folds.pop_back();
    }
    stack.pop_back();
  }
}

// Hands `take` the folds in the order they are written, at most `limit`: both lists are in
// text order, and merged the folds come out by their first line. Single-line folds are left
// out, and brackets that open and close on the same lines (`[{` ... `}]`) fold once. Stops
// early when `take` returns false.
template <typename Take>
void each_written_fold(std::span<const Fold> folds, std::span<const Fold> comments, std::uint32_t limit, Take&& take) {
  std::uint32_t written = 0;
  Fold last{0, 0, false};
  std::size_t b = 0, c = 0;
  while ((b < folds.size() || c < comments.size()) && written < limit) {
    const bool bracket_first = c == comments.size() || (b < folds.size() && folds[b].start_line <= comments[c].start_line);
    const Fold& fold = bracket_first ? folds[b++] : comments[c++];
    if (fold.end_line <= fold.start_line) continue;
    if (written > 0 && fold.start_line == last.start_line && fold.end_line == last.end_line) continue;
    last = fold;
    ++written;
    if (!take(fold)) return;
  }
}

void write_folds(std::span<const Fold> folds, std::span<const Fold> comments, std::uint32_t limit, OutputBuffer& out) {
  reserve_estimate(out, 2 + std::min<std::size_t>(folds.size() + comments.size(), limit) * 48);
  out.append('[');
  bool first = true;
  each_written_fold(folds, comments, limit, [&](const Fold& fold) {
    if (!first) out.append(',');
    first = false;
    out.append(R"({"startLine":)");
    out.append_unsigned(fold.start_line);
    out.append(R"(,"endLine":)");
    out.append_unsigned(fold.end_line);
    out.append(fold.comment ? R"(,"kind":"comment"})" : "}");
    return !out.failed();
  });
  out.append(']');
}

// The comments that span lines, lexed from where the last call stopped up to the token that
// starts at or after `stop`.
class CommentFolds {
 public:
  CommentFolds(std::string_view text, std::pmr::memory_resource* memory) : text_(text), lexer_(text), folds_(memory) {}

  // Lexes up to the token at `from` and goes on from `to` at `line`, passing over what lies
  // between: an entry that starts at `from` with "(" (which sets the lexer's mode) and holds
  // no comment over lines, up to the next entry's "(" at `to`.
  void pass_over(std::uint32_t from, std::uint32_t to, std::uint32_t line, std::uint32_t line_start) {
    lex_to(from);
    if (ended_ || next_.start_offset != from) return;
    lexer_ = Lexer(text_, Lexer::State{to, line, to - line_start, false});
    next_ = lexer_.next();
  }

  void lex_to(std::uint32_t stop) {
    while (!ended_ && next_.start_offset < stop) {
      if (next_.kind == TokenKind::eof) {
        ended_ = true;
        return;
      }
      if (next_.kind == TokenKind::comment && next_.text.find('\n') != std::string_view::npos) {
        folds_.push_back({next_.line, next_.end_line(), true});
      }
      next_ = lexer_.next();
    }
  }
  std::span<const Fold> folds() const { return folds_; }

 private:
  std::string_view text_;
  Lexer lexer_;
  Token next_ = lexer_.next();
  bool ended_ = false;
  std::pmr::vector<Fold> folds_;
};

// Whether an entry that starts at `start`, and what follows it up to the next entry at `next`,
// lie on one line, but for a last line feed followed by blanks alone: none of its brackets,
// strings or comments can span lines then (each would hold a line feed with more after it).
bool on_one_line(std::string_view text, std::uint32_t start, std::uint32_t next) {
  const auto* feed = static_cast<const char*>(std::memchr(text.data() + start, '\n', next - start));
  if (feed == nullptr) return true;
  return std::all_of(feed + 1, text.data() + next, [](char byte) { return byte == ' ' || byte == '\t' || byte == '\r'; });
}

}  // namespace

// The folds up to the client's limit. Entries are walked one at a time; once the folds of the
// entries walked (and of the comments before the next entry) fill the limit with folds that
// start above the next entry's line, no fold further on can be written, and the rest of the
// text is never looked at.
void write_folding_ranges(Node root, std::string_view text, std::uint32_t limit, std::pmr::memory_resource* memory,
                          OutputBuffer& out, FoldWalk walk) {
  std::pmr::vector<Fold> folds(memory);
  std::pmr::vector<FoldFrame> stack(memory);
  CommentFolds comments(text, memory);
  LineCursor lines(*root.tree());
  std::size_t next_check = limit;
  Children entries = root.children();
  while (!entries.empty()) {
    Node entry = entries.front();
    entries = entries.rest();
    // A row with a row after it on the next line folds nothing: its nodes and bytes are
    // passed over, and the comment lexer picks up again at the next row's "(".
    if (walk == FoldWalk::pass_over_one_line_entries && !entries.empty() &&
        on_one_line(text, entry.start_offset(), entries.front().start_offset())) {
      if (entry.token_kind() == TokenKind::lparen && entries.front().token_kind() == TokenKind::lparen) {
        const std::uint32_t next = entries.front().start_offset();
        const std::uint32_t line = lines.line_of(next);
        comments.pass_over(entry.start_offset(), next, line, root.tree()->line_starts[line]);
      }
    } else {
      collect_bracket_folds(entry, text, lines, stack, folds);
    }
    if (entries.empty() || limit == UINT32_MAX || folds.size() < next_check) continue;
    next_check = folds.size() * 2;
    const std::uint32_t stop = entries.front().start_offset();
    const std::uint32_t stop_line = lines.line_of(stop);
    comments.lex_to(stop);
    std::uint32_t settled = 0;
    each_written_fold(folds, comments.folds(), limit, [&](const Fold& fold) {
      settled += fold.start_line < stop_line ? 1 : 0;
      return fold.start_line < stop_line;
    });
    if (settled >= limit) break;
  }
  if (entries.empty()) comments.lex_to(UINT32_MAX);
  write_folds(folds, comments.folds(), limit, out);
}

Status handle_folding_ranges(Server& server, const JsonValue& id, const JsonValue& params, MessageArena& arena) {
  const OpenDocument* open = find_document(server.documents, document_uri(params));
  if (open == nullptr) return write_result(server, id, JsonValue{}, arena);
  KELV_TRY {
    auto document = parsed_document(*open);
    if (!document) return document.error();
    std::uint32_t limit = server.client.folding_range_limit != 0 ? server.client.folding_range_limit : UINT32_MAX;
    return write_streamed_result(
        server, id,
        [&](OutputBuffer& out) { write_folding_ranges((*document)->root(), open->text, limit, &arena, out); }, arena);
  } KELV_CATCH(const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace kelv::lsp
