// The compressor: writes a text on one line, without comments, line breaks or blanks
// between tokens, each value trimmed. It keeps no tree: the grammar's engine reports what
// it reads in text order, and the writer writes each piece as it comes, keeping a few
// facts per open bracket (how many parts so far, how the last one ends).
#include "notation/conversions.h"

#include <memory_resource>
#include <new>
#include <vector>

#include "base/blanks.h"
#include "base/out_of_memory.h"
#include "base/output_buffer.h"
#include "notation/parse_engine.h"
#include "notation/trim.h"
#include "notation/write_rules.h"

namespace kelv {
namespace {

// A value as written: without trailing blanks (no value begins with one).
std::string_view shown_value(std::string_view text) {
  return !text.empty() && is_blank(text.back()) ? trim_blanks(text) : text;
}

class CompactWriter {
 public:
  CompactWriter(std::string_view text, OutputBuffer& out, std::pmr::memory_resource* scratch)
      : text_(text), out_(out), open_(scratch) {}

  void open(NodeKind kind, const Token& token);
  void leaf(NodeKind kind, const Token& token);
  void close();
  void failure(std::string_view, const Token&) {}
  void expected_type_failure(const Token&) {}
  void lexed(const Token&) {}

 private:
  struct OpenNode {
    NodeKind kind;
    bool silent = false;         // an array type around a missing type: writes nothing
    bool header = false;         // document: its first entry is a schema or an array type
    bool last_omitted = false;   // tuple, array: the last value written was omitted
    bool last_part_scalar = false;  // tuple, array: the last value is a single token
    bool ends_in_word = false;   // schema: its last field ends in a data word; field: its type does
    bool bracketed = false;      // schema: its last field's type is bracketed; field: its type is
    std::uint32_t parts = 0;     // children begun so far
    Token last_entry{};          // document: the last entry, when it is a scalar
    bool last_entry_scalar = false;
  };

  bool begin_part(NodeKind kind, const Token& token);
  bool begin_type(NodeKind kind, const Token& token);
  void write_separator(OpenNode& parent, NodeKind kind, const Token& token);
  void remember(NodeKind kind, const Token& token) {
    last_token_ = token;
    last_kind_ = kind;
  }
  void write_token(const Token& token, std::string_view shown) {
    write(shown);
    // Only the last token of the text can swallow what would follow it.
    if (token.end_offset() == text_.size() && swallows_rest(token, shown, text_)) ended_ = true;
  }
  void write(std::string_view bytes) {
    if (!ended_) out_.append(bytes);
  }
  void write(char byte) {
    if (!ended_) out_.append(byte);
  }

