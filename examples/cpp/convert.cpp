// convert MODE < in > out: the library's conversions and check as a small filter, MODE being
// to-json, from-json, format, compress or check. Writes what `lsp-kelv --MODE` writes.
#include <kelv/kelv.h>

#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "to-json";
  // Stream buffer iterators take the bytes as they are, blanks and newlines included, where
  // istream_iterator<char> would skip them; the {} is the end of the stream.
  std::string input(std::istreambuf_iterator<char>(std::cin), {});
  if (mode == "check") {
    kelv::CheckResult checked = kelv::check(input);
    // The comma prints first and then returns 2, which keeps a check that failed apart from one
    // that found diagnostics (1).
    if (!checked) return std::cerr << "error: " << checked.failure().name << "\n", 2;
    for (const kelv::Diagnostic& d : checked.diagnostics()) {
      const char* severity = d.severity == kelv::DiagnosticSeverity::error     ? "error"
                             : d.severity == kelv::DiagnosticSeverity::warning ? "warning"
                                                                               : "note";
      std::cout << "<stdin>:" << d.start.line + 1 << ":" << d.start.column + 1 << ": " << severity << ": "
                << d.message << "\n";
    }
    // Severity plays no part: a single note also gives 1.
    return checked.diagnostics().empty() ? 0 : 1;
  }
  // Any other mode, a misspelt one included, converts to JSON.
  kelv::TextResult result = mode == "from-json" ? kelv::from_json(input)
                            : mode == "format"  ? kelv::format(input)
                            : mode == "compress" ? kelv::compress(input)
                                                 : kelv::to_json(input);
  if (!result) {
    std::cerr << "error: " << result.failure().name;
    if (result.failure().where) std::cerr << " at " << result.failure().where->line + 1 << ":" << result.failure().where->column + 1;
    return std::cerr << "\n", 1;
  }
  // A warning leaves the status at 0 and goes to standard error, so standard output holds only the
  // converted text.
  if (result.warning()) std::cerr << "warning: " << *result.warning() << "\n";
  std::cout << result.text();
}
