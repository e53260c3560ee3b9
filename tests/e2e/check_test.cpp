// End-to-end tests of `lsp-kelv --check`: texts and files in, compiler-style lines, reports
// and exit statuses out, and the lines against the diagnostics the server publishes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory_resource>
#include <random>
#include <string>
#include <vector>

#include "json/json_reader.h"
#include "support/lsp_messages.h"
#include "support/process.h"

namespace kelv::testing {
namespace {

struct TextCase {
  const char* name;
  std::string text;
  std::string out;
  int status;
};

TEST(Check, WritesOneLinePerDiagnosticOfStandardInput) {
  const std::string inline_object = "inline object data is not supported; use tuple data '(...)' matching the schema order";
  const TextCase cases[] = {
      {"clean", "{name,age@int}:(Alice,30)", "", 0},
      {"clean object array", "[{name,age@int}]:(Alice,30),(Bob,25)", "", 0},
      {"empty", "", "", 0},
      {"only a comment", "/* nothing */\n", "", 0},
      {"tuple count", "{a,b}:(1,2),(3)", "<stdin>:1:13: error: tuple has 1 values but schema has 2 fields\n", 1},
      {"object array count", "[{a,b}]:(1,2,3)", "<stdin>:1:9: error: tuple has 3 values but schema has 2 fields\n", 1},
      // A name read in pieces is one line naming all of it, and rows are not counted
      // against the pieces.
      {"field name read in pieces", "{a-b}:(1,2)\n",
       "<stdin>:1:2: error: field name 'a-b' may hold only letters, digits and _; quote it as \"a-b\"\n", 1},
      {"nested schema, not held against its tuples", "{a@{b@{c-d}}}:(((1)))",
       "<stdin>:1:8: error: field name 'c-d' may hold only letters, digits and _; quote it as \"c-d\"\n", 1},
      // Warnings follow the errors, as an editor lists them.
      {"values against their types", "{a@int,b@str,c@{x}}:(x,1,(1,2)),(1",
       "<stdin>:1:35: error: expected rparen\n"
       "<stdin>:1:33: error: tuple has 1 values but schema has 3 fields\n"
       "<stdin>:1:22: warning: field 'a' expects int, found 'x'\n"
       "<stdin>:1:24: warning: field 'b' expects str, found '1', which converts to a number\n"
       "<stdin>:1:26: warning: tuple for 'c' has 2 values but its schema has 1 field\n",
       1},
      {"warnings alone set the status", "{a@bool}:(yes)", "<stdin>:1:11: warning: field 'a' expects bool, found 'yes'\n", 1},
      {"unclosed tuple: parser first, then the check", "{a,b}:(1",
       "<stdin>:1:9: error: expected rparen\n<stdin>:1:7: error: tuple has 1 values but schema has 2 fields\n", 1},
      {"inline object", "(1),{a,b},(1)",
       "<stdin>:1:5: error: " + inline_object + "\n<stdin>:1:11: error: tuple has 1 values but schema has 2 fields\n", 1},
      {"lines and byte columns", "{a,b}\n(1,2)\n(\xC3\xA9,1),(1)",
       "<stdin>:3:8: error: tuple has 1 values but schema has 2 fields\n", 1},
      // A line feed quoted in a message must not split the line.
      {"line feed in a message", "{a@\"x\ny\"}:(1)", "<stdin>:1:4: error: expected type annotation, got '\"x\\x0Ay\"'\n", 1},
      {"invalid UTF-8 in data", "{a,b}:(\xFF,1),(\xFE)", "<stdin>:1:13: error: tuple has 1 values but schema has 2 fields\n", 1},
      // Messages are valid UTF-8, as the server sends them: an ill-formed byte becomes U+FFFD.
      {"invalid UTF-8 in a name", "{a\xFF}:(1)",
       "<stdin>:1:2: error: field name 'a\xEF\xBF\xBD' may hold only letters, digits and _; quote it as "
       "\"a\xEF\xBF\xBD\"\n",
       1},
      // The name is quoted whole, a letter of two bytes as one character.
      {"letter in a name", "{\xC3\xA9}:(1)",
       "<stdin>:1:2: error: field name '\xC3\xA9' may hold only letters, digits and _; quote it as \"\xC3\xA9\"\n",
       1},
      {"non-ASCII name with a type, then a field", "{\xE5\x90\x8D\xE5\x89\x8D@int,age}:(Bob,3)\n",
       "<stdin>:1:2: error: field name '\xE5\x90\x8D\xE5\x89\x8D' may hold only letters, digits and _; quote it as "
       "\"\xE5\x90\x8D\xE5\x89\x8D\"\n",
       1},
      {"stray pieces apart from names stay as they were", "{a,@int}:(1,2)",
       "<stdin>:1:4: error: expected field name\n<stdin>:1:5: error: expected field name\n"
       "<stdin>:1:4: error: invalid character '@' in field name '@'\n"
       "<stdin>:1:10: error: tuple has 2 values but schema has 3 fields\n",
       1},
  };
  for (const auto& c : cases) {
    auto result = run_lsp_kelv({"--check"}, c.text);
    EXPECT_EQ(result.out, c.out) << c.name;
    EXPECT_EQ(result.err, "") << c.name;
    EXPECT_EQ(result.status, c.status) << c.name;
  }
}

// A million open tuples: one failure each, on a one-mebibyte stack.
TEST(Check, SurvivesDeepNesting) {
  constexpr std::size_t kDepth = 1000000;
  std::string expected_line = "<stdin>:1:" + std::to_string(kDepth + 5) + ": error: expected rparen\n";
  std::string expected;
  expected.reserve(kDepth * expected_line.size());
  for (std::size_t i = 0; i < kDepth; ++i) expected += expected_line;
  ProcessOptions small_stack;
  small_stack.stack_limit_bytes = 1024 * 1024;
  auto result = run_lsp_kelv({"--check"}, "{a}:" + std::string(kDepth, '('), small_stack);
  EXPECT_TRUE(result.out == expected) << result.out.size() << " bytes";
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 1);
}

// A directory of files for one test, removed after it.
class CheckFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("kelv-check-" + std::to_string(std::random_device{}()) + "-" + test->name());
    ASSERT_TRUE(std::filesystem::create_directory(dir)) << dir;
    dir_ = dir.string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  std::string dir_;
};

