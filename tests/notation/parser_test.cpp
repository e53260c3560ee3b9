// Parser tests: each case shows the whole tree as nested lists and every failure with its
// exact message and range.
#include "notation/parser.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "notation/lexer.h"
#include "support/kelv_text_generator.h"

namespace kelv {
namespace {

// Has no default label, so a compiler that warns about unhandled enumerators points here when
// NodeKind grows. A value outside the listed kinds falls through to "?".
std::string_view kind_name(NodeKind kind) {
  switch (kind) {
    case NodeKind::document: return "document";
    case NodeKind::schema: return "schema";
    case NodeKind::field: return "field";
    case NodeKind::scalar_type: return "scalar_type";
    case NodeKind::array_type: return "array_type";
    case NodeKind::tuple: return "tuple";
    case NodeKind::array: return "array";
    case NodeKind::scalar: return "scalar";
  }
  return "?";
}

// Only line feeds are rewritten. A string token's own quotes stay inside the added pair, which is
// why the trees show ""full name"" with doubled quotes.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char byte : text) out += byte == '\n' ? std::string("\\n") : std::string(1, byte);
  return out + "\"";
}

// (kind "token text" children...); a scalar also shows its token's kind.
std::string tree(Node node) {
  std::string out = "(";
  out.append(kind_name(node.kind()));
  // The token kind tells apart scalars of equal text: behind the inner "{b}" of "{a}:({b},1)" the
  // lexer is in schema mode, so 1 shows as an identifier and not as a number.
  if (node.kind() == NodeKind::scalar) out.append(" ").append(token_kind_tag(node.token_kind()));
  out.append(" ").append(quoted(node.text()));
  // Recurses once per level of the tree, children in source order, so it suits the short texts of
  // the case tables and not deeply nested input.
  for (Node child : node.children()) out.append(" ").append(tree(child));
  out.append(")");
  return out;
}

std::vector<std::string> failures(const Document& document) {
  std::vector<std::string> lines;
  for (const ParseFailure& failure : document.failures()) {
    // The severity is checked here because the printed lines leave it out. EXPECT lets the helper
    // go on and return the full list even when this fails.
    EXPECT_EQ(failure.severity, Severity::error);
    lines.push_back(quoted(failure.message) + " " + std::to_string(failure.line) + ":" +
                    std::to_string(failure.column) + "-" + std::to_string(failure.end_line) + ":" +
                    std::to_string(failure.end_column));
  }
  return lines;
}

// The tree is expected even for faulty text, since parsing goes on after a failure; an empty
// failures list states that the text has none.
struct ParseCase {
  std::string text;
  std::string tree;
  std::vector<std::string> failures;
};

void check(const ParseCase& c) {
  // A text with syntax errors still gives ok() and a document; its errors are found in failures().
  auto document = parse(c.text, std::pmr::get_default_resource());
  ASSERT_TRUE(document.ok()) << c.text;
  EXPECT_EQ(tree(document->root()), c.tree) << c.text;
  EXPECT_EQ(failures(*document), c.failures) << c.text;
  // The flag has to agree with the list in both directions, so it is checked for correct texts as
  // well.
  EXPECT_EQ(document->has_errors(), !c.failures.empty()) << c.text;
  // Comes last, once the tree and the failures have been read.
  document->release();
}

TEST(Parser, ReadsTheThreeDocumentForms) {
  // The root carries the first token that is neither a line feed nor a comment, or an empty text
  // if there is none. Commas between the tuples after a header leave no node, so "(1)\n\n,(2)"
  // gives two tuples; without a header, the comma in "1, 2" is kept as a scalar of its own.
  const ParseCase cases[] = {
      {"", "(document \"\")", {}},
      {"/*a*/\n\n/*b*/", "(document \"\")", {}},
      {"{name,age@int}:(Alice,30)",
       "(document \"{\" (schema \"{\" (field \"name\") (field \"age\" (scalar_type \"int\")))"
       " (tuple \"(\" (scalar unquoted \"Alice\") (scalar number \"30\")))",
       {}},
      {"[{name,age@int}]:(Alice,30),(Bob,25)",
       "(document \"[\" (array_type \"[\" (schema \"{\" (field \"name\") (field \"age\" (scalar_type \"int\"))))"
       " (tuple \"(\" (scalar unquoted \"Alice\") (scalar number \"30\"))"
       " (tuple \"(\" (scalar unquoted \"Bob\") (scalar number \"25\")))",
       {}},
      {"[ /*c*/\n {a}]\n:\n(1)\n\n,(2)",
       "(document \"[\" (array_type \"[\" (schema \"{\" (field \"a\")))"
       " (tuple \"(\" (scalar number \"1\")) (tuple \"(\" (scalar number \"2\")))",
       {}},
      {"\n/*lead*/ [1,2,3]", "(document \"[\" (array \"[\" (scalar number \"1\") (scalar number \"2\") (scalar number \"3\")))", {}},
      {"1, 2", "(document \"1\" (scalar number \"1\") (scalar comma \",\") (scalar number \"2\"))", {}},
      {"(a)\n(b) c", "(document \"(\" (tuple \"(\" (scalar unquoted \"a\")) (tuple \"(\" (scalar unquoted \"b\")) (scalar unquoted \"c\"))", {}},
      // Only one colon after a header; a second one is a value.
      {"{a}::x", "(document \"{\" (schema \"{\" (field \"a\")) (scalar colon \":\") (scalar identifier \"x\"))", {}},
      // After a header the lexer stays in schema mode until "(": a bare array holds names.
      {"{a}:[b,c]",
       "(document \"{\" (schema \"{\" (field \"a\")) (array \"[\" (scalar identifier \"b\") (scalar identifier \"c\")))",
       {}},
      {"{a}", "(document \"{\" (schema \"{\" (field \"a\")))", {}},
  };
  for (const auto& c : cases) check(c);
}

TEST(Parser, ReadsSchemasAndTypes) {
  // A token of the wrong kind is reported and still becomes a node, so nothing the user wrote is
  // lost. In "{a@}" the "}" is taken as the type, which leaves no brace to close the schema: hence
  // a second failure at 0:4, the end of the text. A missing closer, in contrast, takes no token:
  // in "[{a}:(1)" the ":" is reported in place of "]" and then still serves as the colon after the
  // header.
  const ParseCase cases[] = {
      {"{\"full name\"@str\nfriends@[str], home@{city,zip@int}\n tags@[{k}]}",
       "(document \"{\" (schema \"{\" (field \"\"full name\"\" (scalar_type \"str\"))"
       " (field \"friends\" (array_type \"[\" (scalar_type \"str\")))"
       " (field \"home\" (schema \"{\" (field \"city\") (field \"zip\" (scalar_type \"int\"))))"
       " (field \"tags\" (array_type \"[\" (schema \"{\" (field \"k\"))))))",
       {}},
      // A line feed between a name and "@" is skipped; between "@" and the type it is not.
      {"{a\n@int}", "(document \"{\" (schema \"{\" (field \"a\" (scalar_type \"int\"))))", {}},
      {"{a@\nint}",
       "(document \"{\" (schema \"{\" (field \"a\" (scalar_type \"\\n\")) (field \"int\")))",
       {"\"expected type annotation, got '\\n'\" 0:3-1:0", "\"expected field name\" 1:0-1:3"}},
      {"{a@}",
       "(document \"{\" (schema \"{\" (field \"a\" (scalar_type \"}\"))))",
       {"\"expected type annotation, got '}'\" 0:3-0:4", "\"expected rbrace\" 0:4-0:4"}},
      {"{a@",
       "(document \"{\" (schema \"{\" (field \"a\" (scalar_type \"\"))))",
       {"\"expected type annotation, got ''\" 0:3-0:3", "\"expected rbrace\" 0:3-0:3"}},
      {"{int}", "(document \"{\" (schema \"{\" (field \"int\")))", {"\"expected field name\" 0:1-0:4"}},
      {"{a:int}",
       "(document \"{\" (schema \"{\" (field \"a\") (field \":\") (field \"int\")))",
       {"\"expected field name\" 0:2-0:3", "\"expected field name\" 0:3-0:6"}},
      {"{a:b}", "(document \"{\" (schema \"{\" (field \"a\") (field \":\") (field \"b\")))",
       {"\"expected field name\" 0:2-0:3"}},
      {"{a b}", "(document \"{\" (schema \"{\" (field \"a\") (field \"b\")))", {}},
      {"{a@[int}",
       "(document \"{\" (schema \"{\" (field \"a\" (array_type \"[\" (scalar_type \"int\")))))",
       {"\"expected rbracket\" 0:7-0:8"}},
      {"{a@[[int]]}",
       "(document \"{\" (schema \"{\" (field \"a\" (array_type \"[\" (array_type \"[\" (scalar_type \"int\"))))))",
       {}},
      {"[{a}:(1)",
       "(document \"[\" (array_type \"[\" (schema \"{\" (field \"a\"))) (tuple \"(\" (scalar number \"1\")))",
       {"\"expected rbracket\" 0:4-0:5"}},
      {"{a-b}", "(document \"{\" (schema \"{\" (field \"a\") (field \"-\") (field \"b\")))",
       {"\"expected field name\" 0:2-0:3"}},
  };
  for (const auto& c : cases) check(c);
}

TEST(Parser, ReadsTuplesArraysAndOmittedValues) {
  // A comma directly behind the opening bracket or another comma stands for an omitted value and
  // gives a scalar of kind comma with empty text. A comma behind a value only separates, so "(a,)"
  // holds one value, "(a,,)" two and "(,)" one. An unterminated string becomes an invalid scalar
  // that reaches the end of the text, so the failure reported is the missing ")" there.
  const ParseCase cases[] = {
      {"()", "(document \"(\" (tuple \"(\"))", {}},
      {"(,a)", "(document \"(\" (tuple \"(\" (scalar comma \"\") (scalar unquoted \"a\")))", {}},
      {"(a,,b)", "(document \"(\" (tuple \"(\" (scalar unquoted \"a\") (scalar comma \"\") (scalar unquoted \"b\")))", {}},
      {"(a,)", "(document \"(\" (tuple \"(\" (scalar unquoted \"a\")))", {}},
      {"(a,,)", "(document \"(\" (tuple \"(\" (scalar unquoted \"a\") (scalar comma \"\")))", {}},
      {"(,)", "(document \"(\" (tuple \"(\" (scalar comma \"\")))", {}},
      {"[\n1,\n\n2\n]", "(document \"[\" (array \"[\" (scalar number \"1\") (scalar number \"2\")))", {}},
      {"(\"a\" \"b\")", "(document \"(\" (tuple \"(\" (scalar string \"\"a\"\") (scalar string \"\"b\"\")))", {}},
      {"(a,(b,[c]),)",
       "(document \"(\" (tuple \"(\" (scalar unquoted \"a\") (tuple \"(\" (scalar unquoted \"b\")"
       " (array \"[\" (scalar unquoted \"c\")))))",
       {}},
      {"{a}:(1\n", "(document \"{\" (schema \"{\" (field \"a\")) (tuple \"(\" (scalar number \"1\")))",
       {"\"expected rparen\" 1:0-1:0"}},
      {"[1,2", "(document \"[\" (array \"[\" (scalar number \"1\") (scalar number \"2\")))",
       {"\"expected rbracket\" 0:4-0:4"}},
      {"(x, \"abc)",
       "(document \"(\" (tuple \"(\" (scalar unquoted \"x\") (scalar invalid \"\"abc)\")))",
       {"\"expected rparen\" 0:9-0:9"}},
      {"{a}:({b},1)",
       "(document \"{\" (schema \"{\" (field \"a\")) (tuple \"(\" (schema \"{\" (field \"b\")) (scalar identifier \"1\")))",
       {"\"inline object data is not supported; use tuple data '(...)' matching the schema order\" 0:5-0:6"}},
      {"(a]b)", "(document \"(\" (tuple \"(\" (scalar unquoted \"a\") (scalar rbracket \"]\") (scalar unquoted \"b\")))", {}},
      {"(\n/*c*/ x /*d*/ ,y)",
       "(document \"(\" (tuple \"(\" (scalar unquoted \"x \") (scalar unquoted \"y\")))", {}},
  };
  for (const auto& c : cases) check(c);
}

TEST(Parser, PlacesNodeTokensAtTheirSource) {
  auto document = parse("\n  (a,\n ,b)", std::pmr::get_default_resource());
  ASSERT_TRUE(document.ok());
  Node root = document->root();
  // The leading line feed is skipped, so the root takes its place from the "(" at 1:2 and not from
  // the start of the text.
  EXPECT_EQ(root.token().line, 1u);
  EXPECT_EQ(root.token().column, 2u);
  // The second child of the tuple: the value omitted between the two commas.
  Token omitted = root.first_child().children().rest().front().token();
  EXPECT_EQ(omitted.kind, TokenKind::comma);
  EXPECT_EQ(omitted.text, "");
  EXPECT_EQ(omitted.line, 2u);
  EXPECT_EQ(omitted.column, 1u);
  // It writes as nothing, yet keeps the range of the comma that follows the gap.
  EXPECT_EQ(omitted.start_offset, 8u);
  // The end cannot be worked out as start plus text size here: the text is empty, which would give
  // 8.
  EXPECT_EQ(omitted.end_offset(), 9u);
  EXPECT_EQ(omitted.end_line(), 2u);
  EXPECT_EQ(omitted.end_column(), 2u);
}

// Each open array type reports its missing "]" at the same token, here a long quoted
// string over many lines: its end is found once, not once per failure.
TEST(Parser, ReportsManyFailuresAtOneLongTokenInLinearTime) {
  // No time is measured. The string holds about four million bytes, so scanning it again for each
  // of the million failures would take trillions of steps, and the test would show it by not
  // finishing.
  const std::size_t depth = 1000000, lines = 2000000;
  std::string text = "{a@" + std::string(depth, '[') + "int \"";
  for (std::size_t i = 0; i < lines; ++i) text += "x\n";
  text += "\"}";
  auto document = parse(text, std::pmr::get_default_resource());
  ASSERT_TRUE(document.ok());
  // One failure for each open bracket and none besides: the string is a valid field name and "}"
  // closes the schema. ASSERT also guards the index below.
  ASSERT_EQ(document->failures().size(), depth);  // the string is then the next field name
  const ParseFailure& last_bracket = document->failures()[depth - 1];
  EXPECT_EQ(last_bracket.message, "expected rbracket");
  EXPECT_EQ(last_bracket.line, 0u);
  // Three bytes of "{a@", then the brackets, then four bytes of "int " come before the opening
  // quote, which gives depth + 7.
  EXPECT_EQ(last_bracket.column, depth + 7);
  EXPECT_EQ(last_bracket.end_line, lines);
  EXPECT_EQ(last_bracket.end_column, 1u);
  document->release();
}

// The engine reads tokens without lines; each failure still spans exactly a token of the
// text as the line-keeping lexer places it.
TEST(Parser, PlacesFailuresOnTheTokensTheLexerPlaces) {
  for (std::uint64_t seed = 1; seed <= 1500; ++seed) {
    std::string text = testing::Generator(seed, seed % 2 == 0).text();
    std::set<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>> spans;
    Lexer lexer(text);
    for (Token token = lexer.next();; token = lexer.next()) {
      // The eof's span goes in before the loop ends, because a closer missing at the end of the
      // text is reported there: "[1,2" fails at 0:4-0:4.
      spans.insert({token.line, token.column, token.end_line(), token.end_column()});
      if (token.kind == TokenKind::eof) break;
    }
    auto document = parse(text, std::pmr::get_default_resource());
    ASSERT_TRUE(document.ok());
    for (const ParseFailure& failure : document->failures()) {
      // Checks only that the span belongs to some token; which token a given message points at is
      // pinned by the case tables above.
      EXPECT_TRUE(spans.contains({failure.line, failure.column, failure.end_line, failure.end_column}))
          << text << "\n" << failure.message << " at " << failure.line << ":" << failure.column;
    }
  }
}

// An observer sees the tokens placed, as the line-keeping lexer gives them.
TEST(Parser, ShowsAnObserverTheLexersTokens) {
  struct Recorder final : TokenObserver {
    std::vector<Token> tokens;
    // Stores a copy of each token, so the recording can be read once parse() has returned. The
    // token's text is still a view, and the source string has to outlive the recorder.
    void lexed(const Token& token) override { tokens.push_back(token); }
  };
  for (std::uint64_t seed = 1; seed <= 1500; ++seed) {
    std::string text = testing::Generator(seed, seed % 2 == 0).text();
    Recorder recorder;
    // The returned document is a temporary that ends with this statement; the comparison below
    // needs only the recorder and the text.
    ASSERT_TRUE(parse(text, std::pmr::get_default_resource(), &recorder).ok());
    Lexer lexer(text);
    for (const Token& seen : recorder.tokens) {
      // One lexer step for each recorded token keeps the two in pace, so a token shown twice or
      // left out between others shifts the pairs and fails. Comments and line feeds count as well,
      // since the lexer gives them as tokens.
      Token token = lexer.next();
      // Start offset and size together fix the bytes, as both sides read the same text, so the
      // contents are not compared.
      ASSERT_EQ(std::tuple(seen.start_offset, seen.line, seen.column, seen.kind, seen.text.size()),
                std::tuple(token.start_offset, token.line, token.column, token.kind, token.text.size()))
          << text;
    }
  }
}

}  // namespace
}  // namespace kelv
