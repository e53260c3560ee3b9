// The grammar of the notation, once, for every reader that needs the structure of a text.
// The engine reads tokens and tells a builder what it finds, in text order: a node opens,
// a leaf, the innermost open node closes, a failure. The tree builder makes a Document of
// it; the compressor writes straight to its output and keeps no tree.
//
// It never gives up on bad input: it reports a failure, builds the best node it can and
// goes on. It keeps one small record per open bracket on the heap, so nesting of any depth
// costs no call stack.
//
// A builder provides:
//   void open(NodeKind, const Token&)     a node with children begins
//   void leaf(NodeKind, const Token&)     a node without children
//   void close()                          the innermost open node ends
//   void failure(std::string_view message, const Token& at)
//   void expected_type_failure(const Token& at)   "expected type annotation, got '...'"
//   void lexed(const Token&)              every token read, comments included, in order
// Any of them may throw std::bad_alloc, which leaves the engine through `run`. Tokens come
// without line and column (both zero): a builder that needs them finds them from offsets.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <string_view>
#include <vector>

#include "notation/document.h"
#include "notation/lexer.h"

namespace kelv {

inline constexpr std::string_view kExpectedFieldName = "expected field name";
inline constexpr std::string_view kInlineObjectData =
    "inline object data is not supported; use tuple data '(...)' matching the schema order";

template <class Builder>
class ParseEngine {
 public:
  ParseEngine(std::string_view text, Builder& builder, std::pmr::memory_resource* scratch)
      : lexer_(text), builder_(builder), open_(scratch) {}

  // Reads the whole text. Throws std::bad_alloc.
  void run();

  // Where reading one entry stopped: at the token that starts the next entry (or at the
  // end), or, past `stop`, nowhere in particular.
  struct EntryEnd {
    std::uint32_t next = 0;  // the start of that token
    bool in_schema = false;  // the lexer's mode once it has read that token
    bool gave_up = false;    // read past `stop` before the entry closed
  };
  // Reads one top-level entry that begins with "(" at byte `start`, and the separators
  // after it as the entries' rule reads them (`after_header`: commas as well as line
  // feeds). The text before `start` must end between two tokens. Throws std::bad_alloc.
  EntryEnd run_entry(std::uint32_t start, bool after_header, std::uint32_t stop);

 private:
  // What an open rule of the grammar is in the middle of reading.
  enum class RuleKind : std::uint8_t {
    headerless,   // the entries of a text without a header
    header,       // a header is being read; its data follows
    header_data,  // the data entries after a header
    schema,       // fields up to "}"
    field_type,   // a field name and "@" are read; the type is its one child
    array_type,   // "[" of a type is read; the element type is its one child
    sequence,     // values of a tuple or array up to its closer
  };
  struct OpenRule {
    RuleKind kind;
    TokenKind closer = TokenKind::eof;  // sequence: rparen or rbracket
    bool value_due = false;             // sequence: a comma here stands for an omitted value
  };

  // Goes on with the innermost open rule until it closes or opens another.
  void continue_rule();
  void step();
  void skip_newlines();
  bool expect(TokenKind kind);
  bool schema_follows() const;

  void open_rule(RuleKind kind, NodeKind node, const Token& token);
  void close_rule();

  void begin_schema();
  void begin_type();
  void begin_value();
  void begin_sequence(NodeKind kind, TokenKind closer);

  void continue_headerless();
  void continue_header();
  void continue_header_data();
  void continue_schema();
  void continue_field_type();
  void continue_array_type();
  void continue_sequence();

