// The shared table of cases run through the real binary: what each case pins (the output,
// the warning, the error name, the diagnostics) is what the command line gives.
#include <gtest/gtest.h>

#include "support/process.h"
#include "support/surface_cases.h"

namespace kelv::testing {
namespace {

std::string without_file_names(const std::string& lines) {
  std::string kept;
  std::size_t start = 0;
  while (start < lines.size()) {
    std::size_t end = lines.find('\n', start);
    std::string line = lines.substr(start, end - start);
    kept += line.substr(line.find(':') + 1) + "\n";
    start = end == std::string::npos ? lines.size() : end + 1;
  }
  return kept;
}

TEST(SurfaceCases, CommandLineGivesWhatEachCasePins) {
  ASSERT_FALSE(surface_cases().empty());
  for (const SurfaceCase& each : surface_cases()) {
    SCOPED_TRACE(each.name);
    ProcessResult run = run_lsp_kelv({surface_option(each.operation)}, each.input);
    if (each.operation == "check") {
      if (!each.diagnostics) continue;
      std::string expected;
      for (const std::string& line : *each.diagnostics) expected += line + "\n";
      EXPECT_EQ(without_file_names(run.out), expected);
      EXPECT_EQ(run.status, each.diagnostics->empty() ? 0 : 1);
      continue;
    }
    if (each.error) {
      bool json = each.operation == "to_json" || each.operation == "from_json";
      EXPECT_EQ(run.err, (json ? "error: error." : "error: ") + *each.error + "\n");
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.status, 1);
      continue;
    }
    EXPECT_EQ(run.status, 0) << run.err;
    if (each.output) {
      EXPECT_EQ(run.out, *each.output);
    }
    EXPECT_EQ(run.err, each.warning ? "warning: " + *each.warning + "\n" : "");
  }
}

}  // namespace
}  // namespace kelv::testing
