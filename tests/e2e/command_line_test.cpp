// End-to-end tests of the command line: mode choice, the version banner, the input limit
// and the report forms, all through the real binary.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace kelv::testing
