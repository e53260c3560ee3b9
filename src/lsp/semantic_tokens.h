// Syntax colouring of a whole Kelv text from its token stream: which tokens get which
// colour, and the protocol's relative five-integer encoding of the coloured tokens.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>
#include <string_view>

#include "base/output_buffer.h"
#include "lsp/server.h"
#include "lsp/token_checkpoints.h"
#include "notation/parser.h"
#include "notation/token.h"

namespace kelv::lsp {

// The colours, by their index into the "tokenTypes" legend that initialize announces. The
// legend is made from this enum (`semantic_token_type_name`, in this order), so a type added
// or moved here moves in the legend with it.
enum class SemanticTokenType : std::uint32_t {
  keyword,  // announced, never given
  type,
  variable,
  string,
  number,
  comment,
  operator_,
  parameter,
};

inline constexpr std::uint32_t kSemanticTokenTypeCount = static_cast<std::uint32_t>(SemanticTokenType::parameter) + 1;

// The legend's name of a colour.
constexpr std::string_view semantic_token_type_name(SemanticTokenType type) {
  switch (type) {
    case SemanticTokenType::keyword: return "keyword";
    case SemanticTokenType::type: return "type";
    case SemanticTokenType::variable: return "variable";
    case SemanticTokenType::string: return "string";
    case SemanticTokenType::number: return "number";
    case SemanticTokenType::comment: return "comment";
    case SemanticTokenType::operator_: return "operator";
    case SemanticTokenType::parameter: return "parameter";
  }
  return {};
}

// Colours tokens in order. The colour of a quoted string or a number depends on whether a
// field name may stand there, which the classifier tracks from braces, commas and names.
class TokenClassifier {
 public:
  TokenClassifier() = default;
  explicit TokenClassifier(ClassifierState state) : state_(state) {}

  // The colour of `token` given the tokens before it, or none.
  std::optional<SemanticTokenType> type_of(const Token& token) const;
  // Takes `token` into the state; every token passes here, coloured or not.
  void update(const Token& token);
  ClassifierState state() const { return state_; }

 private:
  ClassifierState state_;
};

// Takes a text's checkpoints from the parser's own reading of it (the parse that diagnostics
// make anyway), so that the first range asked for after a change lexes only a few KiB. The
// points are those a whole colouring would take.
class CheckpointRecorder final : public TokenObserver {
 public:
  explicit CheckpointRecorder(TokenCheckpoints& checkpoints) : checkpoints_(checkpoints) {}
  void lexed(const Token& token) override;

 private:
  void take_checkpoint(const Token& next);

  TokenCheckpoints& checkpoints_;
  // Where the last token seen ended, and the lexer's mode after it.
  std::uint32_t last_end_ = 0;
  bool in_schema_ = false;
  bool last_piece_ = false;  // the last token was a piece of a name (see is_name_piece)
  TokenClassifier classifier_;
  std::uint32_t next_checkpoint_ = kCheckpointSpacing;
};

// How one client takes the tokens of one request.
struct TokenRequest {
  ColumnConverter* columns = nullptr;  // nullptr: byte columns and lengths
  bool split_multiline = false;        // a comment or string over several lines: one token per line
  std::optional<Span> range;          // in bytes: only tokens that reach into it
  // The checkpoints of this text so far, or nullptr. A range starts at the last of them
  // before it, taking those it lacks first; a whole text takes them all on its way.
  TokenCheckpoints* checkpoints = nullptr;
  // When set, the five integers of every token written are appended here as well, packed
  // as SentTokens keeps them.
  std::vector<std::uint8_t>* packed = nullptr;
  // With `packed`, for a whole text: the marks of the packed colouring are appended here.
  std::vector<ColourMark>* marks = nullptr;
  // A field name the parser reads in pieces (`e-mail`, `名前`: names with stray bytes, which
  // begin no token) is one name token, and the colouring goes on past stray bytes.
  bool join_names = false;
};

// Appends the JSON array of the "data" member for `text`: five integers per coloured token
// (line delta, column delta or absolute column on a new line, length, type, modifiers 0), up
// to the first invalid token (with `join_names`, the first that is no stray byte). Throws
// std::bad_alloc (only while taking checkpoints).
void write_semantic_token_data(std::string_view text, OutputBuffer& out, const TokenRequest& request = {});

// Appends the packed integers of the whole text's colouring alone to `packed`, for a client
// that takes edits against an earlier result. Throws std::bad_alloc.
void packed_semantic_tokens(std::string_view text, const TokenRequest& request, std::vector<std::uint8_t>& packed);

// Appends `value` packed as SentTokens keeps integers.
void pack_integer(std::uint32_t value, std::vector<std::uint8_t>& packed);

// One edit that turns the packed integers `held` into `fresh`: from the first integer that
// differs, the integers up to the common end are replaced by `data` (packed). Nothing to
// replace when both are equal.
struct TokenEdit {
  std::size_t start = 0;         // in integers
  std::size_t delete_count = 0;  // in integers
  std::span<const std::uint8_t> data;
};
TokenEdit token_edit(std::span<const std::uint8_t> held, std::span<const std::uint8_t> fresh);

}  // namespace kelv::lsp
