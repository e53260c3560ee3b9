// Colouring and relative encoding of semantic tokens, and the request as the server answers it.
#include "lsp/semantic_tokens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/output_buffer.h"
#include "notation/lexer.h"
#include "support/handler_request.h"
#include "support/in_process_server.h"
#include "support/kelv_text_generator.h"
#include "support/lsp_messages.h"

namespace kelv::lsp {
namespace {

std::string data_of(std::string_view text) {
  OutputBuffer out;
  write_semantic_token_data(text, out);
  return std::string(out.view());
}

struct Case {
  const char* name;
  std::string_view text;
  const char* data;
};

const Case kCases[] = {
    {"field name, at, type, colon, number", "{a@int}:(1)",
     "[0,1,1,2,0,0,1,1,6,0,0,1,3,1,0,0,4,1,6,0,0,2,1,4,0]"},
    {"empty text", "", "[]"},
    {"only braces and unquoted words", "(Alice)\n[x y]", "[]"},
    {"new line takes the absolute column", "{abc,\n b}", "[0,1,3,2,0,0,3,1,6,0,1,1,1,2,0]"},
    {"data values", "(true,false,42,-1.5e3,\"x\",Alice)",
     "[0,1,4,7,0,0,4,1,6,0,0,1,5,7,0,0,5,1,6,0,0,1,2,4,0,0,2,1,6,0,0,1,6,4,0,0,6,1,6,0,0,1,3,3,0,"
     "0,3,1,6,0]"},
    {"invalid byte ends the stream", "{a$b}:(1)", "[0,1,1,2,0]"},
    {"comment over two lines is one token", "{a}/* x\ny */:(1)",
     "[0,1,1,2,0,0,2,9,5,0,1,4,1,6,0,0,2,1,4,0]"},
    {"quoted field name and quoted data", "{a,\"b c\"@int}:(\"b c\")",
     "[0,1,1,2,0,0,1,1,6,0,0,1,5,2,0,0,5,1,6,0,0,1,3,1,0,0,4,1,6,0,0,2,5,3,0]"},
    {"quoted name after a nested schema closes", "{p@{\"x\"},\"q\"}",
     "[0,1,1,2,0,0,1,1,6,0,0,2,3,2,0,0,4,1,6,0,0,1,3,2,0]"},
    {"quoted text after at is a string", "{a@\"x\"}", "[0,1,1,2,0,0,1,1,6,0,0,1,3,3,0]"},
    {"brace closing the outer schema ends field position", "{\"a\"}:(\"b\")",
     "[0,1,3,2,0,0,4,1,6,0,0,2,3,3,0]"},
    {"numbers where a field name may come", "{(1,2)", "[0,2,1,2,0,0,1,1,6,0,0,1,1,2,0]"},
    {"surplus closing braces keep depth at zero", "}}{\"a\"}", "[0,3,3,2,0]"},
    {"string over two lines is one token", "(\"a\nb\",1)", "[0,1,5,3,0,1,2,1,6,0,0,1,1,4,0]"},
    {"unterminated comment is not coloured", "(1)/* x", "[0,1,1,4,0]"},
    {"unterminated string ends the stream", "(\"abc,1", "[]"},
    {"columns and lengths count bytes", "(\"\xc3\xa9\",1)", "[0,1,4,3,0,0,4,1,6,0,0,1,1,4,0]"},
    {"invalid UTF-8 is counted as bytes", "(\"\xff\xfe\",1)\n\xff,true", "[0,1,4,3,0,0,4,1,6,0,0,1,1,4,0,1,1,1,6,0,0,1,4,7,0]"},
    {"carriage returns are blanks", "(1,\r\n2)", "[0,1,1,4,0,0,1,1,6,0,1,0,1,4,0]"},
};

TEST(SemanticTokens, ColoursAndEncodesTokens) {
  for (const Case& c : kCases) EXPECT_EQ(data_of(c.text), c.data) << c.name;
}

TEST(SemanticTokens, DeepNestingIsALoop) {
  constexpr std::size_t kDepth = 1'000'000;
  std::string text(kDepth, '{');
  text += "\"a\"";
  text.append(kDepth, '}');
  EXPECT_EQ(data_of(text), "[0,1000000,3,2,0]");
  std::string data(kDepth, '(');
  data += "1";
  EXPECT_EQ(data_of(data), "[0,1000000,1,4,0]");
}

// The request through the server's reply path, framed as the editor receives it.
using SemanticTokensRequest = testing::HandlerRequest;

TEST_F(SemanticTokensRequest, AnswersWithDataOrNull) {
  server_.documents.store("file:///a.kelv", "{a@int}:(1)");
  server_.documents.store("file:///empty.kelv", "");
  EXPECT_EQ(request(handle_semantic_tokens, "file:///a.kelv"),
            "Content-Length: 94\r\n\r\n"
            "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"data\":[0,1,1,2,0,0,1,1,6,0,0,1,3,1,0,0,4,1,6,0,0,2,1,4,0]}}");
  EXPECT_EQ(request(handle_semantic_tokens, "file:///empty.kelv"), "Content-Length: 45\r\n\r\n{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"data\":[]}}");
  EXPECT_EQ(request(handle_semantic_tokens, "file:///A.kelv"), "Content-Length: 38\r\n\r\n{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":null}");
}

TEST_F(SemanticTokensRequest, RunsOutOfMemoryWithoutWritingHalfAReply) {
  std::string text;
  while (text.size() < 100'000) text += "(true,1),";
  server_.documents.store("file:///big.kelv", text);
  Status status;
  EXPECT_EQ(request(handle_semantic_tokens, "file:///big.kelv", &status), "");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), Error::OutOfMemory);
}

// Ranges start lexing at a checkpoint near them. The answers must be those of a colouring from
// the start of the text: the tokens of the full answer that reach into the range, even where
// the range starts inside a comment or string over many lines, in schema or in data mode, or
// after the first invalid token.

struct Coloured {
  Token token;
  SemanticTokenType type;
};

bool is_stray(const Token& token) {
  return token.kind == TokenKind::invalid && token.text.size() == 1 && token.text != "\"";
}

// Every coloured token of `text` as the full answer lists them, straight from the lexer.
// With `join_names`, the tokens up to the first invalid one that is no stray byte, each run
// of identifiers and stray bytes side by side that holds a stray byte made one identifier.
std::vector<Coloured> coloured_tokens(std::string_view text, bool join_names = false) {
  std::vector<Token> tokens;
  Lexer lexer(text);
  for (Token token = lexer.next();; token = lexer.next()) {
    tokens.push_back(token);
    if (token.kind == TokenKind::eof || (token.kind == TokenKind::invalid && !(join_names && is_stray(token)))) break;
  }
  if (join_names) {
    std::vector<Token> joined;
    for (std::size_t at = 0; at < tokens.size();) {
      auto piece = [&](std::size_t i) { return tokens[i].kind == TokenKind::identifier || is_stray(tokens[i]); };
      std::size_t end = at + 1;
      while (piece(at) && end < tokens.size() && piece(end) && tokens[end].start_offset == tokens[end - 1].end_offset()) ++end;
      Token token = tokens[at];
      if (std::any_of(tokens.begin() + at, tokens.begin() + end, is_stray)) {
        token.kind = TokenKind::identifier;
        token.text = text.substr(token.start_offset, tokens[end - 1].end_offset() - token.start_offset);
      }
      joined.push_back(token);
      at = end;
    }
    tokens = joined;
  }
  std::vector<Coloured> coloured;
  TokenClassifier classifier;
  for (const Token& token : tokens) {
    if (auto type = classifier.type_of(token)) coloured.push_back({token, *type});
    classifier.update(token);
  }
  return coloured;
}

bool before(std::uint32_t line, std::uint32_t column, Position position) {
  return line < position.line || (line == position.line && column < position.character);
}

// The slice of the full answer for `range`: the tokens that reach into it, encoded afresh,
// a token over several lines cut at its line feeds when `split`.
std::string expected_data(const std::vector<Coloured>& tokens, std::optional<Span> range, bool split) {
  std::vector<std::uint32_t> numbers;
  std::uint32_t last_line = 0, last_column = 0;
  auto add = [&](std::uint32_t line, std::uint32_t column, std::size_t length, SemanticTokenType type) {
    numbers.insert(numbers.end(), {line - last_line, line == last_line ? column - last_column : column,
                                   static_cast<std::uint32_t>(length), static_cast<std::uint32_t>(type), 0});
    last_line = line;
    last_column = column;
  };
  for (const Coloured& coloured : tokens) {
    const Token& token = coloured.token;
    if (range && before(range->end.line, range->end.character, {token.line, token.column})) break;
    if (range && before(token.end_line(), token.end_column(), range->start)) continue;
    std::uint32_t line = token.line, column = token.column;
    std::string_view rest = token.text;
    for (std::size_t feed; split && (feed = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(feed + 1)) {
      std::string_view piece = rest.substr(0, feed);
      if (piece.ends_with('\r')) piece.remove_suffix(1);
      if (!piece.empty()) add(line, column, piece.size(), coloured.type);
      ++line;
      column = 0;
    }
    if (!rest.empty()) add(line, column, rest.size(), coloured.type);
  }
  std::string data = "[";
  for (std::uint32_t number : numbers) {
    if (data.size() > 1) data += ',';
    data += std::to_string(number);
  }
  return data + "]";
}

bool colours_to_the_end(std::string_view text) {
  Lexer lexer(text);
  for (Token token = lexer.next();; token = lexer.next()) {
    if (token.kind == TokenKind::eof) return true;
    if (token.kind == TokenKind::invalid) return false;
  }
}

// Long texts of every form, with comments and quoted strings of many lines, some long enough
// to hold several checkpoints, and with schemas opening and closing along the way.
std::string long_text(std::uint64_t seed) {
  testing::Generator random(seed);
  std::string text;
  while (text.size() < 40'000) {
    switch (random.below(6)) {
      case 0:
        text += "/*";
        text.append(random.below(9000), 'c');
        text += "\n*/";
        break;
      case 1:
        text += "\n(\"";
        text.append(random.below(3000), 's');
        text += "\n\n";
        text.append(random.below(5000), 't');
        text += "\")";
        break;
      case 2: text += "/* a\n comment { ( \" */"; break;
      default: {
        // Only pieces that colour to their end, so that colouring goes on over the whole text.
        std::string piece(1, '(');
        piece += random.document();
        if (colours_to_the_end(piece)) text += piece;
        break;
      }
    }
    text += random.chance(50) ? "\n" : " ";
  }
  // Some texts end their colouring early: an unterminated string or a stray byte in a schema.
  if (seed % 4 == 3) text.insert(text.size() / 2, seed % 8 == 3 ? "\"" : "{$");
  return text;
}

std::string data_of(std::string_view text, TokenRequest request) {
  OutputBuffer out;
  write_semantic_token_data(text, out, request);
  return std::string(out.view());
}

// A long text with header names read in pieces, and stray bytes, at line starts along it.
std::string long_text_with_names(std::uint64_t seed) {
  std::string text = long_text(seed);
  static const std::string kNames[] = {"{e-mail,\xE5\x90\x8D\xE5\x89\x8D@int,a$b}:(x,\"s\",3)",
                                       "[{first-name,n}]:(1,2)", "{-}:(\xC3\xA9)", "{x@{y.z}}:((1))"};
  testing::Generator random(seed);
  for (int i = 0; i < 6; ++i) {
    std::size_t at = text.find('\n', random.below(static_cast<std::uint32_t>(text.size())));
    if (at == std::string::npos) continue;
    text.insert(at + 1, kNames[random.below(4)] + "\n");
  }
  return text;
}

TEST(SemanticTokenRanges, EqualTheSliceOfTheFullAnswer) {
  for (std::uint64_t seed = 1; seed <= 8; ++seed) {
    std::string text = long_text(seed);
    std::vector<Coloured> tokens = coloured_tokens(text);
    for (bool split : {false, true}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + (split ? ", split" : ""));
      TokenCheckpoints all;
      ASSERT_EQ(data_of(text, {nullptr, split, std::nullopt, &all}), expected_data(tokens, std::nullopt, split));
      ASSERT_TRUE(all.complete);
      if (seed % 4 != 3) {
        ASSERT_GT(all.points.size(), 5u);
      }
      std::vector<Position> starts;
      std::uint32_t lines = static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n')) + 1;
      for (std::uint32_t line = 0; line < lines + 2; line += 1 + line % 5) {
        for (std::uint32_t character : {0u, 1u, 7u, 5000u}) starts.push_back({line, character});
      }
      // Exactly at a checkpoint, where a token before it may end right at the range's start.
      for (const TokenCheckpoint& point : all.points) starts.push_back({point.lexer.line, point.lexer.column});
      // Ranges after ranges further down, and ranges that take checkpoints on as they go.
      TokenCheckpoints taken_so_far;
      TokenCheckpoints* tables[] = {&all, &taken_so_far};
      for (std::size_t i = 0; i < starts.size(); ++i) {
        Position start = starts[i];
        Span range{start, {start.line + start.line % 50, start.line % 3 == 0 ? start.character : 40u}};
        TokenCheckpoints fresh;
        TokenCheckpoints* checkpoints = i % 3 == 2 ? &fresh : tables[i % 2];
        ASSERT_EQ(data_of(text, {nullptr, split, range, checkpoints}), expected_data(tokens, range, split))
            << "range " << start.line << ":" << start.character << " to " << range.end.line << ":" << range.end.character;
      }
      // A start past the end takes every checkpoint, the same as the whole text's.
      Span past_the_end{{lines + 5, 0}, {lines + 6, 0}};
      EXPECT_EQ(data_of(text, {nullptr, split, past_the_end, &taken_so_far}), "[]");
      EXPECT_TRUE(taken_so_far.complete);
      EXPECT_EQ(taken_so_far.points, all.points);
    }
  }
}

// The parse that diagnostics make takes the same checkpoints as a whole colouring that
// joins names read in pieces, so a range after a change needs no colouring from the start;
// before the first stray byte, they are those of a colouring that stops there.
TEST(SemanticTokenRanges, TheParseTakesTheCheckpointsOfAWholeColouring) {
  for (std::uint64_t seed = 1; seed <= 16; ++seed) {
    std::string text = seed <= 8 ? long_text(seed) : long_text_with_names(seed);
    TokenCheckpoints parsed;
    CheckpointRecorder recorder(parsed);
    std::pmr::monotonic_buffer_resource arena;
    ASSERT_TRUE(parse(text, &arena, &recorder).ok());
    EXPECT_TRUE(parsed.complete) << "seed " << seed;
    TokenRequest joined{nullptr, false, std::nullopt, nullptr};
    joined.join_names = true;
    TokenCheckpoints joined_points;
    joined.checkpoints = &joined_points;
    data_of(text, joined);
    EXPECT_EQ(parsed.points, joined_points.points) << "seed " << seed;
    TokenCheckpoints plain;
    data_of(text, {nullptr, false, std::nullopt, &plain});
    auto before_stray = [&](const std::vector<TokenCheckpoint>& points) {
      std::vector<TokenCheckpoint> kept;
      for (const TokenCheckpoint& point : points) {
        if (point.lexer.pos < parsed.plain_end) kept.push_back(point);
      }
      return kept;
    };
    EXPECT_EQ(before_stray(parsed.points), before_stray(plain.points)) << "seed " << seed;
  }
}

// With names joined, the whole answer colours each name read in pieces as one name and goes
// on past stray bytes, and ranges from any checkpoints, the parse's among them, equal its slices.
TEST(SemanticTokenRanges, JoinNamesReadInPiecesAndGoOnPastStrayBytes) {
  {
    TokenRequest joined;
    joined.join_names = true;
    EXPECT_EQ(data_of("{e-mail,\xE5\x90\x8D@int,a$}:(1)", joined),
              "[0,1,6,2,0,0,6,1,6,0,0,1,3,2,0,0,3,1,6,0,0,1,3,1,0,0,3,1,6,0,0,1,2,2,0,0,3,1,6,0,0,2,1,4,0]");
    EXPECT_EQ(data_of("{e-mail,\xE5\x90\x8D@int,a$}:(1)", {}), "[0,1,1,2,0]");
  }
  int with_strays = 0;  // texts where a stray byte stands outside strings and comments
  for (std::uint64_t seed = 9; seed <= 16; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::string text = long_text_with_names(seed);
    std::vector<Coloured> tokens = coloured_tokens(text, true);
    TokenRequest whole;
    whole.join_names = true;
    ASSERT_EQ(data_of(text, whole), expected_data(tokens, std::nullopt, false));
    TokenCheckpoints parsed;
    CheckpointRecorder recorder(parsed);
    std::pmr::monotonic_buffer_resource arena;
    ASSERT_TRUE(parse(text, &arena, &recorder).ok());
    with_strays += parsed.plain_end != UINT32_MAX ? 1 : 0;
    TokenCheckpoints taken_so_far;
    std::uint32_t lines = static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    for (std::uint32_t line = 0; line < lines + 2; line += 1 + line % 7) {
      Span range{{line, line % 3 == 0 ? 0u : 5u}, {line + line % 40, 40u}};
      for (TokenCheckpoints* checkpoints : {&parsed, &taken_so_far}) {
        TokenRequest asked{nullptr, false, range, checkpoints};
        asked.join_names = true;
        ASSERT_EQ(data_of(text, asked), expected_data(tokens, range, false)) << "line " << line;
      }
      // A client that does not join names gets the plain slices from the same checkpoints.
      TokenRequest plain{nullptr, false, range, &parsed};
      ASSERT_EQ(data_of(text, plain), expected_data(coloured_tokens(text), range, false)) << "line " << line;
    }
  }
  EXPECT_GE(with_strays, 4);
}

TEST(SemanticTokenRanges, ServerAnswersEqualAFreshServersOverChanges) {
  using testing::did_change;
  using testing::did_open;
  using testing::request;
  const std::string initialize = request(
      "0", "initialize", R"({"capabilities":{"textDocument":{"semanticTokens":{"requests":{"range":true}}}}})");
  auto ranges = [](std::uint32_t first_line) {
    std::string asked;
    for (std::uint32_t line = first_line; line < first_line + 400; line += 37) {
      asked += request("1", "textDocument/semanticTokens/range",
                       R"({"textDocument":{"uri":"file:///r.kelv"},"range":{"start":{"line":)" + std::to_string(line) +
                           R"(,"character":0},"end":{"line":)" + std::to_string(line + 50) + R"(,"character":0}}})");
    }
    return asked;
  };
  testing::InProcessServer editing;
  editing.send(initialize + did_open("file:///r.kelv", long_text(1)));
  for (std::uint32_t seed = 2; seed <= 5; ++seed) {
    std::string text = long_text(seed);
    // The first asks build the checkpoints of this version; a full answer takes them on its way.
    std::string asked = seed % 2 == 0 ? ranges(seed * 10) + ranges(seed * 20)
                                      : request("2", "textDocument/semanticTokens/full",
                                                R"({"textDocument":{"uri":"file:///r.kelv"}})") +
                                            ranges(seed * 10);
    testing::InProcessServer fresh;
    fresh.send(initialize);
    editing.send(did_change("file:///r.kelv", text));
    fresh.send(did_open("file:///r.kelv", text));
    EXPECT_EQ(editing.send(asked), fresh.send(asked)) << "seed " << seed;
  }
}

// The edit between two packed colourings, applied to the integers held, gives the fresh
// integers: over random runs that share a start and an end, with numbers of one to five
// bytes packed, where byte runs can agree on part of a number.
TEST(TokenEdit, AppliedToTheHeldIntegersGivesTheFreshOnes) {
  kelv::testing::Generator random(11);
  const std::uint32_t sizes[] = {1, 130, 20000, 3000000, UINT32_MAX};
  auto number = [&] { return random.below(sizes[random.below(std::size(sizes))]); };
  auto pack = [](const std::vector<std::uint32_t>& integers) {
    std::vector<std::uint8_t> packed;
    for (std::uint32_t value : integers) pack_integer(value, packed);
    return packed;
  };
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::uint32_t> start(random.below(6)), held_middle(random.below(4)), fresh_middle(random.below(4)),
        end(random.below(6));
    for (auto* run : {&start, &held_middle, &fresh_middle, &end}) {
      for (std::uint32_t& value : *run) value = number();
    }
    // Numbers that differ only in their high bytes, or only in their low ones.
    if (!held_middle.empty() && !fresh_middle.empty() && random.below(2) == 0) fresh_middle[0] = held_middle[0] ^ 0x4000;
    std::vector<std::uint32_t> held = start, fresh = start;
    held.insert(held.end(), held_middle.begin(), held_middle.end());
    fresh.insert(fresh.end(), fresh_middle.begin(), fresh_middle.end());
    held.insert(held.end(), end.begin(), end.end());
    fresh.insert(fresh.end(), end.begin(), end.end());
    std::vector<std::uint8_t> held_packed = pack(held), fresh_packed = pack(fresh);
    TokenEdit edit = token_edit(held_packed, fresh_packed);
    std::vector<std::uint32_t> data;
    std::uint32_t value = 0;
    int shift = 0;
    for (std::uint8_t byte : edit.data) {
      value |= static_cast<std::uint32_t>(byte & 0x7f) << shift;
      shift += 7;
      if (byte >= 0x80) continue;
      data.push_back(value);
      value = 0;
      shift = 0;
    }
    ASSERT_EQ(shift, 0);
    std::vector<std::uint32_t> applied = held;
    ASSERT_LE(edit.start + edit.delete_count, applied.size());
    applied.erase(applied.begin() + static_cast<std::ptrdiff_t>(edit.start),
                  applied.begin() + static_cast<std::ptrdiff_t>(edit.start + edit.delete_count));
    applied.insert(applied.begin() + static_cast<std::ptrdiff_t>(edit.start), data.begin(), data.end());
    ASSERT_EQ(applied, fresh) << "round " << round;
    if (held == fresh) {
      EXPECT_EQ(edit.delete_count + edit.data.size(), 0u);
    }
  }
}

}  // namespace
}  // namespace kelv::lsp
