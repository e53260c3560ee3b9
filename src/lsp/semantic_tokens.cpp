// "textDocument/semanticTokens/full": colours the lexer's whole token stream, comments and
// text that does not parse included, and sends it in the protocol's relative encoding.
#include "lsp/semantic_tokens.h"

#include <limits>
#include <memory>
#include <new>

#include "lsp/handlers.h"
#include "notation/lexer.h"

namespace kelv::lsp {

std::optional<SemanticTokenType> TokenClassifier::type_of(const Token& token) const {
  bool name_here = field_position_ && depth_ > 0;  // a quoted or numeric field name
  switch (token.kind) {
    case TokenKind::colon:
    case TokenKind::at:
    case TokenKind::comma: return SemanticTokenType::operator_;
    case TokenKind::identifier: return SemanticTokenType::variable;
    case TokenKind::type_name: return SemanticTokenType::type;
    case TokenKind::string: return name_here ? SemanticTokenType::variable : SemanticTokenType::string;
    case TokenKind::number: return name_here ? SemanticTokenType::variable : SemanticTokenType::number;
    case TokenKind::boolean: return SemanticTokenType::parameter;
    case TokenKind::comment: return SemanticTokenType::comment;
    default: return std::nullopt;
  }
}

void TokenClassifier::update(const Token& token) {
  switch (token.kind) {
    case TokenKind::lbrace:
      ++depth_;
      field_position_ = true;
      break;
    case TokenKind::rbrace:
      // Closing a nested schema returns to the field list of the enclosing one.
      field_position_ = depth_ >= 2;
      if (depth_ > 0) --depth_;
      break;
    case TokenKind::comma:
      if (depth_ > 0) field_position_ = true;
      break;
    case TokenKind::at:
    case TokenKind::identifier:
    case TokenKind::string:
    case TokenKind::number:
      field_position_ = field_position_ && depth_ == 0;
      break;
    default: break;
  }
}

namespace {

// Runs the lexer over `text` as the token list would hold it, ending after the first eof or
// invalid token, and calls `emit(token, type)` for each coloured token. Lexing twice (once
// to count, once to fill) is cheaper than keeping a token list of a 16 MiB text.
template <class Emit>
void for_each_coloured_token(std::string_view text, Emit emit) {
  Lexer lexer(text);
  TokenClassifier classifier;
  for (;;) {
    Token token = lexer.next();
    if (auto type = classifier.type_of(token)) emit(token, *type);
    if (token.kind == TokenKind::eof || token.kind == TokenKind::invalid) return;
    classifier.update(token);
  }
}

// Relative encoding: each token's position is given from the last coloured token's.
class RelativeEncoder {
 public:
  explicit RelativeEncoder(JsonValue* out) : out_(out) {}

  void add(const Token& token, SemanticTokenType type) {
    std::uint32_t column = token.line == last_line_ ? token.column - last_column_ : token.column;
    put(token.line - last_line_);
    put(column);
    put(static_cast<std::uint32_t>(token.text.size()));
    put(static_cast<std::uint32_t>(type));
    put(0);  // no modifiers
    last_line_ = token.line;
    last_column_ = token.column;
  }

 private:
  void put(std::uint32_t value) { ::new (out_++) JsonValue(JsonValue::integer(value)); }

  JsonValue* out_;
  std::uint32_t last_line_ = 0;
  std::uint32_t last_column_ = 0;
};

}  // namespace

Result<JsonValue> semantic_token_data(std::string_view text, std::pmr::memory_resource* memory) {
  std::size_t count = 0;
  for_each_coloured_token(text, [&count](const Token&, SemanticTokenType) { ++count; });
  constexpr std::size_t kPerToken = 5;
  // A JSON array holds at most 2^32 - 1 items.
  if (count > std::numeric_limits<std::uint32_t>::max() / kPerToken) return Error::OutOfMemory;
  std::size_t size = count * kPerToken;
  JsonValue* items = nullptr;
  try {
    items = std::pmr::polymorphic_allocator<JsonValue>(memory).allocate(size);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  RelativeEncoder encoder(items);
  for_each_coloured_token(text, [&encoder](const Token& token, SemanticTokenType type) { encoder.add(token, type); });
  return JsonValue::array({items, size});
}

Status handle_semantic_tokens(Server& server, const JsonValue& id, const JsonValue& params, MessageArena& arena) {
  const OpenDocument* document = find_document(server.documents, document_uri(params));
  if (document == nullptr) return write_result(server, id, JsonValue{}, arena);
  Result<JsonValue> data = semantic_token_data(document->text, &arena);
  if (!data) return data.error();
  const JsonMember member{"data", *data};
  return write_result(server, id, JsonValue::object({&member, 1}), arena);
}

}  // namespace kelv::lsp
