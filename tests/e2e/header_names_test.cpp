// End-to-end tests of names that cannot stand unquoted in a header (a hyphen, non-ASCII
// letters, punctuation): every writer, on the command line and in the server, keeps them
// as they stood, whole, through the real binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/lsp_messages.h"
#include "support/process.h"

namespace kelv::testing {
namespace {

struct NameCase {
  const char* name;
  std::string input;
  std::string compact;
  std::string pretty;
};

const NameCase kCases[] = {
    {"non-ASCII name", "{名前,age}:(Bob,3)", "{名前,age}:(Bob,3)", "{\n    名前,\n    age\n}:\n(\n    Bob,\n    3\n)\n"},
    {"hyphenated name", "[{e-mail}]:(x)", "[{e-mail}]:(x)", "[{\n    e-mail\n}]:\n(\n    x\n)\n"},
    {"letters and punctuation, one with a type", "{naïve@int, first.name, price$,€uro}",
     "{naïve@int,first.name,price$,€uro}:", "{\n    naïve@int,\n    first.name,\n    price$,\n    €uro\n}:\n"},
    {"non-ASCII name with a type", "{名前@int}:(1)", "{名前@int}:(1)", "{\n    名前@int\n}:\n(\n    1\n)\n"},
    {"names between comments", "{/*a*/e-mail/*b*/,名前 /*c*/}:(1,2)", "{e-mail,名前}:(1,2)",
     "{\n    /*a*/\n    e-mail /*b*/,\n    名前 /*c*/\n}:\n(\n    1,\n    2\n)\n"},
    {"names at the end of the text", "{x,e-mail", "{x,e-mail}:", "{\n    x,\n    e-mail\n}:\n"},
    {"non-ASCII name at the end of the text", "{名前", "{名前}:", "{\n    名前\n}:\n"},
    {"nested, and directly after a nested schema", "{a@{b-c}-d}:((1),2)", "{a@{b-c}-d}:((1),2)",
     "{\n    a@{\n        b-c\n    }-d\n}:\n(\n    (\n        1\n    ),\n    2\n)\n"},
    // After a header and outside parentheses words are read as names are, byte by byte.
    {"word read as names after a header", "{a}:(1),naïve", "{a}:(1),naïve", "{\n    a\n}:\n(\n    1\n),\nnaïve\n"},
    {"words read as names in an array after a header", "{a}:[é-x,b]", "{a}:[é-x,b]",
     "{\n    a\n}:\n[\n    é-x,\n    b\n]\n"},
    // Stray pieces apart from any name stay fields of their own.
    {"stray piece between blanks", "{a - b}", "{a,-,b}:", "{\n    a,\n    -,\n    b\n}:\n"},
};

TEST(HeaderNames, FormatAndCompressKeepThemWhole) {
  for (const auto& c : kCases) {
    auto compressed = run_lsp_kelv({"--compress"}, c.input);
    EXPECT_EQ(compressed.out, c.compact) << c.name;
    EXPECT_EQ(compressed.status, 0) << c.name;
    auto formatted = run_lsp_kelv({"--format"}, c.input);
    EXPECT_EQ(formatted.out, c.pretty) << c.name;
    EXPECT_EQ(formatted.status, 0) << c.name;
    // Each output is a fixed point of its writer.
    EXPECT_EQ(run_lsp_kelv({"--format"}, c.pretty).out, c.pretty) << c.name;
    EXPECT_EQ(run_lsp_kelv({"--compress"}, c.compact).out, c.compact) << c.name;
  }
}

TEST(HeaderNames, TheFormattingRequestAndTheCompressCommandKeepThemWhole) {
  const std::string uri = "file:///tmp/names.kelv";
  std::string session;
  std::vector<std::string> expected;
  int id = 1;
  for (const auto& c : kCases) {
    session += did_open(uri, c.input);
    session += request(std::to_string(++id), "textDocument/formatting",
                       R"({"textDocument":{"uri":")" + uri + R"("},"options":{"tabSize":4,"insertSpaces":true}})");
    auto lines = static_cast<unsigned>(std::count(c.input.begin(), c.input.end(), '\n')) + 1;
    expected.push_back(result_body(std::to_string(id),
                                   R"([{"range":{"start":{"line":0,"character":0},"end":{"line":)" +
                                       std::to_string(lines) + R"(,"character":0}},"newText":)" +
                                       json_quote(c.pretty) + "}]"));
    session += request(std::to_string(++id), "workspace/executeCommand",
                       R"({"command":"kelv.compress","arguments":[")" + uri + R"("]})");
    expected.push_back(result_body(std::to_string(id), json_quote(c.compact)));
  }
  auto result = run_lsp_kelv({}, session);
  std::vector<std::string> bodies;
  std::string problem;
  ASSERT_TRUE(split_frames(result.out, &bodies, &problem)) << problem;
  // Every open publishes diagnostics; the answers follow them.
  std::vector<std::string> answers;
  for (const auto& body : bodies) {
    if (body.find("publishDiagnostics") == std::string::npos) answers.push_back(body);
  }
  ASSERT_EQ(answers.size(), expected.size());
  for (std::size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i], expected[i]) << kCases[i / 2].name;
}

}  // namespace
}  // namespace kelv::testing
