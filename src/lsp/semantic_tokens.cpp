// "textDocument/semanticTokens/full": colours the lexer's whole token stream, comments and
// text that does not parse included, and sends it in the protocol's relative encoding.
#include "lsp/semantic_tokens.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "base/out_of_memory.h"
#include "lsp/handlers.h"
#include "lsp/streamed_result.h"
#include "notation/field_names.h"
#include "notation/lexer.h"
#include "notation/write_rules.h"

namespace kelv::lsp {

namespace {

constexpr std::uint8_t kUncoloured = 0xff;

// The colour of each token kind, where a field name may stand and elsewhere: a table, as
// the kinds of consecutive tokens follow no pattern a branch could learn.
struct KindColours {
  std::array<std::uint8_t, kTokenKindCount> elsewhere{};
  std::array<std::uint8_t, kTokenKindCount> name_here{};
};

constexpr KindColours kKindColours = [] {
  KindColours colours;
  colours.elsewhere.fill(kUncoloured);
  auto set = [&colours](TokenKind kind, SemanticTokenType elsewhere, SemanticTokenType name_here) {
    colours.elsewhere[static_cast<std::size_t>(kind)] = static_cast<std::uint8_t>(elsewhere);
    colours.name_here[static_cast<std::size_t>(kind)] = static_cast<std::uint8_t>(name_here);
  };
  for (TokenKind kind : {TokenKind::colon, TokenKind::at, TokenKind::comma}) {
    set(kind, SemanticTokenType::operator_, SemanticTokenType::operator_);
  }
  set(TokenKind::identifier, SemanticTokenType::variable, SemanticTokenType::variable);
  set(TokenKind::type_name, SemanticTokenType::type, SemanticTokenType::type);
  // A quoted or numeric field name.
  set(TokenKind::string, SemanticTokenType::string, SemanticTokenType::variable);
  set(TokenKind::number, SemanticTokenType::number, SemanticTokenType::variable);
  set(TokenKind::boolean, SemanticTokenType::parameter, SemanticTokenType::parameter);
  set(TokenKind::comment, SemanticTokenType::comment, SemanticTokenType::comment);
  for (std::size_t kind = 0; kind < kTokenKindCount; ++kind) {
    if (colours.elsewhere[kind] == kUncoloured) colours.name_here[kind] = kUncoloured;
  }
  return colours;
}();

}  // namespace

std::optional<SemanticTokenType> TokenClassifier::type_of(const Token& token) const {
  bool name_here = state_.field_position && state_.depth > 0;
  const auto& colours = name_here ? kKindColours.name_here : kKindColours.elsewhere;
  std::uint8_t colour = colours[static_cast<std::size_t>(token.kind)];
  if (colour == kUncoloured) return std::nullopt;
  return static_cast<SemanticTokenType>(colour);
}

void TokenClassifier::update(const Token& token) {
  // Outside every schema no field name may come, and only a brace opening one changes that.
  if (state_.depth == 0 && token.kind != TokenKind::lbrace) return;
  switch (token.kind) {
    case TokenKind::lbrace:
      ++state_.depth;
      state_.field_position = true;
      break;
    case TokenKind::rbrace:
      // Closing a nested schema returns to the field list of the enclosing one.
      state_.field_position = state_.depth >= 2;
      if (state_.depth > 0) --state_.depth;
      break;
    case TokenKind::comma:
      if (state_.depth > 0) state_.field_position = true;
      break;
    case TokenKind::at:
    case TokenKind::identifier:
    case TokenKind::string:
    case TokenKind::number:
      state_.field_position = state_.field_position && state_.depth == 0;
      break;
    default: break;
  }
}

namespace {

// Relative encoding: each token's position is given from the last coloured token's. The
// digits go straight into the output in chunks: a large text has millions of tokens.
class RelativeEncoder {
 public:
  // Without `out`, only `packed` takes the tokens.
  RelativeEncoder(OutputBuffer* out, std::vector<std::uint8_t>* packed) : out_(out), packed_(packed) {}
  RelativeEncoder(const RelativeEncoder&) = delete;
  RelativeEncoder& operator=(const RelativeEncoder&) = delete;
  ~RelativeEncoder() { finish(); }

