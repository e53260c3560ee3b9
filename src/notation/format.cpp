// The pretty formatter: every schema, tuple and array one element per line, four spaces of
// indentation per level, comments carried over. It walks the tree with an explicit stack,
// so no nesting depth can overflow the call stack; the output bound stops deep layouts.
#include <algorithm>
#include <cassert>
#include <memory_resource>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "base/out_of_memory.h"
#include "base/output_buffer.h"
#include "notation/comment_placement.h"
#include "notation/conversions.h"
#include "notation/document.h"
#include "notation/parser.h"
#include "notation/trim.h"
#include "notation/write_rules.h"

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
bool writes_nothing(Node node) {
  return node.kind() == NodeKind::scalar && trim_blanks(node.text()).empty();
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

bool joins_previous_entry(Node previous, Node entry) {
  // Asked between any two values: the token kinds rule out nearly all before a token is made.
  if (previous.token_kind() != TokenKind::invalid && entry.token_kind() != TokenKind::invalid) return false;
  return joins_previous_entry(previous.kind(), previous.unplaced_token(), entry.kind(), entry.unplaced_token());
}

class PrettyWriter {
 public:
  PrettyWriter(std::string_view text, std::span<const KeptComment> comments, OutputBuffer& out,
               std::pmr::memory_resource* scratch)
      : text_(text), out_(out), comments_(text, comments, out), stack_(scratch) {}

  void write_document(Node root);
  // The most nodes it held open at once, so far.
  std::size_t depth_reached() const { return stack_.capacity(); }
  // Room for `depth` open nodes, taken before anything is written: a run after a measuring
  // one then allocates nothing once it has begun to write.
  void reserve_depth(std::size_t depth) { stack_.reserve(depth); }

 private:
  // A node whose parts are being written.
  struct OpenNode {
    Node node;
    std::uint32_t level;
    std::uint32_t next;  // tree index of the next part; the node's subtree end after the last
    Node done;           // the part begun last; none before the first
    bool joins_next = false;  // a tuple's or array's part begun last goes on into the next
  };

  bool stopped() const { return ended_ || out_.failed(); }
  void indent(std::uint32_t level) { out_.append_spaces(kIndentWidth * level); }
  void write_header_form(Children entries);
  void write_headerless_form(Children entries);
  void write_node(Node node, std::uint32_t level);
  void begin(Node node, std::uint32_t level);
  void step();
  void step_field(OpenNode frame);
  bool joins_next_field(std::size_t field_frame) const;
  bool closes_joined_type() const;
  void step_array_type(OpenNode frame);
  void step_list(OpenNode frame);
  void close_list(const OpenNode& frame);
  void begin_holding_comments(Node part, std::uint32_t level, std::uint32_t end);
  void write_token(const Token& token, std::string_view shown);
  void write_raw_token(const Token& token);
  void line_feed();
  void write_trailing_comments();

  std::string_view text_;
  OutputBuffer& out_;
  CommentCursor comments_;
  std::pmr::vector<OpenNode> stack_;
  std::uint32_t reached_ = 0;  // source offset up to which the tree has been written
  bool ended_ = false;         // a token that swallows the rest of the text was written
  bool line_has_value_ = false;  // the current line holds a token that comments can trail
  bool hold_trailing_ = false;   // the entry being written is joined to the next one
};


void PrettyWriter::write_document(Node root) {
  Children entries = root.children();
  if (entries.empty()) {
    comments_.write_rest(false);
  } else if (entries.front().kind() == NodeKind::schema || entries.front().kind() == NodeKind::array_type) {
    write_header_form(entries);
  } else {
    write_headerless_form(entries);
  }
}

// The header, ":", each data entry on a new line at the left margin with the separating
// comma at the end of the previous one, and a final line feed.
void PrettyWriter::write_header_form(Children entries) {
  comments_.write_lines_before(entries.front().start_offset(), 0);
  write_node(entries.front(), 0);
  if (stopped()) return;
  out_.append(':');
  const std::uint32_t end = static_cast<std::uint32_t>(entries.front().tree()->nodes.size());
  bool first = true;
  bool joined = false;  // the entry goes on from the one before
  for (Node entry : entries.rest()) {
    // A stray stretch of entries goes on as it stood, its comments after all of it.
    if (!joined) {
      if (!first) out_.append(',');
      line_feed();
      comments_.write_lines_before(entry.start_offset(), 0);
    }
    first = false;
    joined = entry.subtree_end() < end && joins_previous_entry(entry, Node(entry.tree(), entry.subtree_end()));
    hold_trailing_ = joined;
    write_node(entry, 0);
    hold_trailing_ = false;
    if (stopped()) return;
  }
  comments_.write_rest(true);
  out_.append('\n');
}

void PrettyWriter::write_headerless_form(Children entries) {
  Node previous;
  for (Node entry : entries) {
    std::uint32_t start = entry.start_offset();
    if (previous.valid() && (comments_.any_before(start) || comments_.output_ends_with_comment() ||
                             entries_would_merge(previous, entry))) {
      line_feed();
    }
    comments_.write_lines_before(start, 0);
    write_node(entry, 0);
    if (stopped()) return;
    previous = entry;
  }
  comments_.write_rest(true);
}

// Writes one node and everything below it, driving the stack of open nodes until it is empty.
void PrettyWriter::write_node(Node node, std::uint32_t level) {
  begin(node, level);
  while (!stack_.empty() && !stopped()) step();
  stack_.clear();
}

// Writes what a node shows before its parts; nodes with parts are pushed as open nodes.
void PrettyWriter::begin(Node node, std::uint32_t level) {
  Token token = node.unplaced_token();
  switch (node.kind()) {
    case NodeKind::scalar:
      write_token(token, trim_blanks(token.text));
      if (!hold_trailing_) write_trailing_comments();
      return;
    case NodeKind::scalar_type:
      write_raw_token(token);
      return;
    case NodeKind::field:
      write_raw_token(token);
      break;
    case NodeKind::schema:
    case NodeKind::tuple:
    case NodeKind::array:
      out_.append(opener_of(node.kind()));
      line_feed();
      reached_ = token.end_offset();
      break;
    case NodeKind::array_type:
      out_.append('[');
      reached_ = token.end_offset();
      break;
    default:
      return;
  }
  stack_.push_back(OpenNode{node, level, node.index() + 1, Node{}});
}

// Names and type names are written exactly as they stand.
void PrettyWriter::write_raw_token(const Token& token) {
  write_token(token, token.text);
  if (is_data_word(token.kind)) comments_.mark_open_word();
}

void PrettyWriter::write_token(const Token& token, std::string_view shown) {
  if (swallows_rest(token, shown, text_)) {
    comments_.write_all_inline();
    out_.append(shown);
    ended_ = true;
    return;
  }
  out_.append(shown);
  reached_ = token.end_offset();
  // A type that failed to parse may be a line feed, which begins a new line.
  if (token.kind == TokenKind::newline) line_has_value_ = false;
  if (comment_trails(token.kind)) line_has_value_ = true;
}

void PrettyWriter::line_feed() {
  out_.append('\n');
  line_has_value_ = false;
}

// A comment written after an element must read as trailing it when formatted again, so
// its line must hold a token it can trail: after a lone bracket, colon or comma (names the
// parser met in their place) it waits for a line of its own.
void PrettyWriter::write_trailing_comments() {
  if (line_has_value_ && !ended_) comments_.write_trailing(reached_);
}

// Continues the innermost open node after its last part was written. It is copied out, since
// beginning a child may grow the stack.
void PrettyWriter::step() {
  OpenNode frame = stack_.back();
  switch (frame.node.kind()) {
    case NodeKind::field: step_field(frame); return;
    case NodeKind::array_type: step_array_type(frame); return;
    default: step_list(frame); return;
  }
}

// A field: its name (already written), then "@" and its type, then its trailing comments.
// A type the text ended before is left out, as whatever followed "@" would be read as it.
void PrettyWriter::step_field(OpenNode frame) {
  if (!frame.done.valid() && frame.node.has_children() && !is_missing_type(frame.node.first_child())) {
    stack_.back().done = frame.node.first_child();
    out_.append('@');
    begin(frame.node.first_child(), frame.level);
    return;
  }
  // Comments after a stretch that the next field goes on are written after all of it.
  if (!joins_next_field(stack_.size() - 1)) write_trailing_comments();
  stack_.pop_back();
}

// Whether the field open at `field_frame` is written joined to the next field of its schema,
// the node open below it, which has moved on to that next field.
bool PrettyWriter::joins_next_field(std::size_t field_frame) const {
  if (field_frame == 0 || stack_[field_frame].node.kind() != NodeKind::field) return false;
  const OpenNode& schema = stack_[field_frame - 1];
  if (schema.node.kind() != NodeKind::schema || schema.next >= schema.node.subtree_end()) return false;
  return joins_previous_field(text_, stack_[field_frame].node, Node(schema.node.tree(), schema.next));
}

// The closing bracket of a field's type, when the next field is joined to the field: what
// follows it is that field, and the comments wait until after it.
bool PrettyWriter::closes_joined_type() const {
  return stack_.size() >= 2 && joins_next_field(stack_.size() - 2);
}

// An array type: "[", its element at the same level, "]".
void PrettyWriter::step_array_type(OpenNode frame) {
  if (!frame.done.valid() && frame.node.has_children()) {
    stack_.back().done = frame.node.first_child();
    begin(frame.node.first_child(), frame.level);
    return;
  }
  out_.append(']');
  line_has_value_ = true;
  if (auto closer = find_closer(text_, reached_, ']', false)) reached_ = *closer + 1;
  if (!closes_joined_type()) write_trailing_comments();
  stack_.pop_back();
}

// A schema, tuple or array: each part on its own line one level deeper, followed by a
// comma unless it is the last, then the closer at the node's own level.
void PrettyWriter::step_list(OpenNode frame) {
  const std::uint32_t end = frame.node.subtree_end();
  if (frame.joins_next) {
    // Stray bytes of one word, read where names are read, go on as they stood.
    Node part(frame.node.tree(), frame.next);
    stack_.back().next = part.subtree_end();
    stack_.back().done = part;
    begin_holding_comments(part, frame.level + 1, end);
    return;
  }
  if (frame.next < end && frame.done.valid() && frame.node.kind() == NodeKind::schema) {
    Node part(frame.node.tree(), frame.next);
    if (joins_previous_field(text_, frame.done, part)) {
      // A stray stretch of a name goes on as it stood, on the same line.
      stack_.back().next = part.subtree_end();
      stack_.back().done = part;
      begin(part, frame.level + 1);
      return;
    }
  }
  if (frame.done.valid()) {
    if (frame.next < end || writes_nothing(frame.done)) out_.append(',');
    line_feed();
  }
  if (frame.next == end) {
    close_list(frame);
    stack_.pop_back();
    return;
  }
  Node part(frame.node.tree(), frame.next);
  stack_.back().next = part.subtree_end();
  stack_.back().done = part;
  comments_.write_lines_before(part.start_offset(), frame.level + 1);
  indent(frame.level + 1);
  begin_holding_comments(part, frame.level + 1, end);
}

// Begins a part of the innermost open node, a tuple or array whose parts end at `end`; a
// part that the next one is joined to leaves its trailing comments for after that one.
void PrettyWriter::begin_holding_comments(Node part, std::uint32_t level, std::uint32_t end) {
  hold_trailing_ = part.subtree_end() < end && joins_previous_entry(part, Node(part.tree(), part.subtree_end()));
  stack_.back().joins_next = hold_trailing_;
  begin(part, level);
  hold_trailing_ = false;
}

// Comments still unwritten before the closer (on lines of their own before it, or at the
// end of an unclosed text) stay inside the node; one after it on its line trails it.
void PrettyWriter::close_list(const OpenNode& frame) {
  char closer = closer_of(frame.node.kind());
  std::optional<std::uint32_t> at = find_closer(text_, reached_, closer, true);
  comments_.write_lines_before(at ? *at : static_cast<std::uint32_t>(text_.size()), frame.level + 1);
  indent(frame.level);
  out_.append(closer);
  line_has_value_ = true;
  if (!at) {
    reached_ = static_cast<std::uint32_t>(text_.size());
    return;
  }
  reached_ = *at + 1;
  if (!closes_joined_type()) write_trailing_comments();
}

// What the layout of a tree needs beyond the text of its tokens, counted until the
// indentation passes `limit`.
struct LayoutSize {
  std::size_t indentation = 0;  // grows with depth on every line: terabytes for a million levels
  std::size_t line_feeds = 0;
};

LayoutSize layout_size(Node root, std::size_t limit, std::pmr::memory_resource* scratch) {
  struct Visit {
    std::uint32_t end;    // the subtree end of the node whose parts these are
    std::uint32_t level;
    std::uint32_t next;   // tree index of the next part
  };
  std::pmr::vector<Visit> stack(scratch);
  LayoutSize size;
  stack.push_back({root.subtree_end(), 0, root.index() + 1});
  while (!stack.empty() && size.indentation <= limit) {
    Visit& visit = stack.back();
    if (visit.next == visit.end) {
      stack.pop_back();
      continue;
    }
    Node part(root.tree(), visit.next);
    visit.next = part.subtree_end();
    std::uint32_t level = visit.level;
    if (part.kind() == NodeKind::schema || part.kind() == NodeKind::tuple || part.kind() == NodeKind::array) {
      // One line per element one level deeper, and the closer's line.
      std::size_t count = part.child_count();
      size.indentation += kIndentWidth * ((level + 1) * count + level);
      size.line_feeds += count + 2;
      stack.push_back({part.subtree_end(), level + 1, part.index() + 1});
    } else if (part.has_children()) {
      // A field's type and an array type's element stand at the level of their holder.
      stack.push_back({part.subtree_end(), level, part.index() + 1});
    }
  }
  return size;
}

class DiscardingSink final : public OutputSink {
 public:
  Status write(std::string_view) override { return {}; }
};

// Nothing may go out unless all of it fits: a first run of the writer measures the result
// exactly. It writes into one small chunk, dropped each time it fills, which keeps the
// appends on their inline path (counting only would not) and touches no memory beyond the
// chunk. Past `limit` it stops there, so absurd depths cost no more than the bound's worth
// of blanks in cache. Gives the most nodes the writer held open, or nothing past the bound.
std::optional<std::size_t> measure_layout(std::string_view text, Node root, std::span<const KeptComment> comments,
                                          std::size_t limit, std::pmr::memory_resource* memory) {
  constexpr std::size_t kMeasuringChunk = std::size_t{32} * 1024;  // stays in the nearest cache
  DiscardingSink discard;
  OutputBuffer counter(memory, discard, kMeasuringChunk, limit);
  PrettyWriter measuring(text, comments, counter, memory);
  measuring.write_document(root);
  if (!counter.finish().ok()) return std::nullopt;
  return measuring.depth_reached();
}

// The text parsed once, with its comments taken from the parser's own reading.
struct ParsedText {
  Document document;
  std::pmr::vector<KeptComment> comments;
};

Result<ParsedText> parse_with_comments(std::string_view text, std::pmr::memory_resource* memory) {
  // Every comment opens with "/*": a text without it needs no collector looking at each token.
  CommentCollector collector(static_cast<std::uint32_t>(text.size()), memory);
  bool may_have_comments = text.find("/*") != std::string_view::npos;
  auto document = parse(text, memory, may_have_comments ? &collector : nullptr);
  if (!document.ok()) return document.error();
  return ParsedText{std::move(*document), collector.take()};
}

}  // namespace

