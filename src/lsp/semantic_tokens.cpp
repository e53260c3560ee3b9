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

  void add(std::uint32_t line, std::uint32_t column, std::uint32_t length, SemanticTokenType type) {
    std::uint32_t relative_column = line == last_line_ ? column - last_column_ : column;
    const std::uint32_t numbers[] = {line - last_line_, relative_column, length, static_cast<std::uint32_t>(type), 0};
    // One append per token: the five numbers take at most 5 * 11 bytes.
    char text[64];
    char* end = text;
    for (std::uint32_t number : numbers) {
      if (!first_) *end++ = ',';
      first_ = false;
      end = std::to_chars(end, text + sizeof text, number).ptr;
    }
    out_.append(std::string_view(text, static_cast<std::size_t>(end - text)));
    last_line_ = line;
    last_column_ = column;
  }

 private:
  OutputBuffer& out_;
  std::uint32_t last_line_ = 0;
  std::uint32_t last_column_ = 0;
  bool first_ = true;
};

bool before(std::uint32_t line, std::uint32_t column, Position position) {
  return line < position.line || (line == position.line && column < position.character);
}

// Writes the coloured tokens in the client's units, cut at line feeds for clients that
// take no token over several lines.
class TokenWriter {
 public:
  TokenWriter(OutputBuffer& out, const TokenRequest& request) : encoder_(out), request_(request) {}

  // Whether tokens from this one on lie past the range asked for.
  bool past_range(const Token& token) const {
    return request_.range && before(request_.range->end.line, request_.range->end.character, {token.line, token.column});
  }

  void add(const Token& token, SemanticTokenType type) {
    if (request_.range && before(token.end_line(), token.end_column(), request_.range->start)) return;
    if (!request_.split_multiline || token.end_line() == token.line) {
      encoder_.add(token.line, column(token.line, token.column), length(token.text), type);
      return;
    }
    std::string_view rest = token.text;
    std::uint32_t column_here = column(token.line, token.column);
    for (std::uint32_t line = token.line;; ++line, column_here = 0) {
      std::size_t feed = rest.find('\n');
      std::string_view piece = rest.substr(0, feed);
      if (piece.ends_with('\r')) piece.remove_suffix(1);  // the client's line break too
      if (!piece.empty()) encoder_.add(line, column_here, length(piece), type);
      if (feed == std::string_view::npos) return;
      rest.remove_prefix(feed + 1);
    }
  }

 private:
  std::uint32_t column(std::uint32_t line, std::uint32_t byte_column) {
    return request_.columns != nullptr ? request_.columns->to_client(line, byte_column) : byte_column;
  }
  std::uint32_t length(std::string_view bytes) const {
    return request_.columns != nullptr ? request_.columns->length_to_client(bytes)
                                       : static_cast<std::uint32_t>(bytes.size());
  }

  RelativeEncoder encoder_;
  const TokenRequest& request_;
};

}  // namespace

void write_semantic_token_data(std::string_view text, OutputBuffer& out, const TokenRequest& request) {
  // Typical texts colour a token every few bytes at about ten bytes each.
  reserve_estimate(out, request.range ? 4096 : 2 * text.size() + 2);
  out.append('[');
  TokenWriter writer(out, request);
  Lexer lexer(text);
  TokenClassifier classifier;
  // The lexer's tokens up to the first eof or invalid one, as tokenize would list them,
  // taken one at a time: a token list of a large text would take four times its memory.
  for (;;) {
    Token token = lexer.next();
    if (writer.past_range(token)) break;
    if (auto type = classifier.type_of(token)) writer.add(token, *type);
    if (token.kind == TokenKind::eof || token.kind == TokenKind::invalid || out.failed()) break;
    classifier.update(token);
  }
  out.append(']');
}

namespace {

// The data of the whole document, or of the range asked for, for this server's client.
Status write_tokens(Server& server, const JsonValue& id, const OpenDocument& document, std::optional<Range> range,
                    MessageArena& arena) {
  ColumnConverter columns = client_columns(server, document);
  TokenRequest request{&columns, server.client.split_multiline_tokens, std::nullopt};
  if (range) request.range = byte_range(columns, *range);
  return write_streamed_result(
      server, id,
      [&document, &request](OutputBuffer& out) {
        out.append(R"({"data":)");
        write_semantic_token_data(document.text, out, request);
        out.append('}');
      },
      arena);
}

}  // namespace

Status handle_semantic_tokens(Server& server, const JsonValue& id, const JsonValue& params, MessageArena& arena) {
  const OpenDocument* document = find_document(server.documents, document_uri(params));
  if (document == nullptr) return write_result(server, id, JsonValue{}, arena);
  try {
    return write_tokens(server, id, *document, std::nullopt, arena);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

// Offered only to clients that declare range requests; an editor asks for the lines it shows
// first on a large text. Without a range it answers for the whole document.
Status handle_semantic_tokens_range(Server& server, const JsonValue& id, const JsonValue& params,
                                    MessageArena& arena) {
  const OpenDocument* document = find_document(server.documents, document_uri(params));
  if (document == nullptr) return write_result(server, id, JsonValue{}, arena);
  try {
    return write_tokens(server, id, *document, document_range(params), arena);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace kelv::lsp