  void add(std::uint32_t line, std::uint32_t column, std::uint32_t length, SemanticTokenType type) {
    if (packed_ != nullptr) {
      packed_integers_ += 5;
      pack_integer(line - last_line_, *packed_);
      pack_integer(line == last_line_ ? column - last_column_ : column, *packed_);
      pack_integer(length, *packed_);
      packed_->push_back(static_cast<std::uint8_t>(type));
      packed_->push_back(0);
      if (out_ == nullptr) {
        last_line_ = line;
        last_column_ = column;
        return;
      }
    }
    if (end_ - at_ < kMostPerToken && !next_chunk()) return;
    char* at = at_;
    if (!first_) *at++ = ',';
    first_ = false;
    at = put_number(at, line - last_line_);
    *at++ = ',';
    at = put_number(at, line == last_line_ ? column - last_column_ : column);
    *at++ = ',';
    at = put_number(at, length);
    *at++ = ',';
    *at++ = static_cast<char>('0' + static_cast<std::uint32_t>(type));
    *at++ = ',';
    *at++ = '0';  // no modifiers
    at_ = at;
    last_line_ = line;
    last_column_ = column;
  }

  bool failed() const { return failed_; }
  std::size_t packed_integers() const { return packed_integers_; }
  std::uint32_t last_line() const { return last_line_; }
  // Goes on from a line start, after a last coloured token on `line`.
  void resume(std::uint32_t line) {
    last_line_ = line;
    last_column_ = 0;
  }

  // Gives back the unwritten end of the last chunk.
  void finish() {
    if (at_ != nullptr) out_->truncate(out_->size() - static_cast<std::size_t>(end_ - at_));
    at_ = end_ = nullptr;
  }

 private:
  // A comma and five numbers of at most ten digits with their separators.
  static constexpr std::ptrdiff_t kMostPerToken = 48;
  static constexpr std::size_t kChunkBytes = 64 * 1024;
  static_assert(static_cast<std::uint32_t>(SemanticTokenType::parameter) < 10, "a type is one digit");

  static char* put_number(char* at, std::uint32_t number) {
    if (number < 10) {
      *at = static_cast<char>('0' + number);
      return at + 1;
    }
    return std::to_chars(at, at + 10, number).ptr;
  }

  bool next_chunk() {
    finish();
    // The room reserved first; past it, one token's worth, for which the buffer grows.
    std::size_t room = out_->room();
    auto least = static_cast<std::size_t>(kMostPerToken);
    std::size_t size = room >= least ? std::min(room, kChunkBytes) : least;
    char* chunk = out_->extend(size);
    if (chunk == nullptr) {
      failed_ = true;
      return false;
    }
    at_ = chunk;
    end_ = chunk + size;
    return true;
  }

  OutputBuffer* out_;
  std::vector<std::uint8_t>* packed_;
  char* at_ = nullptr;
  char* end_ = nullptr;
  std::uint32_t last_line_ = 0;
  std::uint32_t last_column_ = 0;
  std::size_t packed_integers_ = 0;
  bool first_ = true;
  bool failed_ = false;
};

bool before(std::uint32_t line, std::uint32_t column, Position position) {
  return line < position.line || (line == position.line && column < position.character);
}

// Writes the coloured tokens in the client's units, cut at line feeds for clients that
// take no token over several lines.
class TokenWriter {
 public:
  TokenWriter(OutputBuffer* out, const TokenRequest& request)
      : encoder_(out, request.packed),
        request_(request),
        columns_(request.columns != nullptr && !request.columns->identity() ? request.columns : nullptr) {}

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

  bool failed() const { return encoder_.failed(); }
  void finish() { encoder_.finish(); }
  RelativeEncoder& encoder() { return encoder_; }
  const TokenRequest& request() const { return request_; }

 private:
  std::uint32_t column(std::uint32_t line, std::uint32_t byte_column) {
    return columns_ != nullptr ? columns_->to_client(line, byte_column) : byte_column;
  }
  std::uint32_t length(std::string_view bytes) const {
    return columns_ != nullptr ? columns_->length_to_client(bytes) : static_cast<std::uint32_t>(bytes.size());
  }