TEST_F(CheckFiles, ChecksEveryReadableFileAndReportsTheOthers) {
  const std::string bad = write("bad.kelv", "{a,b}:(1,2),(3)");
  const std::string good = write("good.kelv", "{a,b}:(1,2)");
  const std::string at_limit = write("at-limit.kelv", std::string(std::size_t{16} * 1024 * 1024, ' '));
  const std::string too_big = write("too-big.kelv", std::string(std::size_t{16} * 1024 * 1024 + 1, ' '));
  const std::string missing = dir_ + "/missing.kelv";
  std::filesystem::create_directory(dir_ + "/sub.kelv");

  auto result = run_lsp_kelv({"--check", bad, missing, good, dir_ + "/sub.kelv", at_limit, too_big, bad}, "");
  const std::string count_line = ":1:13: error: tuple has 1 values but schema has 2 fields\n";
  EXPECT_EQ(result.out, bad + count_line + bad + count_line);
  EXPECT_EQ(result.err, "error: FileNotFound: " + missing + "\nerror: IsDir: " + dir_ + "/sub.kelv\n" +
                            "error: StreamTooLong: " + too_big + "\n");
  EXPECT_EQ(result.status, 2);
}

#ifndef _WIN32
// A line feed or an ill-formed byte in a file name is escaped, so that each diagnostic stays
// one line. Windows file names hold neither.
TEST_F(CheckFiles, EscapesControlAndIllFormedBytesInFileNames) {
  const std::string odd = write("odd\nname:1:2\xFF.kelv", "{a}:()");
  auto result = run_lsp_kelv({"--check", odd}, "");
  EXPECT_EQ(result.out, dir_ + "/odd\\x0Aname:1:2\\xFF.kelv:1:5: error: tuple has 0 values but schema has 1 fields\n");
  EXPECT_EQ(result.status, 1);
}
#endif

TEST_F(CheckFiles, StatusIsTheWorstOfAllTexts) {
  const std::string bad = write("bad.kelv", "{a}:(1,2)");
  const std::string good = write("good.kelv", "{a}:(1)");
  struct StatusCase {
    std::vector<std::string> arguments;
    std::string input;
    int status;
  };
  const StatusCase cases[] = {
      {{"--check", good, good}, "", 0},
      {{"-check", good, bad, good}, "", 1},
      {{"--check", good, dir_ + "/missing"}, "", 2},
      // "-" is standard input, in its place among the files.
      {{"--check", good, "-"}, "{a}:(1,2)", 1},
      {{"--check", "-"}, "{a}:(1)", 0},
      // Every argument after the mode names a file, options too.
      {{"--check", "--version"}, "", 2},
      // Arguments before the mode are passed over, as for the other modes.
      {{bad, "--check"}, "{a}:(1)", 0},
      {{"--stdio", "--check"}, "{a}:(1,2)", 1},
  };
  for (const auto& c : cases) {
    auto result = run_lsp_kelv(c.arguments, c.input);
    EXPECT_EQ(result.status, c.status) << c.arguments[1];
  }
}

