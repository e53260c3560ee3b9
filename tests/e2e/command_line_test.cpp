// End-to-end tests of the command line: mode choice, the version banner, the usage and the
// input limit, all through the real binary, on every system.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.h"

namespace kelv::testing {
namespace {

struct ModeCase {
  std::vector<std::string> arguments;
  std::string input;
  std::string out;
  int status;
};

TEST(CommandLine, ChoosesTheFirstModeOption) {
  const ModeCase cases[] = {
      {{"--version"}, "", "lsp-kelv 0.1.0\n", 0},
      {{"-version"}, "", "lsp-kelv 0.1.0\n", 0},
      {{"--stdio", "--version"}, "", "lsp-kelv 0.1.0\n", 0},
      {{"--version", "--format"}, "{a}:(1)", "lsp-kelv 0.1.0\n", 0},
      {{"file.kelv", "--Version", "--version=1", "-version"}, "", "lsp-kelv 0.1.0\n", 0},
      // No mode named: the server runs, and ends with status 0 when its input ends.
      {{}, "", "", 0},
      {{"--stdio"}, "", "", 0},
      {{"-Version"}, "", "", 0},
      {{"---version"}, "", "", 0},
  };
  for (const auto& c : cases) {
    auto result = run_lsp_kelv(c.arguments, c.input);
    std::string shown = c.arguments.empty() ? "(none)" : c.arguments[0];
    EXPECT_EQ(result.out, c.out) << shown;
    EXPECT_EQ(result.err, "") << shown;
    EXPECT_EQ(result.status, c.status) << shown;
  }
}

// --help and -h print the usage and exit 0; like every mode option, only the first counts.
TEST(CommandLine, PrintsTheUsageForHelp) {
  const std::vector<std::vector<std::string>> help_runs = {
      {"--help"}, {"-h"}, {"-help"}, {"--stdio", "--help"}, {"--help", "--format"}, {"x", "-h", "--version"}};
  for (const auto& arguments : help_runs) {
    auto result = run_lsp_kelv(arguments, "{a}:(1)");
    EXPECT_TRUE(result.out.starts_with("Usage: lsp-kelv ")) << arguments[0] << ": " << result.out;
    EXPECT_EQ(result.err, "") << arguments[0];
    EXPECT_EQ(result.status, 0) << arguments[0];
  }
  const std::string usage = run_lsp_kelv({"--help"}, "").out;
  for (const char* named : {"--format", "--compress", "--to-json", "--from-json", "--check", "--version", "--stdio",
                            "standard input", "language server", "README.md"}) {
    EXPECT_NE(usage.find(named), std::string::npos) << named;
  }
  EXPECT_EQ(run_lsp_kelv({"--compress", "--help"}, "{a}: (1)").out, "{a}:(1)");
  EXPECT_EQ(run_lsp_kelv({"--Help"}, "").out, "");  // no mode: the server ran
}

// Standard input and output carry bytes, not text: a carriage return before a line feed and a
// Ctrl-Z byte (the end of a file to a text-mode stream on Windows) come through unchanged.
TEST(CommandLine, PassesCarriageReturnsAndCtrlZBytesThrough) {
  const std::string text = "(\"a\r\nb\x1a c\",d)\r\n(e)";
  auto result = run_lsp_kelv({"--compress"}, text);
  EXPECT_EQ(result.out, "(\"a\r\nb\x1a c\",d)(e)");
  EXPECT_EQ(result.status, 0);
}

// A leading UTF-8 byte-order mark, as many Windows tools write it, is no part of the text:
// the conversions to and from JSON and the check read past it, with columns on the first
// line counted from after it; --format and --compress put it back at the start.
TEST(CommandLine, ReadsPastALeadingByteOrderMarkInEveryMode) {
  const std::string mark = "\xEF\xBB\xBF";
  const ModeCase cases[] = {
      {{"--to-json"}, mark + "{a,b@int}:(x,1)", "{\"a\": \"x\", \"b\": 1}", 0},
      {{"--from-json"}, mark + "{\"a\":1}", "{a@int}:(1)", 0},
      {{"--check"}, mark + "{a}:(1)", "", 0},
      {{"--check"}, mark + "{a}:(1,2)", "<stdin>:1:5: error: tuple has 2 values but schema has 1 fields\n", 1},
      {{"--format"}, mark + "{a}:(1)", mark + "{\n    a\n}:\n(\n    1\n)\n", 0},
      {{"--compress"}, mark + "{a} : ( 1 )", mark + "{a}:(1)", 0},
      // A mark alone is an empty text, and a mark later in the text is a byte of it.
      {{"--format"}, mark, mark, 0},
      {{"--compress"}, mark, mark, 0},
      {{"--to-json"}, mark, "null", 0},
      {{"--compress"}, "(x)" + mark, "(x)" + mark, 0},
      // Only one mark is taken: a second is text (a value of the headerless form).
      {{"--compress"}, mark + mark + "(1)", mark + mark + "(1)", 0},
  };
  for (const auto& c : cases) {
    auto result = run_lsp_kelv(c.arguments, c.input);
    EXPECT_EQ(result.out, c.out) << c.arguments[0] << ": " << c.input;
    EXPECT_EQ(result.err, "") << c.arguments[0] << ": " << c.input;
    EXPECT_EQ(result.status, c.status) << c.arguments[0] << ": " << c.input;
  }
  // A text the parser refuses is still refused, in the second form.
  auto refused = run_lsp_kelv({"--to-json"}, mark + "{a}:(1");
  EXPECT_EQ(refused.err, "error: error.ParseError\n");
  EXPECT_EQ(refused.status, 1);
}

// Reading standard input fails the same way in every conversion mode, JSON ones included.
TEST(CommandLine, RefusesInputPastSixteenMebibytesInEveryConversionMode) {
  const std::string too_long(std::size_t{16} * 1024 * 1024 + 1, '1');
  for (const char* mode : {"--format", "--compress", "--to-json", "--from-json"}) {
    auto result = run_lsp_kelv({mode}, too_long);
    EXPECT_EQ(result.out, "") << mode;
    EXPECT_EQ(result.err, "error: StreamTooLong\n") << mode;
    EXPECT_EQ(result.status, 1) << mode;
  }
}

}  // namespace
}  // namespace kelv::testing