  RelativeEncoder encoder_;
  const TokenRequest& request_;
  ColumnConverter* columns_;  // nullptr where the client's units are bytes
};

// The last checkpoint before `start`: every token before it ends before `start` too, so
// none of them would be written. A colouring that stops at the first stray byte resumes
// from none past it.
TokenCheckpoint resume_point(const TokenCheckpoints& checkpoints, Position start, bool join_names) {
  const std::vector<TokenCheckpoint>& points = checkpoints.points;
  auto after = std::partition_point(points.begin(), points.end(), [&](const TokenCheckpoint& point) {
    return before(point.lexer.line, point.lexer.column, start) && (join_names || point.lexer.pos <= checkpoints.plain_end);
  });
  return after == points.begin() ? TokenCheckpoint{} : *(after - 1);
}

// Asked of every token: the kinds rule out nearly all at once.
bool is_name_piece(const Token& token) {
  return token.kind == TokenKind::identifier || (token.kind == TokenKind::invalid && is_stray_byte(token));
}

// Whether a byte can begin a name piece: a name byte, or one that begins no other token.
bool may_begin_name_piece(char byte) {
  switch (byte) {
    case '{': case '}': case '(': case ')': case '[': case ']': case ':': case '@': case ',': case '"': case ' ':
    case '\t': case '\r': case '\n': return false;
    default: return true;
  }
}

// Name pieces that stand side by side from `token` on, one of them a stray byte, as one
// identifier token over all of them: the name the writers and the diagnostics read there
// (`e-mail`, `名前`), coloured as a name; a stray byte alone is such a name too, and no
// longer ends the colouring. Out of the loop: names in pieces are rare.
[[gnu::noinline]] void join_name_pieces(std::string_view text, Lexer& lexer, Token& token) {
  if (!is_name_piece(token)) return;
  bool stray = is_stray_byte(token);
  for (;;) {
    std::uint32_t end = token.end_offset();
    if (end >= text.size() || !may_begin_name_piece(text[end])) break;
    Lexer ahead = lexer;
    Token next = ahead.next();
    if (!is_name_piece(next) || next.start_offset != end) break;
    stray = stray || is_stray_byte(next);
    token.text = text.substr(token.start_offset, next.end_offset() - token.start_offset);
    lexer = ahead;
  }
  if (stray) token.kind = TokenKind::identifier;
}

// With `join_names`, `token`, just lexed, grown over the name read in pieces it begins. In
// place: the token stays where the lexer wrote it, since copying it stalls the loop.
inline void join_names_at(std::string_view text, Lexer& lexer, Token& token, bool join_names) {
  if (join_names && (token.kind == TokenKind::identifier || token.kind == TokenKind::invalid)) {
    join_name_pieces(text, lexer, token);
  }
}

// Notes a mark at the first line start past every kCheckpointSpacing bytes, as a colouring
// that a client keeps is packed.
class MarkRecorder {
 public:
  // `packed_base` and `integers_base`: what of the colouring comes before the writer's.
  MarkRecorder(std::vector<ColourMark>& marks, TokenWriter& writer, std::uint32_t from, std::size_t packed_base,
               std::size_t integers_base)
      : marks_(marks), writer_(writer), next_(from + kCheckpointSpacing), packed_base_(packed_base),
        integers_base_(integers_base) {}

  void after(const Token& token, const Lexer& lexer, const TokenClassifier& classifier) {
    if (token.kind != TokenKind::newline || lexer.pos() < next_) return;
    RelativeEncoder& encoder = writer_.encoder();
    marks_.push_back(ColourMark{lexer.state(), classifier.state(), packed_base_ + writer_.request().packed->size(),
                                integers_base_ + encoder.packed_integers(), encoder.last_line()});
    next_ = lexer.pos() + kCheckpointSpacing;
  }