  TokenScanner lexer_;
  Token current_;
  Builder& builder_;
  std::pmr::vector<OpenRule> open_;
};

template <class Builder>
void ParseEngine<Builder>::step() {
  do {
    current_ = lexer_.next();
    builder_.lexed(current_);
  } while (current_.kind == TokenKind::comment);
}

template <class Builder>
void ParseEngine<Builder>::skip_newlines() {
  while (current_.kind == TokenKind::newline) step();
}

template <class Builder>
bool ParseEngine<Builder>::expect(TokenKind kind) {
  if (current_.kind == kind) {
    step();
    return true;
  }
  // The six bracket tags are all that is ever expected; "expected " + tag is a fixed text.
  static constexpr std::string_view kMessages[] = {
      "expected lbrace", "expected rbrace",   "expected lparen",
      "expected rparen", "expected lbracket", "expected rbracket",
  };
  auto index = static_cast<std::size_t>(kind);
  builder_.failure(index < std::size(kMessages) ? kMessages[index] : std::string_view("error"), current_);
  return false;
}

// After a "[" at the start of the text: does a "{" follow, past comments and line feeds?
template <class Builder>
bool ParseEngine<Builder>::schema_follows() const {
  TokenScanner probe = lexer_;
  Token token = probe.next();
  while (token.kind == TokenKind::comment || token.kind == TokenKind::newline) token = probe.next();
  return token.kind == TokenKind::lbrace;
}

template <class Builder>
void ParseEngine<Builder>::open_rule(RuleKind kind, NodeKind node, const Token& token) {
  open_.push_back(OpenRule{kind});
  builder_.open(node, token);
}

template <class Builder>
void ParseEngine<Builder>::close_rule() {
  open_.pop_back();
  builder_.close();
}

template <class Builder>
void ParseEngine<Builder>::run() {
  step();
  skip_newlines();
  if (current_.kind == TokenKind::lbrace) {
    open_rule(RuleKind::header, NodeKind::document, current_);
    begin_schema();
  } else if (current_.kind == TokenKind::lbracket && schema_follows()) {
    open_rule(RuleKind::header, NodeKind::document, current_);
    open_rule(RuleKind::array_type, NodeKind::array_type, current_);
    step();
    skip_newlines();
    begin_type();
  } else {
    open_rule(RuleKind::headerless, NodeKind::document, current_);
  }
  while (!open_.empty()) continue_rule();
}

template <class Builder>
void ParseEngine<Builder>::continue_rule() {
  switch (open_.back().kind) {
    case RuleKind::headerless: continue_headerless(); break;
    case RuleKind::header: continue_header(); break;
    case RuleKind::header_data: continue_header_data(); break;
    case RuleKind::schema: continue_schema(); break;
    case RuleKind::field_type: continue_field_type(); break;
    case RuleKind::array_type: continue_array_type(); break;
    case RuleKind::sequence: continue_sequence(); break;
  }
}

template <class Builder>
auto ParseEngine<Builder>::run_entry(std::uint32_t start, bool after_header, std::uint32_t stop) -> EntryEnd {
  // "(" sets the lexer's mode whatever it was.
  lexer_ = TokenScanner(lexer_.source(), start, false);
  step();
  begin_value();
  while (!open_.empty()) {
    // An entry left open reads on into the rest of the text: no use going that far.
    if (lexer_.pos() > stop) return EntryEnd{0, false, true};
    continue_rule();
  }
  while (current_.kind == TokenKind::newline || (after_header && current_.kind == TokenKind::comma)) step();
  return EntryEnd{current_.start_offset, lexer_.in_schema(), false};
}

template <class Builder>
void ParseEngine<Builder>::begin_schema() {
  Token brace = current_;
  expect(TokenKind::lbrace);
  skip_newlines();
  open_rule(RuleKind::schema, NodeKind::schema, brace);
}

// A type after "@" (line feeds are not skipped before it). Nested array types open one
// rule each here, in a loop, so "[[[[..." never recurses.
template <class Builder>
void ParseEngine<Builder>::begin_type() {
  while (current_.kind == TokenKind::lbracket) {
    open_rule(RuleKind::array_type, NodeKind::array_type, current_);
    step();
  }
  switch (current_.kind) {
    case TokenKind::lbrace: begin_schema(); break;
    case TokenKind::type_name:
      builder_.leaf(NodeKind::scalar_type, current_);
      step();
      break;
    default:
      // The offending token stands in for the type and is consumed, even a "}" or ",".
      builder_.expected_type_failure(current_);
      builder_.leaf(NodeKind::scalar_type, current_);
      step();
      break;
  }
}

template <class Builder>
void ParseEngine<Builder>::begin_value() {
  switch (current_.kind) {
    case TokenKind::lparen: begin_sequence(NodeKind::tuple, TokenKind::rparen); break;
    case TokenKind::lbracket: begin_sequence(NodeKind::array, TokenKind::rbracket); break;
    case TokenKind::lbrace:
      builder_.failure(kInlineObjectData, current_);
      begin_schema();
      break;
    default:
      builder_.leaf(NodeKind::scalar, current_);
      step();
      break;
  }
}

template <class Builder>
void ParseEngine<Builder>::begin_sequence(NodeKind kind, TokenKind closer) {
  open_rule(RuleKind::sequence, kind, current_);
  OpenRule& rule = open_.back();
  rule.closer = closer;
  rule.value_due = true;
  step();
  skip_newlines();
}

// Without a header every value is an entry, commas included.
template <class Builder>
void ParseEngine<Builder>::continue_headerless() {
  skip_newlines();
  if (current_.kind == TokenKind::eof) {
    close_rule();
  } else {
    begin_value();
  }
}

// The header is read: one colon may follow it before the data.
template <class Builder>
void ParseEngine<Builder>::continue_header() {
  skip_newlines();
  if (current_.kind == TokenKind::colon) step();
  open_.back().kind = RuleKind::header_data;
}

template <class Builder>
void ParseEngine<Builder>::continue_header_data() {
  while (current_.kind == TokenKind::comma || current_.kind == TokenKind::newline) step();
  if (current_.kind == TokenKind::eof) {
    close_rule();
  } else {
    begin_value();
  }
}

template <class Builder>
void ParseEngine<Builder>::continue_schema() {
  for (;;) {
    switch (current_.kind) {
      case TokenKind::rbrace:
      case TokenKind::eof:
        expect(TokenKind::rbrace);
        close_rule();
        return;
      case TokenKind::comma:
      case TokenKind::newline: step(); break;
      case TokenKind::identifier:
      case TokenKind::string: {
        Token name = current_;
        step();
        skip_newlines();
        if (current_.kind != TokenKind::at) {
          builder_.leaf(NodeKind::field, name);
          break;
        }
        step();
        open_rule(RuleKind::field_type, NodeKind::field, name);
        begin_type();
        return;
      }
      default:
        builder_.failure(kExpectedFieldName, current_);
        builder_.leaf(NodeKind::field, current_);
        step();
        break;
    }
  }
}

// The field's type is finished: it is the field's one child.
template <class Builder>
void ParseEngine<Builder>::continue_field_type() {
  skip_newlines();
  close_rule();
}

template <class Builder>
void ParseEngine<Builder>::continue_array_type() {
  expect(TokenKind::rbracket);
  close_rule();
}

template <class Builder>
void ParseEngine<Builder>::continue_sequence() {
  for (;;) {
    OpenRule& rule = open_.back();
    if (current_.kind == rule.closer || current_.kind == TokenKind::eof) {
      expect(rule.closer);
      close_rule();
      return;
    }
    switch (current_.kind) {
      case TokenKind::comma:
        // An omitted value: empty text at the comma that follows the gap.
        if (rule.value_due) {
          builder_.leaf(NodeKind::scalar, Token{current_.text.substr(0, 0), 0, 0, current_.start_offset, TokenKind::comma});
        }
        rule.value_due = true;
        step();
        break;
      case TokenKind::newline: step(); break;
      default: {
        rule.value_due = false;
        std::size_t open_rules = open_.size();
        begin_value();
        if (open_.size() != open_rules) return;  // a nested bracket is open now
        break;
      }
    }
  }
}

}  // namespace kelv
