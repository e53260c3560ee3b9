// Lexer tests: each case lists every token of a text with its kind, exact text, start and
// end positions and start offset.
#include "notation/lexer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/kelv_text_generator.h"
#include "support/reference_lexer.h"

namespace kelv {
namespace {

// One line per token: kind "text" line:column-end_line:end_column @start_offset.
std::string describe(const Token& token) {
  // Line feeds, carriage returns and tabs become two visible characters, so a token over several
  // lines still gives one line. Quotes and backslashes are copied as they stand: the string token
  // "a" shows with doubled quotes, and a backslash before a real line feed shows as two
  // backslashes and an n.
  std::string text;
  for (char byte : token.text) {
    if (byte == '\n') {
      text += "\\n";
    } else if (byte == '\r') {
      text += "\\r";
    } else if (byte == '\t') {
      text += "\\t";
    } else {
      text += byte;
    }
  }
  // Lines and columns count from zero and the end is exclusive: "Ann Lee " starting at offset 1
  // holds eight bytes and so reads 0:1-0:9 @1.
  return std::string(token_kind_tag(token.kind)) + " \"" + text + "\" " + std::to_string(token.line) + ":" +
         std::to_string(token.column) + "-" + std::to_string(token.end_line()) + ":" +
         std::to_string(token.end_column()) + " @" + std::to_string(token.start_offset);
}

// Every token up to and including the first eof, straight from next().
std::vector<std::string> lex_all(std::string_view text) {
  std::vector<std::string> lines;
  Lexer lexer(text);
  // An invalid token does not end the loop, unlike in tokenize(), so a case can check how lexing
  // goes on behind a bad byte. The closing eof is kept, which also pins where the text ends.
  for (;;) {
    Token token = lexer.next();
    lines.push_back(describe(token));
    if (token.kind == TokenKind::eof) return lines;
  }
}

// One input with its full expected list, written in the form that describe() gives; the name
// serves only to tell a failing case.
struct LexCase {
  const char* name;
  std::string text;
  std::vector<std::string> tokens;
};

TEST(Lexer, ProducesExactTokensAndPositions) {
  // Kinds depend on the mode: a lexer starts in data mode, "{" turns to schema mode and "(" turns
  // back. In "{name,age@int}:(Alice,30)" the word "name" is therefore an identifier and "Alice" an
  // unquoted value. Blanks and carriage returns between tokens give no token yet still count in
  // columns: in "a\r\nb" the line feed stands at 0:2.
  const LexCase cases[] = {
      {"empty", "", {"eof \"\" 0:0-0:0 @0"}},
      {"only blanks", " \t\r ", {"eof \"\" 0:4-0:4 @4"}},
      {"only line feeds",
       "\n\n",
       {"newline \"\\n\" 0:0-1:0 @0", "newline \"\\n\" 1:0-2:0 @1", "eof \"\" 2:0-2:0 @2"}},
      {"punctuation in data mode",
       "}):@,[]",
       {"rbrace \"}\" 0:0-0:1 @0", "rparen \")\" 0:1-0:2 @1", "colon \":\" 0:2-0:3 @2", "at \"@\" 0:3-0:4 @3",
        "comma \",\" 0:4-0:5 @4", "lbracket \"[\" 0:5-0:6 @5", "rbracket \"]\" 0:6-0:7 @6", "eof \"\" 0:7-0:7 @7"}},
      {"schema header with types",
       "{name,age@int}:(Alice,30)",
       {"lbrace \"{\" 0:0-0:1 @0", "identifier \"name\" 0:1-0:5 @1", "comma \",\" 0:5-0:6 @5",
        "identifier \"age\" 0:6-0:9 @6", "at \"@\" 0:9-0:10 @9", "type_name \"int\" 0:10-0:13 @10",
        "rbrace \"}\" 0:13-0:14 @13", "colon \":\" 0:14-0:15 @14", "lparen \"(\" 0:15-0:16 @15",
        "unquoted \"Alice\" 0:16-0:21 @16", "comma \",\" 0:21-0:22 @21", "number \"30\" 0:22-0:24 @22",
        "rparen \")\" 0:24-0:25 @24", "eof \"\" 0:25-0:25 @25"}},
      {"unquoted value keeps inner and trailing blanks",
       "(Ann Lee ,x)",
       {"lparen \"(\" 0:0-0:1 @0", "unquoted \"Ann Lee \" 0:1-0:9 @1", "comma \",\" 0:9-0:10 @9",
        "unquoted \"x\" 0:10-0:11 @10", "rparen \")\" 0:11-0:12 @11", "eof \"\" 0:12-0:12 @12"}},
      {"type names and identifiers in schema mode",
       "{int float str bool Int 9lives true a_b}",
       {"lbrace \"{\" 0:0-0:1 @0", "type_name \"int\" 0:1-0:4 @1", "type_name \"float\" 0:5-0:10 @5",
        "type_name \"str\" 0:11-0:14 @11", "type_name \"bool\" 0:15-0:19 @15", "identifier \"Int\" 0:20-0:23 @20",
        "identifier \"9lives\" 0:24-0:30 @24", "identifier \"true\" 0:31-0:35 @31",
        "identifier \"a_b\" 0:36-0:39 @36", "rbrace \"}\" 0:39-0:40 @39", "eof \"\" 0:40-0:40 @40"}},
      {"hyphen in schema mode is one invalid byte",
       "{first-name}",
       {"lbrace \"{\" 0:0-0:1 @0", "identifier \"first\" 0:1-0:6 @1", "invalid \"-\" 0:6-0:7 @6",
        "identifier \"name\" 0:7-0:11 @7", "rbrace \"}\" 0:11-0:12 @11", "eof \"\" 0:12-0:12 @12"}},
      {"schema mode lasts until a parenthesis",
       "{a}:[b] (c d)",
       {"lbrace \"{\" 0:0-0:1 @0", "identifier \"a\" 0:1-0:2 @1", "rbrace \"}\" 0:2-0:3 @2",
        "colon \":\" 0:3-0:4 @3", "lbracket \"[\" 0:4-0:5 @4", "identifier \"b\" 0:5-0:6 @5",
        "rbracket \"]\" 0:6-0:7 @6", "lparen \"(\" 0:8-0:9 @8", "unquoted \"c d\" 0:9-0:12 @9",
        "rparen \")\" 0:12-0:13 @12", "eof \"\" 0:13-0:13 @13"}},
      {"booleans only exactly true and false",
       "(true,false,True,true )",
       {"lparen \"(\" 0:0-0:1 @0", "boolean \"true\" 0:1-0:5 @1", "comma \",\" 0:5-0:6 @5",
        "boolean \"false\" 0:6-0:11 @6", "comma \",\" 0:11-0:12 @11", "unquoted \"True\" 0:12-0:16 @12",
        "comma \",\" 0:16-0:17 @16", "boolean \"true \" 0:17-0:22 @17", "rparen \")\" 0:22-0:23 @22",
        "eof \"\" 0:23-0:23 @23"}},
      {"clock time and path is one value",
       "12:30/home/x",
       {"unquoted \"12:30/home/x\" 0:0-0:12 @0", "eof \"\" 0:12-0:12 @12"}},
      {"value ends where a comment begins",
       "ab/*c*/d",
       {"unquoted \"ab\" 0:0-0:2 @0", "comment \"/*c*/\" 0:2-0:7 @2", "unquoted \"d\" 0:7-0:8 @7",
        "eof \"\" 0:8-0:8 @8"}},
      {"bytes that begin their own tokens, then are ordinary inside a value",
       "a:@{}\"b",
       {"unquoted \"a:@{}\"b\" 0:0-0:7 @0", "eof \"\" 0:7-0:7 @7"}},
      {"escapes keep delimiters inside a value",
       "a\\,b\\)c\\\nd,",
       {"unquoted \"a\\,b\\)c\\\\nd\" 0:0-1:1 @0", "comma \",\" 1:1-1:2 @10", "eof \"\" 1:2-1:2 @11"}},
      {"backslash as last byte passes alone", "ab\\", {"unquoted \"ab\\\" 0:0-0:3 @0", "eof \"\" 0:3-0:3 @3"}},
      {"carriage return ends a value and is skipped",
       "a\r\nb",
       {"unquoted \"a\" 0:0-0:1 @0", "newline \"\\n\" 0:2-1:0 @2", "unquoted \"b\" 1:0-1:1 @3",
        "eof \"\" 1:1-1:1 @4"}},
      {"quoted string with escaped quote, over two lines",
       "\"a\\\"b\nc\" x",
       {"string \"\"a\\\"b\\nc\"\" 0:0-1:2 @0", "unquoted \"x\" 1:3-1:4 @9", "eof \"\" 1:4-1:4 @10"}},
      {"unterminated string swallows the rest",
       "(\"ab, c)\n",
       {"lparen \"(\" 0:0-0:1 @0", "invalid \"\"ab, c)\\n\" 0:1-1:0 @1", "eof \"\" 1:0-1:0 @9"}},
      {"string ending in a backslash is unterminated",
       "\"a\\",
       {"invalid \"\"a\\\" 0:0-0:3 @0", "eof \"\" 0:3-0:3 @3"}},
      {"comment over lines; slash star star slash closes",
       "/*a\nb*/ /**/",
       {"comment \"/*a\\nb*/\" 0:0-1:3 @0", "comment \"/**/\" 1:4-1:8 @8", "eof \"\" 1:8-1:8 @12"}},
      {"slash star slash does not close",
       "/*/ x",
       {"invalid \"/*/ x\" 0:0-0:5 @0", "eof \"\" 0:5-0:5 @5"}},
      {"slash alone begins a data value", "/x*", {"unquoted \"/x*\" 0:0-0:3 @0", "eof \"\" 0:3-0:3 @3"}},
      {"columns count bytes",
       "(\xc3\xa9\t,x)",
       {"lparen \"(\" 0:0-0:1 @0", "unquoted \"\xc3\xa9\\t\" 0:1-0:4 @1", "comma \",\" 0:4-0:5 @4",
        "unquoted \"x\" 0:5-0:6 @5", "rparen \")\" 0:6-0:7 @6", "eof \"\" 0:7-0:7 @7"}},
      {"multibyte character in schema mode is invalid byte by byte",
       "{\xc3\xa9}",
       {"lbrace \"{\" 0:0-0:1 @0", "invalid \"\xc3\" 0:1-0:2 @1", "invalid \"\xa9\" 0:2-0:3 @2",
        "rbrace \"}\" 0:3-0:4 @3", "eof \"\" 0:4-0:4 @4"}},
  };
  // Whole lists are compared, so a missing or surplus token fails a case just as a wrong position
  // does.
  for (const auto& c : cases) {
    EXPECT_EQ(lex_all(c.text), c.tokens) << c.name;
  }
}

TEST(Lexer, ClassifiesDataWords) {
  struct Word {
    const char* text;
    TokenKind kind;
  };
  // A number may begin with one minus and needs digits on both sides of a point and after an
  // exponent mark: "0.5" passes, while ".5", "5." and "1e+" stay unquoted. Leading zeros are
  // allowed. Trailing blanks do not change the kind, but an inner blank ("1 000") or an escaped
  // one does.
  const Word words[] = {
      {"-5", TokenKind::number},      {"0.5", TokenKind::number},     {"1e3", TokenKind::number},
      {"1E+3", TokenKind::number},    {"007", TokenKind::number},     {"-1.25e-10", TokenKind::number},
      {"2 \t", TokenKind::number},    {"+5", TokenKind::unquoted},    {".5", TokenKind::unquoted},
      {"5.", TokenKind::unquoted},    {"1e", TokenKind::unquoted},    {"1 000", TokenKind::unquoted},
      {"3abc", TokenKind::unquoted},  {"-", TokenKind::unquoted},     {"1e+", TokenKind::unquoted},
      {"1.e5", TokenKind::unquoted},  {"--1", TokenKind::unquoted},   {"false", TokenKind::boolean},
      {"falsey", TokenKind::unquoted}, {"1\\ ", TokenKind::unquoted},
  };
  for (const auto& word : words) {
    // A new lexer for each word begins in data mode, where alone these kinds are given; in schema
    // mode the word "true" would be an identifier.
    Lexer lexer(word.text);
    Token token = lexer.next();
    EXPECT_EQ(token.kind, word.kind) << word.text;
    // The text keeps its trailing blanks even when the kind ignores them: "2 \t" is a number of
    // three bytes.
    EXPECT_EQ(token.text, word.text);
    // An eof right behind the word proves that it was read as one token and not cut into several.
    EXPECT_EQ(lexer.next().kind, TokenKind::eof) << word.text;
  }
}

TEST(Lexer, KeepsReturningEofAtTheEnd) {
  Lexer lexer("x\n");
  lexer.next();
  lexer.next();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(describe(lexer.next()), "eof \"\" 1:0-1:0 @2");
}

TEST(Lexer, CopyLooksAheadWithoutMovingTheOriginal) {
  Lexer lexer("[ /*c*/ {a}");
  lexer.next();
  // The copy carries its own position and mode. Its two reads pass the comment and the "{", which
  // puts it in schema mode, while the first lexer still stands behind "[" in data mode.
  Lexer probe = lexer;
  probe.next();
  probe.next();
  EXPECT_EQ(describe(lexer.next()), "comment \"/*c*/\" 0:2-0:7 @2");
  EXPECT_TRUE(probe.in_schema());
  EXPECT_FALSE(lexer.in_schema());
}

TEST(Tokenize, EndsWithTheFirstEofOrInvalidToken) {
  // Declared outside the loop so that it outlives each result; a monotonic resource gives its
  // memory back only when it is destroyed or released.
  std::pmr::monotonic_buffer_resource arena;
  struct Case {
    std::string text;
    std::vector<std::string> tokens;
  };
  // The last case stops at "$": neither "b" nor "}" nor an eof follows, although a Lexer over the
  // same text would go on.
  const Case cases[] = {
      {"", {"eof \"\" 0:0-0:0 @0"}},
      {"(1)/*c*/\n",
       {"lparen \"(\" 0:0-0:1 @0", "number \"1\" 0:1-0:2 @1", "rparen \")\" 0:2-0:3 @2",
        "comment \"/*c*/\" 0:3-0:8 @3", "newline \"\\n\" 0:8-1:0 @8", "eof \"\" 1:0-1:0 @9"}},
      {"{a$b}", {"lbrace \"{\" 0:0-0:1 @0", "identifier \"a\" 0:1-0:2 @1", "invalid \"$\" 0:2-0:3 @2"}},
  };
  for (const auto& c : cases) {
    auto tokens = tokenize(c.text, &arena);
    // A list that ends in an invalid token still counts as a success; the caller has to look at
    // the last token to tell the two ends apart.
    ASSERT_TRUE(tokens.ok());
    std::vector<std::string> lines;
    for (const Token& token : *tokens) lines.push_back(describe(token));
    EXPECT_EQ(lines, c.tokens) << c.text;
  }
}

// Over arbitrary bytes: tokens follow each other in order, each text is the source at its
// offsets, only blanks, tabs and carriage returns lie between them, and every line and
// column (start and end) agrees with a count of the bytes before it.
TEST(Lexer, PositionsAgreeWithOffsetsOnArbitraryBytes) {
  // A fixed start value makes each run build the same texts, so the round number printed by a
  // failure is enough to find its text again.
  std::uint64_t state = 7;
  // A linear congruential step, with unsigned overflow wrapping by design. The low bits of such a
  // generator repeat quickly, so the result comes from the high 31 bits. The bound must not be
  // zero.
  auto below = [&](std::uint64_t bound) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (state >> 33) % bound;
  };
  const std::string syntax = "{}()[]:@,\"\\/* \t\r\n";
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // The length, 0 to 39 bytes, is drawn once in the initializer; drawing it in the condition
    // would advance the state on each pass and change the bound.
    for (std::uint64_t i = 0, n = below(40); i < n; ++i) {
      // About half the bytes come from the syntax, so that tokens form often; the rest are
      // arbitrary values, including NUL and bytes that are not valid UTF-8.
      text += below(2) ? syntax[below(syntax.size())] : static_cast<char>(below(256));
    }
    // Recounts from the start of the text for each offset, independent of how the lexer keeps its
    // place. In "a\nb", offset 1 gives 0:1, since a line feed still belongs to the line it ends,
    // and offset 2 gives 1:0.
    auto position_of = [&](std::size_t offset) {
      std::uint32_t line = 0, column = 0;
      for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
          ++line;
          column = 0;
        } else {
          ++column;
        }
      }
      return std::pair(line, column);
    };
    Lexer lexer(text);
    std::size_t previous_end = 0;
    for (;;) {
      Token token = lexer.next();
      for (std::size_t i = previous_end; i < token.start_offset; ++i) {
        ASSERT_TRUE(text[i] == ' ' || text[i] == '\t' || text[i] == '\r') << round;
      }
      // Compares addresses, not bytes: a token's text has to be a view into the source, and for
      // the empty eof too it must point at the token's offset.
      ASSERT_EQ(token.text.data(), text.data() + token.start_offset) << round;
      EXPECT_EQ(std::pair(token.line, token.column), position_of(token.start_offset)) << round;
      EXPECT_EQ(std::pair(token.end_line(), token.end_column()), position_of(token.end_offset())) << round;
      previous_end = token.end_offset();
      // The eof leaves before the next check because its text is empty. Each other token must hold
      // at least one byte, which is what moves the lexer forward and lets this loop end.
      if (token.kind == TokenKind::eof) break;
      ASSERT_FALSE(token.text.empty()) << round;
    }
    // The eof has to end exactly at the end of the text, so bytes behind the last real token
    // cannot drop out unseen.
    EXPECT_EQ(previous_end, text.size()) << round;
  }
}

