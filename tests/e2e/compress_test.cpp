// End-to-end tests of --compress through the real binary: standard input in; standard
// output, standard error and exit status checked byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "support/process.h"

namespace kelv::testing {
namespace {

struct CompressCase {
  const char* name;
  std::string input;
  std::string out;
};

const CompressCase kCases[] = {
    {"empty", "", ""},
    {"blanks and line feeds", " \n\t\r\n ", ""},
    {"only comments", "/* a */\n/* b */", ""},
    {"header with layout and comments",
     "{ name /* who */ ,\n  age @ int }\n:\n( Ann Lee ,\t30 )",
     "{name,age@int}:(Ann Lee,30)"},
    {"header without data", "{name}", "{name}:"},
    {"object array over lines",
     "[{name,age@int}]:\n(Alice, 30),\n(Bob, 25)\n",
     "[{name,age@int}]:(Alice,30),(Bob,25)"},
    {"headerless tuples on separate lines", "(a)\n(b)\n", "(a)(b)"},
    {"plain array", "[1, 2, 3]", "[1,2,3]"},
    {"line ends with carriage returns", "{a,\r\nb}\r\n:\r\n(1 ,\r\n2)\r\n", "{a,b}:(1,2)"},
    {"headerless comma is an entry", "1, 2", "1,2"},
    {"omitted values", "(a,,b)(,a)(a,)", "(a,,b)(,a)(a)"},
    {"quoted names and array types",
     "{\"full name\"@str, home@[{city, zip@int}], tags@[str]}",
     "{\"full name\"@str,home@[{city,zip@int}],tags@[str]}:"},
    {"values kept as written", "(\"a, b\" , 007 ,x\\,y, -1.50e+3 )", "(\"a, b\",007,x\\,y,-1.50e+3)"},
    {"unclosed brackets come out closed", "{a@[int}:([1,2", "{a@[int]}:([1,2])"},
    {"inline object data is written as a schema", "{a}:({b}, 1)", "{a}:({b},1)"},
    {"values without commas get one", "(\"a\" \"b\")", "(\"a\",\"b\")"},
    // An omitted last value keeps its place with one more comma.
    {"omitted last value", "(a,,)\n[,]\n(,,)", "(a,,)[,](,,)"},
    // Headerless entries that would read as one stay apart on their own lines.
    {"headerless words on separate lines", "1\n2\n(x)\ny\n\"q\"\nz", "1\n2(x)y\n\"q\"z"},
    {"headerless word before an inline schema", "a\n{b}\nc\nd", "a\n{b}c\nd"},
    // A trailing blank that a backslash escapes belongs to the value.
    {"escaped trailing blank", "(a\\ , b\\\t ,c\\\\ )", "(a\\ ,b\\\t,c\\\\)"},
    {"escaped blank before a closer", "(a\\ )", "(a\\ )"},
    // After a "(" in a schema the lexer reads values, which run on through a "}": a line
    // feed ends the value first.
    {"value as the last field", "{a (1\n}", "{a,(1\n}:"},
    // A type the text ended before is left out, or the closers would be read as the type.
    {"type missing at the end", "{a, b@[[", "{a,b}:"},
    {"type missing in a nested schema", "[{a@{b@", "[{a@{b}}]:"},
    // A token that runs to the end of the text swallows whatever is written after it:
    // nothing is, not even the closers of the brackets it stands in.
    {"unterminated string", "(a,\"abc", "(a,\"abc"},
    {"unterminated comment", "(a,/*c", "(a,/*c"},
    {"last byte a backslash", "(a,b\\", "(a,b\\"},
    {"unterminated name in a schema", "[{a, \"b", "[{a,\"b"},
    {"unterminated type", "{a@\"int", "{a@\"int"},
    {"escaped backslash at the end is no escape", "(a,b\\\\", "(a,b\\\\)"},
};

TEST(Compress, WritesTheCompactForm) {
  for (const auto& c : kCases) {
    auto result = run_lsp_kelv({"--compress"}, c.input);
    EXPECT_EQ(result.out, c.out) << c.name;
    EXPECT_EQ(result.err, "") << c.name;
    EXPECT_EQ(result.status, 0) << c.name;
  }
}

// Compressing a compact text changes nothing: it reads back as the same tree.
TEST(Compress, IsStableOnItsOwnOutput) {
  for (const auto& c : kCases) {
    auto again = run_lsp_kelv({"-compress"}, c.out);
    EXPECT_EQ(again.out, c.out) << c.name;
  }
}

TEST(Compress, AcceptsSixteenMebibytesAndNoMore) {
  std::string input(std::size_t{16} * 1024 * 1024, 'x');
  auto accepted = run_lsp_kelv({"--compress"}, input);
  EXPECT_TRUE(accepted.out == input);
  EXPECT_EQ(accepted.err, "");
  EXPECT_EQ(accepted.status, 0);

  input.push_back('x');
  auto refused = run_lsp_kelv({"--compress"}, input);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "error: StreamTooLong\n");
  EXPECT_EQ(refused.status, 1);
}

std::string repeat(std::string_view unit, std::size_t count) {
  std::string text;
  text.reserve(unit.size() * count);
  for (std::size_t i = 0; i < count; ++i) text.append(unit);
  return text;
}

// A million open brackets, of each kind and mixed, on a 1 MiB stack: no crash, and every
// bracket comes out closed.
TEST(Compress, ClosesAMillionOpenBracketsOnASmallStack) {
  struct Case {
    const char* name;
    std::string input;
    std::string out;
  };
  const std::size_t million = 1000000;
  const Case cases[] = {
      {"parentheses", repeat("(", million), repeat("(", million) + repeat(")", million)},
      {"brackets", repeat("[", million), repeat("[", million) + repeat("]", million)},
      {"mixed", repeat("([", million / 2), repeat("([", million / 2) + repeat("])", million / 2)},
      // Inside a schema no bracket is a field name: each one is a stray field, and strays
      // side by side are written as they stood.
      {"mixed with braces", repeat("([{", million / 3), repeat("([{", million / 3) + "}])"},
      {"braces", repeat("{", million), repeat("{", million) + "}:"},
      // The innermost type is missing (the text ends after its "@" or "[") and is left out.
      {"nested schemas", repeat("{a@", million / 3),
       repeat("{a@", million / 3 - 1) + "{a" + repeat("}", million / 3) + ":"},
      {"nested array types", repeat("{a@[", million / 4),
       repeat("{a@[", million / 4 - 1) + "{a}" + repeat("]}", million / 4 - 1) + ":"},
  };
  ProcessOptions small_stack;
  small_stack.stack_limit_bytes = 1024 * 1024;
  for (const auto& c : cases) {
    auto result = run_lsp_kelv({"--compress"}, c.input, small_stack);
    EXPECT_EQ(result.signal, 0) << c.name;
    EXPECT_EQ(result.status, 0) << c.name;
    EXPECT_TRUE(result.out == c.out) << c.name << ": " << result.out.substr(0, 80);
  }
}

}  // namespace
}  // namespace kelv::testing
