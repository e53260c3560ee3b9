// End-to-end tests of --format through the real binary: standard input in; standard output,
// standard error and exit status checked byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "support/process.h"

namespace kelv::testing {
namespace {

struct FormatCase {
  const char* name;
  std::string input;
  std::string out;
};

const FormatCase kCases[] = {
    {"empty", "", ""},
    {"single object", "{name,age@int}:(Alice,30)",
     "{\n    name,\n    age@int\n}:\n(\n    Alice,\n    30\n)\n"},
    {"object array with comments",
     "/* staff */\n[{name, age@int /* years */}]:\n(Alice, 30),\n/* next */\n(Bob, 25) /* last */\n",
     "/* staff */\n[{\n    name,\n    age@int /* years */\n}]:\n(\n    Alice,\n    30\n),\n/* next */\n"
     "(\n    Bob,\n    25\n) /* last */\n"},
    {"headerless array, no final line feed", "[1, 2]", "[\n    1,\n    2\n]"},
    {"unclosed brackets written closed", "{a@[int}:([1", "{\n    a@[int]\n}:\n(\n    [\n        1\n    ]\n)\n"},
    {"omitted last value kept", "(a,,)", "(\n    a,\n    ,\n)"},
    {"headerless words kept apart", "1\n2", "1\n2"},
    {"comments only", "/* a */ /* b */", "/* a */\n/* b */"},
    {"comment between a name and its type", "{a /* c */ @int}", "{\n    a@int /* c */\n}:\n"},
    {"single dash", "(x)", "(\n    x\n)"},
};

TEST(FormatCommand, WritesThePrettyLayout) {
  for (const auto& c : kCases) {
    auto result = run_lsp_kelv({c.name == std::string("single dash") ? "-format" : "--format"}, c.input);
    EXPECT_EQ(result.out, c.out) << c.name;
    EXPECT_EQ(result.err, "") << c.name;
    EXPECT_EQ(result.status, 0) << c.name;
  }
}

TEST(FormatCommand, IsStableOnItsOwnOutput) {
  for (const auto& c : kCases) {
    auto again = run_lsp_kelv({"--format"}, c.out);
    EXPECT_EQ(again.out, c.out) << c.name;
  }
}

// A million levels would need terabytes of indentation: the output bound turns that into
// the usual report, with nothing on standard output.
TEST(FormatCommand, ReportsAnOutputPastTheBound) {
  auto result = run_lsp_kelv({"--format"}, std::string(1000000, '('));
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "error: OutOfMemory\n");
  EXPECT_EQ(result.status, 1);
}

// Comments on lines of their own, 4,096 levels deep, take the layout just past the bound
// (60,000 of them stay within it): the layout goes out in chunks as it is made, yet nothing
// reaches standard output.
TEST(FormatCommand, WritesNothingOfALayoutPastTheBound) {
  std::string text(4096, '(');
  for (int i = 0; i < 70000; ++i) text += "/**/";
  auto result = run_lsp_kelv({"--format"}, text);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "error: OutOfMemory\n");
  EXPECT_EQ(result.status, 1);
}

}  // namespace
}  // namespace kelv::testing