// Generated texts, and soup of the bytes that make the syntax, escapes and quotes above all.
std::vector<std::string> equivalence_texts() {
  std::vector<std::string> texts;
  // Odd and even seeds pass different values for the second argument, so both settings of the
  // generator are covered.
  for (std::uint64_t seed = 1; seed <= 1500; ++seed) texts.push_back(testing::Generator(seed, seed % 2 == 0).text());
  testing::Generator soup(7);
  const std::string syntax = "{}()[]:@,\"\\/* \t\r\nx";
  for (int round = 0; round < 1500; ++round) {
    std::string text;
    // Up to 59 bytes, with "x" as the one ordinary character among the syntax, so values and names
    // stay short and delimiters crowd together.
    for (std::uint32_t i = 0, n = soup.below(60); i < n; ++i) text += syntax[soup.below(static_cast<std::uint32_t>(syntax.size()))];
    texts.push_back(text);
  }
  return texts;
}

bool same_token(const Token& a, const Token& b) {
  // Equal address and size already mean equal bytes, so the contents need no comparison. Both
  // tokens must come from lexers over the same string object; equal text in another buffer counts
  // as different.
  return a.text.data() == b.text.data() && a.text.size() == b.text.size() && a.kind == b.kind &&
         a.start_offset == b.start_offset && a.line == b.line && a.column == b.column;
}

