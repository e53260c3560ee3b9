// The parser. It walks with an explicit stack of frames, one per open bracket, so that
// nesting of any depth costs heap memory and never the call stack. Finished nodes wait on
// a scratch stack until their parent closes; then they are copied into one exact-size
// array in the document's arena.
#include "notation/parser.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "notation/lexer.h"

namespace kelv {
namespace {

constexpr std::string_view kExpectedFieldName = "expected field name";
constexpr std::string_view kInlineObject =
    "inline object data is not supported; use tuple data '(...)' matching the schema order";

// What an open frame is in the middle of reading.
enum class FrameKind : std::uint8_t {
  headerless,    // the entries of a text without a header
  header,        // a header is being read; its data follows
  header_data,   // the data entries after a header
  schema,        // fields up to "}"
  field_type,    // a field name and "@" are read; the type is its one child
  array_type,    // "[" of a type is read; the element type is its one child
  sequence,      // values of a tuple or array up to its closer
};

struct Frame {
  Token token;                // the node's token: the opener, or the field name
  std::uint32_t first_child;  // where the frame's finished children start on the scratch stack
  FrameKind kind;
  NodeKind node_kind = NodeKind::document;  // sequence: tuple or array
  TokenKind closer = TokenKind::eof;        // sequence: rparen or rbracket
  bool value_due = false;                   // sequence: a comma here stands for an omitted value
};

class Parser {
 public:
  Parser(std::string_view text, std::pmr::memory_resource* arena, std::pmr::memory_resource* scratch)
      : lexer_(text), arena_(arena), failures_(scratch), finished_(scratch), frames_(scratch) {
    // Texts hold about one node per eight bytes, and a long flat array keeps all of its
    // values here at once: room for that spares the stack its growing copies. Pages that
    // are never written cost nothing, and without the room the stack simply grows.
    try {
      finished_.reserve(text.size() / 8 + 16);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
  }

  Node run();
  std::span<const ParseFailure> failures_in_arena();

 private:
  void step();
  void skip_newlines();
  bool expect(TokenKind kind);
  void fail(std::string_view message);
  void fail_expected_type();
  bool schema_follows() const;

  void push_frame(FrameKind kind, Token token);
  void push_leaf(NodeKind kind, Token token);
  void finish_frame(NodeKind kind);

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

  Lexer lexer_;
  Token current_;
  std::uint32_t current_end_line_ = 0;
  std::uint32_t current_end_column_ = 0;
  bool current_end_known_ = false;
  std::pmr::memory_resource* arena_;
  std::pmr::vector<ParseFailure> failures_;
  std::pmr::vector<Node> finished_;
  std::pmr::vector<Frame> frames_;
  Node root_;
};

void Parser::step() {
  do {
    current_ = lexer_.next();
  } while (current_.kind == TokenKind::comment);
  current_end_known_ = false;
}

void Parser::skip_newlines() {
  while (current_.kind == TokenKind::newline) step();
}

bool Parser::expect(TokenKind kind) {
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
  fail(index < std::size(kMessages) ? kMessages[index] : std::string_view("error"));
  return false;
}

// Records a failure over the range of the current token. A failure that cannot be stored
// is dropped: the tree matters more than the message.
void Parser::fail(std::string_view message) {
  // Many failures can fall on one token (each open array type expects its "]" at the
  // same place); its end is found once, since a long quoted string takes a scan.
  if (!current_end_known_) {
    current_end_line_ = current_.end_line();
    current_end_column_ = current_.end_column();
    current_end_known_ = true;
  }
  ParseFailure failure{message, current_.line, current_.column, current_end_line_, current_end_column_,
                       Severity::error};
  try {
    failures_.push_back(failure);
  } catch (const std::bad_alloc&) {
  }
}

void Parser::fail_expected_type() {
  constexpr std::string_view prefix = "expected type annotation, got '";
  std::string_view message = "error";
  try {
    std::size_t size = prefix.size() + current_.text.size() + 1;
    auto* bytes = static_cast<char*>(arena_->allocate(size, 1));
    std::memcpy(bytes, prefix.data(), prefix.size());
    std::memcpy(bytes + prefix.size(), current_.text.data(), current_.text.size());
    bytes[size - 1] = '\'';
    message = std::string_view(bytes, size);
  } catch (const std::bad_alloc&) {
  }
  fail(message);
}

// After a "[" at the start of the text: does a "{" follow, past comments and line feeds?
bool Parser::schema_follows() const {
  Lexer probe = lexer_;
  Token token = probe.next();
  while (token.kind == TokenKind::comment || token.kind == TokenKind::newline) token = probe.next();
  return token.kind == TokenKind::lbrace;
}

void Parser::push_frame(FrameKind kind, Token token) {
  frames_.push_back(Frame{token, static_cast<std::uint32_t>(finished_.size()), kind});
}

void Parser::push_leaf(NodeKind kind, Token token) { finished_.push_back(Node{token, nullptr, 0, kind}); }

// Pops the top frame and turns it and its finished children into one node.
void Parser::finish_frame(NodeKind kind) {
  const Frame frame = frames_.back();
  frames_.pop_back();
  std::size_t count = finished_.size() - frame.first_child;
  Node* children = nullptr;
  if (count > 0) {
    children = static_cast<Node*>(arena_->allocate(count * sizeof(Node), alignof(Node)));
    std::memcpy(static_cast<void*>(children), finished_.data() + frame.first_child, count * sizeof(Node));
  }
  finished_.resize(frame.first_child);
  Node node{frame.token, children, static_cast<std::uint32_t>(count), kind};
  if (kind == NodeKind::document) {
    root_ = node;
  } else {
    finished_.push_back(node);
  }
}

Node Parser::run() {
  step();
  skip_newlines();
  if (current_.kind == TokenKind::lbrace) {
    push_frame(FrameKind::header, current_);
    begin_schema();
  } else if (current_.kind == TokenKind::lbracket && schema_follows()) {
    push_frame(FrameKind::header, current_);
    push_frame(FrameKind::array_type, current_);
    step();
    skip_newlines();
    begin_type();
  } else {
    push_frame(FrameKind::headerless, current_);
  }
  while (!frames_.empty()) {
    switch (frames_.back().kind) {
      case FrameKind::headerless: continue_headerless(); break;
      case FrameKind::header: continue_header(); break;
      case FrameKind::header_data: continue_header_data(); break;
      case FrameKind::schema: continue_schema(); break;
      case FrameKind::field_type: continue_field_type(); break;
      case FrameKind::array_type: continue_array_type(); break;
      case FrameKind::sequence: continue_sequence(); break;
    }
  }
  return root_;
}

std::span<const ParseFailure> Parser::failures_in_arena() {
  if (failures_.empty()) return {};
  auto* copy = static_cast<ParseFailure*>(
      arena_->allocate(failures_.size() * sizeof(ParseFailure), alignof(ParseFailure)));
  std::memcpy(static_cast<void*>(copy), failures_.data(), failures_.size() * sizeof(ParseFailure));
  return {copy, failures_.size()};
}

void Parser::begin_schema() {
  Token brace = current_;
  expect(TokenKind::lbrace);
  skip_newlines();
  push_frame(FrameKind::schema, brace);
}

// A type after "@" (line feeds are not skipped before it). Nested array types open one
// frame each here, in a loop, so "[[[[..." never recurses.
void Parser::begin_type() {
  while (current_.kind == TokenKind::lbracket) {
    push_frame(FrameKind::array_type, current_);
    step();
  }
  switch (current_.kind) {
    case TokenKind::lbrace: begin_schema(); break;
    case TokenKind::type_name:
      push_leaf(NodeKind::scalar_type, current_);
      step();
      break;
    default:
      // The offending token stands in for the type and is consumed, even a "}" or ",".
      fail_expected_type();
      push_leaf(NodeKind::scalar_type, current_);
      step();
      break;
  }
}

void Parser::begin_value() {
  switch (current_.kind) {
    case TokenKind::lparen: begin_sequence(NodeKind::tuple, TokenKind::rparen); break;
    case TokenKind::lbracket: begin_sequence(NodeKind::array, TokenKind::rbracket); break;
    case TokenKind::lbrace:
      fail(kInlineObject);
      begin_schema();
      break;
    default:
      push_leaf(NodeKind::scalar, current_);
      step();
      break;
  }
}

void Parser::begin_sequence(NodeKind kind, TokenKind closer) {
  push_frame(FrameKind::sequence, current_);
  Frame& frame = frames_.back();
  frame.node_kind = kind;
  frame.closer = closer;
  frame.value_due = true;
  step();
  skip_newlines();
}

// Without a header every value is an entry, commas included.
void Parser::continue_headerless() {
  skip_newlines();
  if (current_.kind == TokenKind::eof) {
    finish_frame(NodeKind::document);
  } else {
    begin_value();
  }
}

// The header is read: one colon may follow it before the data.
void Parser::continue_header() {
  skip_newlines();
  if (current_.kind == TokenKind::colon) step();
  frames_.back().kind = FrameKind::header_data;
}

void Parser::continue_header_data() {
  while (current_.kind == TokenKind::comma || current_.kind == TokenKind::newline) step();
  if (current_.kind == TokenKind::eof) {
    finish_frame(NodeKind::document);
  } else {
    begin_value();
  }
}

void Parser::continue_schema() {
  for (;;) {
    switch (current_.kind) {
      case TokenKind::rbrace:
      case TokenKind::eof:
        expect(TokenKind::rbrace);
        finish_frame(NodeKind::schema);
        return;
      case TokenKind::comma:
      case TokenKind::newline: step(); break;
      case TokenKind::identifier:
      case TokenKind::string: {
        Token name = current_;
        step();
        skip_newlines();
        if (current_.kind != TokenKind::at) {
          push_leaf(NodeKind::field, name);
          break;
        }
        step();
        push_frame(FrameKind::field_type, name);
        begin_type();
        return;
      }
      default:
        fail(kExpectedFieldName);
        push_leaf(NodeKind::field, current_);
        step();
        break;
    }
  }
}

// The field's type is finished: it becomes the field's one child.
void Parser::continue_field_type() {
  skip_newlines();
  finish_frame(NodeKind::field);
}

void Parser::continue_array_type() {
  expect(TokenKind::rbracket);
  finish_frame(NodeKind::array_type);
}

void Parser::continue_sequence() {
  for (;;) {
    Frame& frame = frames_.back();
    if (current_.kind == frame.closer || current_.kind == TokenKind::eof) {
      expect(frame.closer);
      finish_frame(frame.node_kind);
      return;
    }
    switch (current_.kind) {
      case TokenKind::comma:
        // An omitted value: empty text at the comma that follows the gap.
        if (frame.value_due) push_leaf(NodeKind::scalar, Token{current_.text.substr(0, 0), current_.line,
                                                                current_.column, current_.start_offset,
                                                                TokenKind::comma});
        frame.value_due = true;
        step();
        break;
      case TokenKind::newline: step(); break;
      default: {
        frame.value_due = false;
        std::size_t open_frames = frames_.size();
        begin_value();
        if (frames_.size() != open_frames) return;  // a nested bracket is open now
        break;
      }
    }
  }
}

}  // namespace

Result<Document> parse(std::string_view text, std::pmr::memory_resource* memory) {
  try {
    // Nodes take several times the bytes of the text they stand for; a first block of
    // about the text's size saves the small early blocks. Untouched pages cost nothing.
    auto arena = std::make_unique<std::pmr::monotonic_buffer_resource>(text.size() + 1024, memory);
    Parser parser(text, arena.get(), memory);
    Node root = parser.run();
    std::span<const ParseFailure> failures = parser.failures_in_arena();
    return Document(std::move(arena), root, failures);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  } catch (const std::length_error&) {
    return Error::OutOfMemory;
  }
}

}  // namespace kelv
