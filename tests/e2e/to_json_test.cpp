// End-to-end tests of --to-json through the real binary: standard input in; standard
// output, standard error and exit status checked byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "support/process.h"

namespace kelv::testing {
namespace {

struct ToJsonCase {
  const char* name;
  std::string input;
  std::string out;
  std::string err;
  int status;
};

TEST(ToJsonCommand, ConvertsOrReportsInTheSecondForm) {
  const ToJsonCase cases[] = {
      {"empty", "", "null", "", 0},
      {"one object", "{name,age@int}:(Alice,30)", "{\"name\": \"Alice\", \"age\": 30}", "", 0},
      {"object array", "[{name}]:\n(Alice),\n(Bob)\n", "[{\"name\": \"Alice\"}, {\"name\": \"Bob\"}]", "", 0},
      {"nested", "{a@{b}, c@[{d}]}:((1), [(2), (3)])", "{\"a\": {\"b\": 1}, \"c\": [{\"d\": 2}, {\"d\": 3}]}",
       "", 0},
      {"headerless", "[1, x, \"y\", ]", "[1, \"x\", \"y\"]", "", 0},
      {"mended into JSON", "{zip, note}:(007, \"a\\qb\tc\xFF\")", "{\"zip\": \"007\", \"note\": \"a\\\\qb\\tc\xEF\xBF\xBD\"}", "",
       0},
      {"a value past the fields", "[{name,age@int}]:\n(Bob,25,extra)\n", "[{\"name\": \"Bob\", \"age\": 25}]",
       "warning: 1 value was dropped (first at 2:9)\n", 0},
      {"values dropped and padded, columns after a byte-order mark",
       "\xEF\xBB\xBF[{a,b}]:(1),(1,2,3,4)", "[{\"a\": 1, \"b\": null}, {\"a\": 1, \"b\": 2}]",
       "warning: 2 values were dropped and 1 missing value was written as null (first at 1:11)\n", 0},
      {"unclosed tuple", "{a}:(1", "", "error: error.ParseError\n", 1},
      {"inline object data", "{a}:({b})", "", "error: error.ParseError\n", 1},
  };
  for (const auto& c : cases) {
    auto result = run_lsp_kelv({"--to-json"}, c.input);
    EXPECT_EQ(result.out, c.out) << c.name;
    EXPECT_EQ(result.err, c.err) << c.name;
    EXPECT_EQ(result.status, c.status) << c.name;
  }
}

// Long keys repeated for millions of empty tuples would multiply the input thousands of
// times: the output bound stops it with the second-form report.
TEST(ToJsonCommand, ReportsAnOutputPastTheBound) {
  std::string input = "[{";
  for (int i = 0; i < 10; ++i) input += (i ? "," : "") + std::string(10000, 'k') + std::to_string(i);
  input += "}]:";
  for (int i = 0; i < 2000000; ++i) input += "()";
  auto result = run_lsp_kelv({"-to-json"}, input);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "error: error.OutOfMemory\n");
  EXPECT_EQ(result.status, 1);
}

}  // namespace
}  // namespace kelv::testing
