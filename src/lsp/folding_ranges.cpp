// "textDocument/foldingRange": every schema, tuple and array that spans lines, and every
// comment that does. A bracket's fold ends on the line before its closer when the closer
// stands on a line of its own, so that the closer stays in view.
#include <new>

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

// The bracket folds in text order. A node's contents end where its last child's closer
// does, so ends are found on the way back up, each closer looked for once.
void collect_bracket_folds(Node root, std::string_view text, std::pmr::vector<Fold>& folds) {
  struct Frame {
    Node node;
    std::uint32_t next_child;  // tree index
    std::size_t fold;  // its slot in `folds`, or SIZE_MAX
  };
  std::pmr::vector<Frame> stack(folds.get_allocator().resource());
  stack.push_back({root, root.index() + 1, SIZE_MAX});
  TextPoint finished{};  // the closed end of the node that finished last
  TextPoint finished_token{};  // the end of its last token, closers left out
  LineCursor lines(*root.tree());
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next_child < top.node.subtree_end()) {
      Node child(root.tree(), top.next_child);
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
    if (top.fold != SIZE_MAX) folds[top.fold].end_line = fold_end_line(contents_end, last_token_end, finished);
    stack.pop_back();
  }
}

void write_folds(std::span<const Fold> folds, std::span<const Fold> comments, std::uint32_t limit, OutputBuffer& out) {
  reserve_estimate(out, 2 + (folds.size() + comments.size()) * 48);
  out.append('[');
  std::uint32_t written = 0;
  Fold last{0, 0, false};
  // Brackets that open and close on the same lines (`[{` ... `}]`) fold once.
  auto write = [&](const Fold& fold) {
    if (fold.end_line <= fold.start_line || written == limit) return;
    if (written > 0 && fold.start_line == last.start_line && fold.end_line == last.end_line) return;
    last = fold;
    if (written++ > 0) out.append(',');
    out.append(R"({"startLine":)");
    out.append_unsigned(fold.start_line);
    out.append(R"(,"endLine":)");
    out.append_unsigned(fold.end_line);
    out.append(fold.comment ? R"(,"kind":"comment"})" : "}");
  };
  // Both lists are in text order: merged, the folds come out by their first line.
  std::size_t b = 0, c = 0;
  while ((b < folds.size() || c < comments.size()) && !out.failed()) {
    const bool bracket_first = c == comments.size() || (b < folds.size() && folds[b].start_line <= comments[c].start_line);
    write(bracket_first ? folds[b++] : comments[c++]);
  }
  out.append(']');
}

std::pmr::vector<Fold> comment_folds(std::string_view text, std::pmr::memory_resource* memory) {
  std::pmr::vector<Fold> folds(memory);
  Lexer lexer(text);
  for (Token token = lexer.next(); token.kind != TokenKind::eof; token = lexer.next()) {
    if (token.kind == TokenKind::comment && token.text.find('\n') != std::string_view::npos) {
      folds.push_back({token.line, token.end_line(), true});
    }
  }
  return folds;
}

}  // namespace

Status handle_folding_ranges(Server& server, const JsonValue& id, const JsonValue& params, MessageArena& arena) {
  const OpenDocument* open = find_document(server.documents, document_uri(params));
  if (open == nullptr) return write_result(server, id, JsonValue{}, arena);
  try {
    auto document = parsed_document(*open);
    if (!document) return document.error();
    std::pmr::vector<Fold> folds(&arena);
    collect_bracket_folds((*document)->root(), open->text, folds);
    std::pmr::vector<Fold> comments = comment_folds(open->text, &arena);
    std::uint32_t limit = server.client.folding_range_limit != 0 ? server.client.folding_range_limit : UINT32_MAX;
    return write_streamed_result(
        server, id, [&](OutputBuffer& out) { write_folds(folds, comments, limit, out); }, arena);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace kelv::lsp
