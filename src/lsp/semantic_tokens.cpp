// "textDocument/semanticTokens/full": colours the lexer's whole token stream, comments and
// text that does not parse included, and sends it in the protocol's relative encoding.
#include "lsp/semantic_tokens.h"

#include <charconv>

#include "lsp/handlers.h"
#include "lsp/streamed_result.h"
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

// Relative encoding: each token's position is given from the last coloured token's.
class RelativeEncoder {
 public:
  explicit RelativeEncoder(OutputBuffer& out) : out_(out) {}

  void add(const Token& token, SemanticTokenType type) {
    std::uint32_t column = token.line == last_line_ ? token.column - last_column_ : token.column;
    const std::uint32_t numbers[] = {token.line - last_line_, column, static_cast<std::uint32_t>(token.text.size()),
                                     static_cast<std::uint32_t>(type), 0};
    // One append per token: the five numbers take at most 5 * 11 bytes.
    char text[64];
    char* end = text;
    for (std::uint32_t number : numbers) {
      if (!first_) *end++ = ',';
      first_ = false;
      end = std::to_chars(end, text + sizeof text, number).ptr;
    }
    out_.append(std::string_view(text, static_cast<std::size_t>(end - text)));
    last_line_ = token.line;
    last_column_ = token.column;
  }

 private:
  OutputBuffer& out_;
  std::uint32_t last_line_ = 0;
  std::uint32_t last_column_ = 0;
  bool first_ = true;
};

}  // namespace

void write_semantic_token_data(std::string_view text, OutputBuffer& out) {
  // Typical texts colour a token every few bytes at about ten bytes each.
  reserve_estimate(out, 2 * text.size() + 2);
  out.append('[');
  RelativeEncoder encoder(out);
  Lexer lexer(text);
  TokenClassifier classifier;
  // The lexer's tokens up to the first eof or invalid one, as tokenize would list them,
  // taken one at a time: a token list of a large text would take four times its memory.
  for (;;) {
    Token token = lexer.next();
    if (auto type = classifier.type_of(token)) encoder.add(token, *type);
    if (token.kind == TokenKind::eof || token.kind == TokenKind::invalid || out.failed()) break;
    classifier.update(token);
  }
  out.append(']');
}

Status handle_semantic_tokens(Server& server, const JsonValue& id, const JsonValue& params, MessageArena& arena) {
  const OpenDocument* document = find_document(server.documents, document_uri(params));
  if (document == nullptr) return write_result(server, id, JsonValue{}, arena);
  return write_streamed_result(
      server, id,
      [document](OutputBuffer& out) {
        out.append(R"({"data":)");
        write_semantic_token_data(document->text, out);
        out.append('}');
      },
      arena);
}

}  // namespace kelv::lsp