  std::string_view text_;
  OutputBuffer& out_;
  std::pmr::vector<OpenNode> open_;
  // A field's "@" and the "[" of array types around its type wait until the type itself
  // shows whether the text ended before it: then all of them are left out.
  bool type_pending_ = false;
  std::uint32_t brackets_pending_ = 0;
  bool ended_ = false;  // a token that swallows the rest of the text was written
  // The token of the node begun last: a field whose name stood directly after it, with a
  // stray between them, is written joined to it.
  Token last_token_{};
  NodeKind last_kind_ = NodeKind::document;
};

// What comes before a new part of the innermost open node.
void CompactWriter::write_separator(OpenNode& parent, NodeKind kind, const Token& token) {
  std::uint32_t index = parent.parts++;
  switch (parent.kind) {
    case NodeKind::schema:
      if (index > 0 && !joins_previous_field(text_, PreviousField{last_token_, is_stray_header_token(last_kind_, last_token_.kind), parent.bracketed},
                                             token)) {
        write(',');
      }
      break;
    case NodeKind::tuple:
    case NodeKind::array:
      if (index > 0 && !(parent.last_part_scalar && joins_previous_entry(NodeKind::scalar, last_token_, kind, token))) {
        write(',');
      }
      parent.last_part_scalar = kind == NodeKind::scalar;
      break;
    case NodeKind::document:
      if (index == 0) {
        parent.header = kind == NodeKind::schema || kind == NodeKind::array_type;
      } else if (parent.header) {
        bool joined = index > 1 && parent.last_entry_scalar &&
                      joins_previous_entry(NodeKind::scalar, parent.last_entry, kind, token);
        if (!joined) write(index == 1 ? ':' : ',');
      } else if (parent.last_entry_scalar && entries_would_merge(parent.last_entry, leading_text(kind, token))) {
        // Two entries on one line would read as one; a line feed keeps them apart.
        write('\n');
      }
      parent.last_entry_scalar = kind == NodeKind::scalar;
      parent.last_entry = token;
      break;
    default: break;
  }
}

// The type of a field, or the element of an array type that is one. Returns false when
// the part is held back (an array type) or left out (a missing type).
bool CompactWriter::begin_type(NodeKind kind, const Token& token) {
  if (kind == NodeKind::array_type) {
    ++brackets_pending_;
    open_.push_back(OpenNode{kind});
    return false;
  }
  type_pending_ = false;
  std::uint32_t brackets = brackets_pending_;
  brackets_pending_ = 0;
  if (kind == NodeKind::scalar_type && token.text.empty()) {
    for (std::size_t i = open_.size() - brackets; i < open_.size(); ++i) open_[i].silent = true;
    return false;
  }
  write('@');
  for (std::uint32_t i = 0; i < brackets; ++i) write('[');
  return true;
}

// Writes what comes before a new node and returns whether the node itself is written.
bool CompactWriter::begin_part(NodeKind kind, const Token& token) {
  if (type_pending_) return begin_type(kind, token);
  OpenNode& parent = open_.back();
  write_separator(parent, kind, token);
  parent.last_omitted = kind == NodeKind::scalar && token.text.empty();
  if (parent.kind == NodeKind::field) parent.ends_in_word = kind == NodeKind::scalar_type && is_data_word(token.kind);
  return true;
}

void CompactWriter::open(NodeKind kind, const Token& token) {
  if (type_pending_ && open_.back().kind == NodeKind::field) open_.back().bracketed = true;
  if (kind == NodeKind::document) {
    open_.push_back(OpenNode{kind});
    return;
  }
  bool written = begin_part(kind, token);
  remember(kind, token);
  if (!written) return;
  switch (kind) {
    case NodeKind::schema: write('{'); break;
    case NodeKind::field:
      write_token(token, token.text);
      type_pending_ = true;
      break;
    case NodeKind::tuple: write('('); break;
    default: write('['); break;
  }
  open_.push_back(OpenNode{kind});
}

void CompactWriter::leaf(NodeKind kind, const Token& token) {
  bool written = begin_part(kind, token);
  remember(kind, token);
  OpenNode& parent = open_.back();
  if (kind == NodeKind::field) {
    parent.ends_in_word = is_data_word(token.kind);
    parent.bracketed = false;
  }
  if (parent.kind == NodeKind::field && kind == NodeKind::scalar_type) {
    parent.ends_in_word = written && is_data_word(token.kind);
  }
  if (!written) return;
  if (kind == NodeKind::scalar) {
    write_token(token, shown_value(token.text));
  } else {
    write_token(token, token.text);
  }
}

void CompactWriter::close() {
  const OpenNode node = open_.back();
  open_.pop_back();
  if (node.silent) return;
  switch (node.kind) {
    case NodeKind::schema:
      // After a "(" in a schema the lexer reads values, and a value runs on through a "}".
      if (node.ends_in_word) write('\n');
      write('}');
      break;
    case NodeKind::array_type: write(']'); break;
    case NodeKind::tuple:
    case NodeKind::array:
      // A comma before the closer adds no value when read again; an omitted last value
      // needs one more to keep the count.
      if (node.last_omitted) write(',');
      write(node.kind == NodeKind::tuple ? ')' : ']');
      break;
    case NodeKind::document:
      if (node.parts == 1 && node.header) write(':');
      break;
    default: break;
  }
  if (!open_.empty() && open_.back().kind == NodeKind::schema) {
    open_.back().ends_in_word = node.kind == NodeKind::field && node.ends_in_word;
    open_.back().bracketed = node.kind == NodeKind::field && node.bracketed;
  }
}

}  // namespace

Result<std::pmr::string> compress(std::string_view text, std::pmr::memory_resource* memory) {
  // The compact text is rarely longer than its source; one allocation mostly suffices.
  OutputBuffer out(memory, text.size() + 16, kMaxOutputSize);
  KELV_TRY {
    CompactWriter writer(text, out, memory);
    ParseEngine<CompactWriter> engine(text, writer, memory);
    engine.run();
  } KELV_CATCH(const std::bad_alloc&) {
    return Error::OutOfMemory;
  } KELV_CATCH(const std::length_error&) {
    return Error::OutOfMemory;
  }
  return out.take();
}

}  // namespace kelv
