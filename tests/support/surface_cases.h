// The one table of cases that every way into the engine is tested with
// (tests/cases/surfaces.json): the command line, the C++ library, and through their own
// readers, the Python module and the JavaScript package.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kelv::testing {

struct SurfaceCase {
  std::string name;
  std::string operation;  // "format", "compress", "to_json", "from_json" or "check"
  std::string input;
  std::optional<std::string> output;
  std::optional<std::string> warning;
  std::optional<std::string> error;
  std::optional<std::pair<unsigned, unsigned>> place;
  // Each as --check prints it without the file name: "LINE:COLUMN: SEVERITY: MESSAGE".
  std::optional<std::vector<std::string>> diagnostics;
};

// The cases, read once; a test fails outright when the file cannot be read.
const std::vector<SurfaceCase>& surface_cases();

// The option of the command line that runs `operation`, e.g. "--to-json".
std::string surface_option(const std::string& operation);

}  // namespace kelv::testing