 private:
  std::vector<ColourMark>& marks_;
  TokenWriter& writer_;
  std::uint32_t next_;
  std::size_t packed_base_;
  std::size_t integers_base_;
};

// Lexes and colours from `from` on, up to the first eof or invalid token (as tokenize would
// list them, but one at a time: a token list of a large text would take four times its
// memory), handing each coloured token to `take` until it returns false. With `record`,
// notes a checkpoint every few KiB on the way, and with `marks`, a mark.
template <typename Take>
void colour_tokens(std::string_view text, TokenCheckpoint from, bool join_names, std::vector<TokenCheckpoint>* record,
                   Take&& take, MarkRecorder* marks = nullptr) {
  Lexer lexer(text, from.lexer);
  TokenClassifier classifier(from.classifier);
  std::uint32_t next_checkpoint = from.lexer.pos + kCheckpointSpacing;
  for (;;) {
    if (record != nullptr && lexer.pos() >= next_checkpoint) {
      record->push_back({lexer.state(), classifier.state()});
      next_checkpoint = lexer.pos() + kCheckpointSpacing;
    }
    Token token = lexer.next();
    join_names_at(text, lexer, token, join_names);
    if (!take(token, classifier.type_of(token))) return;
    if (token.kind == TokenKind::eof || token.kind == TokenKind::invalid) return;
    classifier.update(token);
    if (marks != nullptr) marks->after(token, lexer, classifier);
  }
}

// Takes checkpoints on from the last one until one lies at or past `start`, or to the end
// of the colouring: an editor asks for the lines it shows, mostly near the top first.
void take_checkpoints_to(std::string_view text, TokenCheckpoints& checkpoints, Position start, bool join_names) {
  auto reached = [&checkpoints, start] {
    if (checkpoints.points.empty()) return false;
    const Lexer::State& last = checkpoints.points.back().lexer;
    return !before(last.line, last.column, start);
  };
  if (checkpoints.complete_for(join_names) || reached()) return;
  TokenCheckpoint from = checkpoints.points.empty() ? TokenCheckpoint{} : checkpoints.points.back();
  bool ended = true;
  colour_tokens(text, from, join_names, &checkpoints.points, [&](const Token&, std::optional<SemanticTokenType>) {
    ended = !reached();
    return ended;
  });
  checkpoints.complete = ended;
}

}  // namespace

// As colour_tokens does when it joins names read in pieces: a checkpoint before the first
// token that starts a spacing past the last one, but never inside a name, and none after
// the end of the colouring (its first eof, or invalid token other than a stray byte). A
// stray byte counts as the name it is a piece of.
void CheckpointRecorder::lexed(const Token& token) {
  if (checkpoints_.complete) return;
  const bool piece = is_name_piece(token);
  const bool inside_name = piece && last_piece_ && token.start_offset == last_end_;
  if (last_end_ >= next_checkpoint_ && !inside_name) take_checkpoint(token);
  last_piece_ = piece;
  if (piece && token.kind == TokenKind::invalid) {
    checkpoints_.plain_end = std::min(checkpoints_.plain_end, token.start_offset);
    Token name = token;
    name.kind = TokenKind::identifier;
    classifier_.update(name);
    last_end_ = token.start_offset + static_cast<std::uint32_t>(token.text.size());
    return;
  }
  switch (token.kind) {
    case TokenKind::eof:
    case TokenKind::invalid: checkpoints_.complete = true; return;
    // The lexer's mode changes only at "{" and "(".
    case TokenKind::lbrace: in_schema_ = true; break;
    case TokenKind::lparen: in_schema_ = false; break;
    default: break;
  }
  classifier_.update(token);
  last_end_ = token.start_offset + static_cast<std::uint32_t>(token.text.size());
}

// Only blanks lie between the last token and `next` (a line feed is a token of its own),
// so the lexer stood on `next`'s line, as many columns before it as there are blanks.
void CheckpointRecorder::take_checkpoint(const Token& next) {
  std::uint32_t blanks = next.start_offset - last_end_;
  Lexer::State after{last_end_, next.line, next.column - blanks, in_schema_};
  checkpoints_.points.push_back({after, classifier_.state()});
  next_checkpoint_ = last_end_ + kCheckpointSpacing;
}

void write_semantic_token_data(std::string_view text, OutputBuffer& out, const TokenRequest& request) {
  // Dense texts colour a token every three or four bytes at up to ten bytes each.
  reserve_estimate(out, request.range ? 4096 : 3 * text.size() + 2);
  out.append('[');
  TokenCheckpoint from;
  std::vector<TokenCheckpoint>* record = nullptr;
  if (request.checkpoints != nullptr && request.range) {
    take_checkpoints_to(text, *request.checkpoints, request.range->start, request.join_names);
    from = resume_point(*request.checkpoints, request.range->start, request.join_names);
  } else if (request.checkpoints != nullptr && !request.checkpoints->complete_for(request.join_names)) {
    request.checkpoints->points.clear();
    record = &request.checkpoints->points;
  }
  TokenWriter writer(&out, request);
  std::optional<MarkRecorder> marks;
  if (request.marks != nullptr && request.packed != nullptr && !request.range) marks.emplace(*request.marks, writer, 0, 0, 0);
  colour_tokens(
      text, from, request.join_names, record,
      [&writer](const Token& token, std::optional<SemanticTokenType> type) {
        if (writer.past_range(token)) return false;
        if (type) writer.add(token, *type);
        return !writer.failed();
      },
      marks ? &*marks : nullptr);
  writer.finish();
  if (record != nullptr && !writer.failed()) request.checkpoints->complete = true;
  out.append(']');
}

void pack_integer(std::uint32_t value, std::vector<std::uint8_t>& packed) {
  while (value >= 0x80) {
    packed.push_back(static_cast<std::uint8_t>(value | 0x80));
    value >>= 7;
  }
  packed.push_back(static_cast<std::uint8_t>(value));
}

void packed_semantic_tokens(std::string_view text, const TokenRequest& request, std::vector<std::uint8_t>& packed) {
  TokenRequest whole = request;
  whole.range.reset();
  whole.checkpoints = nullptr;
  whole.packed = &packed;
  TokenWriter writer(nullptr, whole);
  std::optional<MarkRecorder> marks;
  if (request.marks != nullptr) marks.emplace(*request.marks, writer, 0, 0, 0);
  colour_tokens(
      text, TokenCheckpoint{}, request.join_names, nullptr,
      [&writer](const Token& token, std::optional<SemanticTokenType> type) {
        if (type) writer.add(token, *type);
        return true;
      },
      marks ? &*marks : nullptr);
}

namespace {

// Integers that end within `bytes`: each ends at its one byte without the high bit.
std::size_t integers_in(std::span<const std::uint8_t> bytes) {
  std::size_t count = 0;
  for (std::uint8_t byte : bytes) count += byte < 0x80 ? 1 : 0;
  return count;
}

// Whether an integer starts at `at` of `bytes` (the start, or after a number's last byte).
bool starts_integer(std::span<const std::uint8_t> bytes, std::size_t at) { return at == 0 || bytes[at - 1] < 0x80; }

}  // namespace

// Equal integer runs are equal byte runs, so the common start and end are found on the
// bytes, then moved to whole integers.
TokenEdit token_edit(std::span<const std::uint8_t> held, std::span<const std::uint8_t> fresh) {
  auto first = std::mismatch(held.begin(), held.end(), fresh.begin(), fresh.end());
  auto same_start = static_cast<std::size_t>(first.first - held.begin());
  while (!starts_integer(held, same_start)) --same_start;
  const std::size_t most_end = std::min(held.size(), fresh.size()) - same_start;
  std::size_t same_end = 0;
  while (same_end < most_end && held[held.size() - 1 - same_end] == fresh[fresh.size() - 1 - same_end]) ++same_end;
  while (same_end > 0 &&
         !(starts_integer(held, held.size() - same_end) && starts_integer(fresh, fresh.size() - same_end))) {
    --same_end;
  }
  return {integers_in(held.first(same_start)), integers_in(held.subspan(same_start, held.size() - same_start - same_end)),
          fresh.subspan(same_start, fresh.size() - same_start - same_end)};
}

namespace {

// How this server's client takes the colouring of `document`. Throws std::bad_alloc.
TokenRequest token_request(const Server& server, const OpenDocument& document, ColumnConverter& columns) {
  TokenRequest request{&columns, server.client.split_multiline_tokens, std::nullopt, nullptr};
  request.join_names = server.client.semantic_tokens;
  if (!document.token_checkpoints) document.token_checkpoints.emplace();
  request.checkpoints = &*document.token_checkpoints;
  return request;
}

// An empty colouring with the next result id, in the memory of the one sent before the last.
SentTokens next_colouring(Server& server, const OpenDocument& document) {
  SentTokens next;
  next.result_id = ++server.last_tokens_result;
  if (document.sent_tokens) {
    next.data = std::move(document.sent_tokens->spare);
    next.data.clear();
    next.data.reserve(document.sent_tokens->data.size() + 1024);
  }
  return next;
}

// Makes `sent` the colouring the client holds, the one it held becoming the spare.
void keep_colouring(const OpenDocument& document, SentTokens&& sent) {
  if (document.sent_tokens) sent.spare = std::move(document.sent_tokens->data);
  document.sent_tokens = std::move(sent);
}

void append_result_id(OutputBuffer& out, std::uint64_t id) {
  out.append(R"("resultId":")");
  out.append_unsigned(id);
  out.append(R"(",)");
}

// The data of the whole document, or of the range asked for, for this server's client,
// with the checkpoints of the text's version. A whole colouring for a client that takes
// edits carries a result id, and is kept as what that client holds. Throws std::bad_alloc.
Status write_tokens(Server& server, const JsonValue& id, const OpenDocument& document, std::optional<Span> range,
                    MessageArena& arena) {
  ColumnConverter columns = client_columns(server, document);
  TokenRequest request = token_request(server, document, columns);
  if (range) request.range = byte_range(columns, *range);
  std::optional<SentTokens> sent;
  if (!range && server.client.semantic_tokens_delta) {
    sent = next_colouring(server, document);
    request.packed = &sent->data;
    request.marks = &sent->marks;
    sent->marked = true;
  }
  Status written = write_streamed_result(
      server, id,
      [&document, &request, &sent](OutputBuffer& out) {
        out.append('{');
        if (sent) append_result_id(out, sent->result_id);
        out.append(R"("data":)");
        write_semantic_token_data(document.text, out, request);
        out.append('}');
      },
      arena);
  if (sent) keep_colouring(document, std::move(*sent));
  return written;
}

void append_packed_integers(OutputBuffer& out, std::span<const std::uint8_t> packed) {
  out.append('[');
  std::uint32_t value = 0;
  int shift = 0;
  bool first = true;
  for (std::uint8_t byte : packed) {
    value |= static_cast<std::uint32_t>(byte & 0x7f) << shift;
    shift += 7;
    if (byte >= 0x80) continue;
    if (!first) out.append(',');
    first = false;
    out.append_unsigned(value);
    value = 0;
    shift = 0;
  }
  out.append(']');
}

// {"resultId":..,"edits":[..]}: one edit, or none when the colourings are equal.
Status write_edits_result(Server& server, const JsonValue& id, std::uint64_t result_id, const TokenEdit& edit,
                          MessageArena& arena) {
  const bool changed = edit.delete_count > 0 || !edit.data.empty();
  return write_streamed_result(
      server, id,
      [&](OutputBuffer& out) {
        reserve_estimate(out, 64 + edit.data.size() * 4);
        out.append('{');
        append_result_id(out, result_id);
        out.append(R"("edits":[)");
        if (changed) {
          out.append(R"({"start":)");
          out.append_unsigned(edit.start);
          out.append(R"(,"deleteCount":)");
          out.append_unsigned(edit.delete_count);
          out.append(R"(,"data":)");
          append_packed_integers(out, edit.data);
          out.append('}');
        }
        out.append("]}");
      },
      arena);
}

// The byte just past `count` integers of `bytes` from byte `from` on.
std::size_t skip_integers(std::span<const std::uint8_t> bytes, std::size_t from, std::size_t count) {
  while (count > 0 && from < bytes.size()) {
    if (bytes[from++] < 0x80) --count;
  }
  return from;
}

// The colouring of the current text as a splice of the held one: the packed bytes
// [held_from, held_to) of the held colouring give way to `fresh`.
struct SplicedColouring {
  std::size_t held_from = 0;
  std::size_t held_to = 0;
  std::size_t integers_from = 0;  // integers before held_from
  std::vector<std::uint8_t> fresh;
  std::vector<ColourMark> marks;  // those of the whole new colouring
};

// Where recolouring meets the held colouring again: a held mark, moved by the change, at a
// line start past the changed bytes where the lexer and classifier stand as they stood.
struct Meeting {
  const ColourMark* held = nullptr;
  std::uint32_t line = 0;           // of the line start, in the current text
  std::size_t integers_before = 0;  // the writer's integers there
};

// Recolours from the last mark at or before the changed bytes until the colouring meets the
// held one again past them, and one coloured token further: the held colouring's next token
// is given from its previous one, which may differ, and all after it are as held. Throws
// std::bad_alloc.
SplicedColouring splice_colouring(std::string_view text, const SentTokens& held, const TokenRequest& base) {
  const ChangedBytes& changed = held.changed;
  const std::vector<ColourMark>& marks = held.marks;
  auto after_start = std::partition_point(marks.begin(), marks.end(),
                                          [&](const ColourMark& mark) { return mark.lexer.pos <= changed.from; });
  const ColourMark start = after_start == marks.begin() ? ColourMark{} : *(after_start - 1);
  SplicedColouring spliced;
  spliced.held_from = start.packed_at;
  spliced.integers_from = start.integers_at;
  spliced.marks.assign(marks.begin(), after_start);

  TokenRequest request = base;
  request.range.reset();
  request.checkpoints = nullptr;
  request.packed = &spliced.fresh;
  request.marks = nullptr;
  TokenWriter writer(nullptr, request);
  writer.encoder().resume(start.last_line);
  MarkRecorder recorder(spliced.marks, writer, start.lexer.pos, start.packed_at, start.integers_at);
  auto moved = [&](const ColourMark& mark) { return static_cast<std::int64_t>(mark.lexer.pos) + changed.delta; };
  auto next_held = after_start;
  Meeting meeting;

  Lexer lexer(text, start.lexer);
  TokenClassifier classifier(start.classifier);
  for (;;) {
    Token token = lexer.next();
    join_names_at(text, lexer, token, base.join_names);
    std::optional<SemanticTokenType> type = classifier.type_of(token);
    if (type) writer.add(token, *type);
    if (token.kind == TokenKind::eof || token.kind == TokenKind::invalid) break;
    if (meeting.held != nullptr && type) break;
    classifier.update(token);
    if (meeting.held != nullptr || token.kind != TokenKind::newline) continue;
    recorder.after(token, lexer, classifier);
    if (lexer.pos() < changed.to) continue;
    while (next_held != marks.end() && moved(*next_held) < lexer.pos()) ++next_held;
    if (next_held != marks.end() && moved(*next_held) == lexer.pos() && next_held->lexer.in_schema == lexer.in_schema() &&
        next_held->classifier == classifier.state()) {
      meeting = Meeting{&*next_held, lexer.state().line, writer.encoder().packed_integers()};
    }
  }

  if (meeting.held == nullptr) {
    spliced.held_to = held.data.size();
    return spliced;
  }
  // The held colouring from the meeting on, but for the token given anew.
  const std::size_t given = writer.encoder().packed_integers() - meeting.integers_before;
  spliced.held_to = skip_integers(held.data, meeting.held->packed_at, given);
  const std::int64_t lines = std::int64_t{meeting.line} - meeting.held->lexer.line;
  const std::int64_t bytes = static_cast<std::int64_t>(start.packed_at + spliced.fresh.size()) -
                             static_cast<std::int64_t>(spliced.held_to);
  const std::int64_t integers = static_cast<std::int64_t>(start.integers_at + writer.encoder().packed_integers()) -
                                static_cast<std::int64_t>(meeting.held->integers_at + given);
  // Marks before the token given anew would name a last line from before the meeting.
  for (auto mark = next_held; mark != marks.end(); ++mark) {
    if (mark->integers_at < meeting.held->integers_at + given || mark->integers_at == meeting.held->integers_at) continue;
    ColourMark kept = *mark;
    kept.lexer.pos = static_cast<std::uint32_t>(kept.lexer.pos + changed.delta);
    kept.lexer.line = static_cast<std::uint32_t>(kept.lexer.line + lines);
    kept.packed_at = static_cast<std::size_t>(static_cast<std::int64_t>(kept.packed_at) + bytes);
    kept.integers_at = static_cast<std::size_t>(static_cast<std::int64_t>(kept.integers_at) + integers);
    kept.last_line = static_cast<std::uint32_t>(kept.last_line + lines);
    spliced.marks.push_back(kept);
  }
  return spliced;
}

// Replaces bytes [from, to) of `data` with `bytes`, moving the tail once.
void replace_bytes(std::vector<std::uint8_t>& data, std::size_t from, std::size_t to, std::span<const std::uint8_t> bytes) {
  const std::size_t removed = to - from;
  if (bytes.size() > removed) {
    data.insert(data.begin() + static_cast<std::ptrdiff_t>(to), bytes.size() - removed, 0);
  } else {
    data.erase(data.begin() + static_cast<std::ptrdiff_t>(from + bytes.size()), data.begin() + static_cast<std::ptrdiff_t>(to));
  }
  std::copy(bytes.begin(), bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(from));
}

// The edits against the held colouring when only part of the text changed since: the part
// recoloured is compared with what it replaces, and the held colouring is spliced in place.
Status write_spliced_edits(Server& server, const JsonValue& id, const OpenDocument& document, MessageArena& arena) {
  SentTokens& held = *document.sent_tokens;
  std::uint64_t result_id = ++server.last_tokens_result;
  ColumnConverter columns = client_columns(server, document);
  SplicedColouring spliced;
  if (held.changed.any) spliced = splice_colouring(document.text, held, token_request(server, document, columns));
  std::span<const std::uint8_t> replaced(held.data.data() + spliced.held_from, spliced.held_to - spliced.held_from);
  TokenEdit edit = token_edit(replaced, spliced.fresh);
  edit.start += spliced.integers_from;
  Status written = write_edits_result(server, id, result_id, edit, arena);
  if (held.changed.any) {
    replace_bytes(held.data, spliced.held_from, spliced.held_to, spliced.fresh);
    held.marks = std::move(spliced.marks);
  }
  held.result_id = result_id;
  held.changed = ChangedBytes{};
  return written;
}

// The edits from the colouring the client holds to the current one, when the client names
// the result it holds; else the whole colouring. Throws std::bad_alloc.
Status write_token_edits(Server& server, const JsonValue& id, const OpenDocument& document,
                         std::string_view previous_id, MessageArena& arena) {
  const SentTokens* held = document.sent_tokens ? &*document.sent_tokens : nullptr;
  char digits[24];
  std::string_view held_id;
  if (held != nullptr) {
    held_id = std::string_view(digits, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, held->result_id).ptr - digits));
  }
  if (held == nullptr || previous_id != held_id) return write_tokens(server, id, document, std::nullopt, arena);
  if (held->marked && !held->changed.all) return write_spliced_edits(server, id, document, arena);
  ColumnConverter columns = client_columns(server, document);
  SentTokens fresh = next_colouring(server, document);
  TokenRequest request = token_request(server, document, columns);
  request.marks = &fresh.marks;
  fresh.marked = true;
  packed_semantic_tokens(document.text, request, fresh.data);
  TokenEdit edit = token_edit(held->data, fresh.data);
  Status written = write_edits_result(server, id, fresh.result_id, edit, arena);
  keep_colouring(document, std::move(fresh));
  return written;
}

}  // namespace

