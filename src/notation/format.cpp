// The pretty formatter: every schema, tuple and array one element per line, four spaces of
// indentation per level, comments carried over. It walks the tree with an explicit stack,
// so no nesting depth can overflow the call stack; the output bound stops deep layouts.
#include <memory_resource>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "base/output_buffer.h"
#include "notation/comment_placement.h"
#include "notation/conversions.h"
#include "notation/document.h"
#include "notation/parser.h"
#include "notation/trim.h"

namespace kelv {
namespace {

constexpr std::size_t kIndentWidth = 4;

char opener_of(NodeKind kind) {
  switch (kind) {
    case NodeKind::schema: return '{';
    case NodeKind::tuple: return '(';
    default: return '[';
  }
}

char closer_of(NodeKind kind) {
  switch (kind) {
    case NodeKind::schema: return '}';
    case NodeKind::tuple: return ')';
    default: return ']';
  }
}

// An omitted value writes nothing; a comma must follow it even in the last place, or the
// value would be lost when the output is read again.
bool writes_nothing(const Node& node) {
  return node.kind == NodeKind::scalar && trim_blanks(node.token.text).empty();
}

// An unterminated quoted string or comment swallows the rest of the text. Whatever was
// written after it would join it when the output is read again, so nothing is.
bool swallows_rest(const Token& token, std::string_view text) {
  return token.kind == TokenKind::invalid && token.end_offset() == text.size() &&
         (token.text.starts_with('"') || token.text.starts_with("/*"));
}

// Headerless entries are written back to back; two that would then read as one value (two
// words, or a word and a brace or colon that an unquoted value takes in) get a line feed.
bool ends_value_text(const Node& node) {
  if (node.kind != NodeKind::scalar) return false;
  switch (node.token.kind) {
    case TokenKind::comma:
    case TokenKind::rparen:
    case TokenKind::rbracket:
      return false;
    default:
      return true;
  }
}

bool would_run_together(const Node& before, const Node& after) {
  return ends_value_text(before) && (ends_value_text(after) || after.kind == NodeKind::schema);
}

// Where the closing bracket of a node stands: the parser takes it as the first token after
// the node's last element other than blanks, comments and (inside lists) line feeds and
// commas. Without it the node was left open.
std::optional<std::uint32_t> find_closer(std::string_view text, std::uint32_t from, char closer, bool list) {
  std::size_t at = from;
  while (at < text.size()) {
    char byte = text[at];
    if (byte == ' ' || byte == '\t' || byte == '\r' || (list && (byte == '\n' || byte == ','))) {
      ++at;
    } else if (byte == '/' && at + 1 < text.size() && text[at + 1] == '*') {
      std::size_t end = text.find("*/", at + 2);
      if (end == std::string_view::npos) return std::nullopt;
      at = end + 2;
    } else {
      if (byte != closer) return std::nullopt;
      return static_cast<std::uint32_t>(at);
    }
  }
  return std::nullopt;
}

class PrettyWriter {
 public:
  PrettyWriter(std::string_view text, std::span<const KeptComment> comments, OutputBuffer& out,
               std::pmr::memory_resource* scratch)
      : text_(text), out_(out), comments_(text, comments, out), stack_(scratch) {}

  void write_document(const Node& root);

 private:
  struct Frame {
    const Node* node;
    std::uint32_t level;
    std::uint32_t next;  // children begun so far
  };

  bool stopped() const { return ended_ || out_.failed(); }
  void indent(std::uint32_t level) { out_.append_repeated(' ', kIndentWidth * level); }
  void write_header_form(std::span<const Node> entries);
  void write_headerless_form(std::span<const Node> entries);
  void write_node(const Node& node, std::uint32_t level);
  void begin(const Node& node, std::uint32_t level);
  void step();
  void step_field(Frame frame);
  void step_array_type(Frame frame);
  void step_list(Frame frame);
  void close_list(const Frame& frame);
  void write_token(const Token& token, std::string_view shown);

  std::string_view text_;
  OutputBuffer& out_;
  CommentCursor comments_;
  std::pmr::vector<Frame> stack_;
  std::uint32_t reached_ = 0;  // source offset up to which the tree has been written
  bool ended_ = false;         // a token that swallows the rest of the text was written
};

void PrettyWriter::write_document(const Node& root) {
  std::span<const Node> entries = root.children();
  if (entries.empty()) {
    comments_.write_rest(false);
  } else if (entries[0].kind == NodeKind::schema || entries[0].kind == NodeKind::array_type) {
    write_header_form(entries);
  } else {
    write_headerless_form(entries);
  }
}

// The header, ":", each data entry on a new line at the left margin with the separating
// comma at the end of the previous one, and a final line feed.
void PrettyWriter::write_header_form(std::span<const Node> entries) {
  comments_.write_lines_before(entries[0].token.start_offset, 0);
  write_node(entries[0], 0);
  if (stopped()) return;
  out_.append(':');
  for (std::size_t i = 1; i < entries.size(); ++i) {
    if (i > 1) out_.append(',');
    out_.append('\n');
    comments_.write_lines_before(entries[i].token.start_offset, 0);
    write_node(entries[i], 0);
    if (stopped()) return;
  }
  comments_.write_rest(true);
  out_.append('\n');
}

void PrettyWriter::write_headerless_form(std::span<const Node> entries) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::uint32_t start = entries[i].token.start_offset;
    if (i > 0 && (comments_.any_before(start) || comments_.output_ends_with_comment() ||
                  would_run_together(entries[i - 1], entries[i]))) {
      out_.append('\n');
    }
    comments_.write_lines_before(start, 0);
    write_node(entries[i], 0);
    if (stopped()) return;
  }
  comments_.write_rest(true);
}