TEST(Check, RefusesStandardInputPastSixteenMebibytes) {
  auto result = run_lsp_kelv({"--check"}, std::string(std::size_t{16} * 1024 * 1024 + 1, ' '));
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "error: StreamTooLong: <stdin>\n");
  EXPECT_EQ(result.status, 2);
}

// Random texts from fragments of the notation, broken in many ways at once.
std::vector<std::string> generated_texts(std::size_t count) {
  static const char* const kFragments[] = {
      "{", "}", "(", ")", "[", "]", ",", ":", "@", "a", "b_1", "-", "x y", "int", "@int", "@[str]", "@{c,d}",
      "\"q\"", "\"s\n\"", "\n", "/* c */", "1", "2.5", "true", "\xC3\xA9", "\\,", "!", "{a,b}:", "[{a}]:",
      "{n@int,f@[bool],o@{p@float}}:", "(x,[1],(y))", "(1,[true],(2))"};
  std::mt19937 random(20261216);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kFragments) - 1);
  std::uniform_int_distribution<std::size_t> length(0, 40);
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < count; ++i) {
    std::string text;
    for (std::size_t n = length(random); n > 0; --n) text += kFragments[pick(random)];
    texts.push_back(text);
  }
  return texts;
}

constexpr const char* kSeverityWords[] = {"", "error", "warning", "note"};

// The line `--check` writes for one published diagnostic of the file `name`.
std::string line_of(std::string_view name, const JsonValue& diagnostic) {
  const JsonValue& start = *diagnostic.get("range")->get("start");
  std::string line = std::string(name) + ":" + std::to_string(start.get("line")->as_integer() + 1) + ":" +
                     std::to_string(start.get("character")->as_integer() + 1) + ": " +
                     kSeverityWords[diagnostic.get("severity")->as_integer()] + ": ";
  for (char byte : diagnostic.get("message")->as_string()) {
    if (static_cast<unsigned char>(byte) >= 0x20 && byte != 0x7F) {
      line += byte;
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(byte));
      line += escaped;
    }
  }
  return line + "\n";
}

TEST_F(CheckFiles, ListsExactlyTheDiagnosticsTheServerPublishes) {
  const std::vector<std::string> texts = generated_texts(300);
  std::vector<std::string> arguments{"--check"};
  // As an editor that takes the checks' warnings sees them: a name read in pieces is one line.
  std::string session = request("1", "initialize", R"({"capabilities":{"textDocument":{"publishDiagnostics":{}}}})");
  for (std::size_t i = 0; i < texts.size(); ++i) {
    arguments.push_back(write(std::to_string(i) + ".kelv", texts[i]));
    session += did_open("file:///" + std::to_string(i), texts[i]);
  }
  auto served = run_lsp_kelv({}, session);
  std::vector<std::string> bodies;
  std::string problem;
  ASSERT_TRUE(split_frames(served.out, &bodies, &problem)) << problem;
  ASSERT_EQ(bodies.size(), texts.size() + 1);

  std::string expected;
  std::size_t diagnostics = 0;
  std::size_t warnings = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::pmr::monotonic_buffer_resource memory;
    auto notification = read_json(bodies[i + 1], &memory);
    ASSERT_TRUE(notification.ok()) << bodies[i];
    for (const JsonValue& diagnostic : notification->get("params")->get("diagnostics")->items()) {
      expected += line_of(arguments[i + 1], diagnostic);
      ++diagnostics;
      if (diagnostic.get("severity")->as_integer() == 2) ++warnings;
    }
  }
  ASSERT_GT(diagnostics, texts.size());  // the texts are broken in many ways, not all alike
  ASSERT_GT(warnings, 10u);

  auto checked = run_lsp_kelv(arguments, "");
  EXPECT_EQ(checked.out, expected);
  EXPECT_EQ(checked.err, "");
  EXPECT_EQ(checked.status, 1);
}

}  // namespace
}  // namespace kelv::testing