Status handle_semantic_tokens(Server& server, const JsonValue& id, const JsonValue& params, MessageArena& arena) {
  const OpenDocument* document = find_document(server.documents, document_uri(params));
  if (document == nullptr) return write_result(server, id, JsonValue{}, arena);
  KELV_TRY {
    return write_tokens(server, id, *document, std::nullopt, arena);
  } KELV_CATCH(const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

// Offered only to clients that declare range requests; an editor asks for the lines it shows
// first on a large text. Without a range it answers for the whole document.
Status handle_semantic_tokens_range(Server& server, const JsonValue& id, const JsonValue& params,
                                    MessageArena& arena) {
  const OpenDocument* document = find_document(server.documents, document_uri(params));
  if (document == nullptr) return write_result(server, id, JsonValue{}, arena);
  KELV_TRY {
    return write_tokens(server, id, *document, document_range(params), arena);
  } KELV_CATCH(const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

// Offered only to clients that declare edits of whole colourings: the edits against the
// result named by previousResultId, or a whole colouring when that is not the one held.
Status handle_semantic_tokens_delta(Server& server, const JsonValue& id, const JsonValue& params,
                                    MessageArena& arena) {
  const OpenDocument* document = find_document(server.documents, document_uri(params));
  if (document == nullptr) return write_result(server, id, JsonValue{}, arena);
  const JsonValue* previous = params.get("previousResultId");
  std::string_view previous_id = previous != nullptr && previous->is_string() ? previous->as_string() : std::string_view{};
  KELV_TRY {
    return write_token_edits(server, id, *document, previous_id, arena);
  } KELV_CATCH(const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace kelv::lsp