// The lexer gives exactly the tokens and states of the reference, the scanner the same
// tokens without lines, and a lexer resumed from any state goes on as the first did.
TEST(Lexer, MatchesTheReferenceLexer) {
  for (const std::string& text : equivalence_texts()) {
    testing::ReferenceLexer reference(text);
    Lexer lexer(text);
    TokenScanner scanner(text);
    std::vector<Lexer::State> states;
    std::vector<Token> tokens;
    for (;;) {
      // States are compared and stored before the read, so states[i] is the state from which
      // tokens[i] is read. The resumed lexer below relies on that pairing.
      ASSERT_EQ(lexer.state(), reference.state()) << text;
      states.push_back(lexer.state());
      Token expected = reference.next();
      Token token = lexer.next();
      ASSERT_TRUE(same_token(token, expected)) << text << " at " << expected.start_offset;
      Token unplaced = scanner.next();
      // The scanner leaves line and column at zero, so they are cleared in the expected token.
      // This has to come after the comparison with the full lexer's token, which needs them.
      expected.line = expected.column = 0;
      ASSERT_TRUE(same_token(unplaced, expected)) << text << " at " << expected.start_offset;
      tokens.push_back(token);
      if (token.kind == TokenKind::eof) break;
    }
    // Resumes in the middle: with five tokens, from is 2 and the third token through the eof are
    // read again. A text of nothing but an eof has one state, and from is then 0.
    std::size_t from = states.size() / 2;
    Lexer resumed(text, states[from]);
    for (std::size_t i = from; i < tokens.size(); ++i) ASSERT_TRUE(same_token(resumed.next(), tokens[i])) << text;
  }
}

// Thirty-two bytes are four words only where a word has eight bytes. A field that makes Token
// larger fails here.
TEST(Token, IsFourMachineWords) { EXPECT_EQ(sizeof(Token), 32u); }

}  // namespace
}  // namespace kelv