// Writes one node and everything below it, driving the frame stack until it is empty.
void PrettyWriter::write_node(const Node& node, std::uint32_t level) {
  begin(node, level);
  while (!stack_.empty() && !stopped()) step();
  stack_.clear();
}

// Writes what a node shows before its parts; nodes with parts get a frame.
void PrettyWriter::begin(const Node& node, std::uint32_t level) {
  switch (node.kind) {
    case NodeKind::scalar:
      write_token(node.token, trim_blanks(node.token.text));
      if (!ended_) comments_.write_trailing(reached_);
      return;
    case NodeKind::scalar_type:
      write_token(node.token, node.token.text);
      return;
    case NodeKind::field:
      write_token(node.token, node.token.text);
      break;
    case NodeKind::schema:
    case NodeKind::tuple:
    case NodeKind::array:
      out_.append(opener_of(node.kind));
      out_.append('\n');
      reached_ = node.token.end_offset();
      break;
    case NodeKind::array_type:
      out_.append('[');
      reached_ = node.token.end_offset();
      break;
    default:
      return;
  }
  stack_.push_back(Frame{&node, level, 0});
}

void PrettyWriter::write_token(const Token& token, std::string_view shown) {
  if (swallows_rest(token, text_)) {
    comments_.write_all_inline();
    out_.append(shown);
    ended_ = true;
    return;
  }
  out_.append(shown);
  reached_ = token.end_offset();
}

// Continues the top frame after its last part was written. Frames are copied out, since
// beginning a child may grow the stack.
void PrettyWriter::step() {
  Frame frame = stack_.back();
  switch (frame.node->kind) {
    case NodeKind::field: step_field(frame); return;
    case NodeKind::array_type: step_array_type(frame); return;
    default: step_list(frame); return;
  }
}

// A field: its name (already written), then "@" and its type, then its trailing comments.
void PrettyWriter::step_field(Frame frame) {
  std::span<const Node> type = frame.node->children();
  if (frame.next == 0 && !type.empty()) {
    stack_.back().next = 1;
    out_.append('@');
    begin(type[0], frame.level);
    return;
  }
  comments_.write_trailing(reached_);
  stack_.pop_back();
}

// An array type: "[", its element at the same level, "]".
void PrettyWriter::step_array_type(Frame frame) {
  std::span<const Node> element = frame.node->children();
  if (frame.next == 0 && !element.empty()) {
    stack_.back().next = 1;
    begin(element[0], frame.level);
    return;
  }
  out_.append(']');
  if (auto closer = find_closer(text_, reached_, ']', false)) reached_ = *closer + 1;
  comments_.write_trailing(reached_);
  stack_.pop_back();
}

// A schema, tuple or array: each part on its own line one level deeper, followed by a
// comma unless it is the last, then the closer at the node's own level.
void PrettyWriter::step_list(Frame frame) {
  std::span<const Node> parts = frame.node->children();
  if (frame.next > 0) {
    const Node& done = parts[frame.next - 1];
    if (frame.next < parts.size() || writes_nothing(done)) out_.append(',');
    out_.append('\n');
  }
  if (frame.next == parts.size()) {
    close_list(frame);
    stack_.pop_back();
    return;
  }
  const Node& part = parts[frame.next];
  stack_.back().next = frame.next + 1;
  comments_.write_lines_before(part.token.start_offset, frame.level + 1);
  indent(frame.level + 1);
  begin(part, frame.level + 1);
}

// Comments still unwritten before the closer (on lines of their own before it, or at the
// end of an unclosed text) stay inside the node; one after it on its line trails it.
void PrettyWriter::close_list(const Frame& frame) {
  char closer = closer_of(frame.node->kind);
  std::optional<std::uint32_t> at = find_closer(text_, reached_, closer, true);
  comments_.write_lines_before(at ? *at : static_cast<std::uint32_t>(text_.size()), frame.level + 1);
  indent(frame.level);
  out_.append(closer);
  if (!at) {
    reached_ = static_cast<std::uint32_t>(text_.size());
    return;
  }
  reached_ = *at + 1;
  comments_.write_trailing(reached_);
}

}  // namespace

Result<std::pmr::string> format(std::string_view text, std::pmr::memory_resource* memory) {
  try {
    auto document = parse(text, memory);
    if (!document.ok()) return document.error();
    std::pmr::unsynchronized_pool_resource scratch(memory);
    std::pmr::vector<KeptComment> comments = collect_comments(text, &scratch);
    OutputBuffer out(memory);
    PrettyWriter writer(text, comments, out, &scratch);
    writer.write_document(document->root());
    document->release();
    return out.take();
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace kelv