Result<std::pmr::string> format(std::string_view text, std::pmr::memory_resource* memory) {
  KELV_TRY {
    auto parsed = parse_with_comments(text, memory);
    if (!parsed.ok()) return parsed.error();
    auto formatted = format_parsed(text, parsed->document, parsed->comments, memory);
    parsed->document.release();
    return formatted;
  } KELV_CATCH(const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

Result<std::pmr::string> format_parsed(std::string_view text, const Document& document,
                                       std::span<const KeptComment> comments, std::pmr::memory_resource* memory) {
  KELV_TRY {
    OutputBuffer out(memory);
    // The layout needs at least its indentation: past the output bound it fails here,
    // before a byte is written. Otherwise the indentation, the line feeds and the text
    // (which holds every token, and blanks the layout drops) are room enough, mostly.
    LayoutSize size = layout_size(document.root(), kMaxOutputSize, memory);
    if (size.indentation > kMaxOutputSize) return Error::OutOfMemory;
    out.reserve(std::min(size.indentation + size.line_feeds + text.size(), kMaxOutputSize));
    PrettyWriter writer(text, comments, out, memory);
    if (!out.failed()) writer.write_document(document.root());
    return out.take();
  } KELV_CATCH(const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

Status format_parsed_into(std::string_view text, const Document& document, std::span<const KeptComment> comments,
                          OutputBuffer& out, std::pmr::memory_resource* memory) {
  KELV_TRY {
    // A layout whose indentation alone passes the bound fails before a byte is written.
    if (layout_size(document.root(), out.limit(), memory).indentation > out.limit()) return Error::OutOfMemory;
    PrettyWriter writer(text, comments, out, memory);
    writer.write_document(document.root());
    return out.finish();
  } KELV_CATCH(const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

Status format_into(std::string_view text, OutputBuffer& out, std::pmr::memory_resource* memory) {
  // The layout looks at the output's size (comments after a word), so both runs start empty.
  assert(out.size() == 0);
  KELV_TRY {
    auto parsed = parse_with_comments(text, memory);
    if (!parsed.ok()) return parsed.error();
    const Document& document = parsed->document;
    auto depth = measure_layout(text, document.root(), parsed->comments, out.limit(), memory);
    if (!depth) return Error::OutOfMemory;
    // Its stack sized by the measuring run, the writer allocates nothing once it has begun
    // to write: a failed allocation cannot leave a part of the layout written.
    PrettyWriter writer(text, parsed->comments, out, memory);
    writer.reserve_depth(*depth);
    writer.write_document(document.root());
    return out.finish();
  } KELV_CATCH(const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace kelv
