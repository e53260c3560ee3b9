// The public C++ functions against the real binary over the shared table of cases: the same
// bytes, the same error names, the same warning and the same diagnostics; and the places of
// failures, the input bound and calls from several threads at once.
#include "kelv/kelv.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/surface_cases.h"

namespace kelv::testing {
namespace {

// Any name other than the first three runs from_json, so "check" must be branched off before the
// call, and an operation newly added to the table needs its own line here.
TextResult convert(const std::string& operation, std::string_view input) {
  if (operation == "format") return kelv::format(input);
  if (operation == "compress") return kelv::compress(input);
  if (operation == "to_json") return kelv::to_json(input);
  return kelv::from_json(input);
}

std::string severity_word(DiagnosticSeverity severity) {
  switch (severity) {
    case DiagnosticSeverity::error: return "error";
    case DiagnosticSeverity::warning: return "warning";
    case DiagnosticSeverity::information: return "note";
  }
  // Reached only by a value outside the enumerators. With no default in the switch, compilers can
  // still warn when a new severity is left out.
  return "?";
}

// The lines --check prints for standard input.
std::string check_lines(const CheckResult& result) {
  std::string lines;
  for (const Diagnostic& each : result.diagnostics()) {
    // Positions in a Diagnostic count from zero and printed ones from one: a start of {1, 5}
    // prints as 2:6.
    lines += "<stdin>:" + std::to_string(each.start.line + 1) + ":" + std::to_string(each.start.column + 1) + ": " +
             severity_word(each.severity) + ": " + each.message + "\n";
  }
  return lines;
}

// Compares the library with the binary first, then with the lines the table pins. A failed ASSERT
// leaves only this helper, so the caller's loop goes on to the next case.
void expect_check_as_command_line(const SurfaceCase& each) {
  CheckResult result = kelv::check(each.input);
  ASSERT_TRUE(result.ok()) << result.failure().name;
  ProcessResult run = run_lsp_kelv({"--check"}, each.input);
  EXPECT_EQ(check_lines(result), run.out);
  // A case may pin no diagnostics at all, which differs from pinning an empty list: the empty list
  // still has to match below.
  if (!each.diagnostics) return;
  std::vector<std::string> lines;
  for (const Diagnostic& d : result.diagnostics()) {
    lines.push_back(std::to_string(d.start.line + 1) + ":" + std::to_string(d.start.column + 1) + ": " +
                    severity_word(d.severity) + ": " + d.message);
  }
  EXPECT_EQ(lines, *each.diagnostics);
}

TEST(Library, GivesTheCommandLinesBytesForEveryCase) {
  // With an empty table the loop would check nothing and the test would pass.
  ASSERT_FALSE(surface_cases().empty());
  for (const SurfaceCase& each : surface_cases()) {
    SCOPED_TRACE(each.name);
    if (each.operation == "check") {
      expect_check_as_command_line(each);
      continue;
    }
    TextResult result = convert(each.operation, each.input);
    ProcessResult run = run_lsp_kelv({surface_option(each.operation)}, each.input);
    if (!result.ok()) {
      EXPECT_NE(run.status, 0);
      // The search skips whatever prefix the binary puts before the name ("error: " or "error:
      // error."), and the newline keeps a name from matching the beginning of a longer one.
      EXPECT_NE(run.err.find(result.failure().name + "\n"), std::string::npos) << run.err;
      EXPECT_EQ(result.failure().name, each.error.value_or("(none)"));
      if (each.place) {
        ASSERT_TRUE(result.failure().where.has_value());
        EXPECT_EQ(result.failure().where->line, each.place->first);
        EXPECT_EQ(result.failure().where->column, each.place->second);
      }
      continue;
    }
    EXPECT_FALSE(each.error.has_value());
    EXPECT_EQ(result.text(), run.out);
    // The library gives the bare warning, without the prefix and newline of the command line; with
    // no warning, standard error must be empty.
    EXPECT_EQ(result.warning().has_value() ? "warning: " + *result.warning() + "\n" : "", run.err);
  }
}

// The values to_json drops or writes as null are told in the command line's words.
TEST(Library, ToJsonWarnsOfValuesItDropsOrPads) {
  // In the first text "extra" lies past the two fields and (y) has no b, so one conversion both
  // drops a value and pads one.
  for (std::string_view text : {"[{a,b@int}]:\n(x,1,extra)\n(y)", "[1,2]\n[3]", "[{a}]:(1)"}) {
    SCOPED_TRACE(text);
    TextResult result = kelv::to_json(text);
    ProcessResult run = run_lsp_kelv({"--to-json"}, std::string(text));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.text(), run.out);
    EXPECT_EQ(result.warning().has_value() ? "warning: " + *result.warning() + "\n" : "", run.err);
  }
}

TEST(Library, DiagnosticsCarryTheirRangeAndCode) {
  CheckResult result = kelv::check("[{name,age@int}]:\n(Bob,abc)");
  ASSERT_TRUE(result.ok());
  ASSERT_EQ(result.diagnostics().size(), 1u);
  const Diagnostic& found = result.diagnostics()[0];
  // On the second line "(" is column 0, Bob takes 1 to 3 and the comma 4, so abc starts at 5; the
  // end, 8, is one past its last character.
  EXPECT_EQ(found.start, (TextPosition{1, 5}));
  EXPECT_EQ(found.end, (TextPosition{1, 8}));
  EXPECT_EQ(found.severity, DiagnosticSeverity::warning);
  EXPECT_EQ(found.code, "value-type");

  // A text that does not parse still gives a result that is ok: the syntax error arrives as a
  // diagnostic, while a failure is for cases such as a text past the size bound.
  CheckResult parsed = kelv::check("(a,");
  ASSERT_TRUE(parsed.ok());
  ASSERT_FALSE(parsed.diagnostics().empty());
  EXPECT_EQ(parsed.diagnostics()[0].code, "");
  EXPECT_EQ(parsed.diagnostics()[0].severity, DiagnosticSeverity::error);
}

TEST(Library, RefusesTextsPastTheBoundAsTheCommandLineDoes) {
  std::string largest(kMaxTextSize, ' ');
  std::string larger(kMaxTextSize + 1, ' ');
  // The bound is inclusive: exactly kMaxTextSize bytes are accepted, one more is refused.
  EXPECT_TRUE(kelv::compress(largest).ok());
  for (const auto& result : {kelv::compress(larger), kelv::format(larger), kelv::to_json(larger), kelv::from_json(larger)}) {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.failure().name, "StreamTooLong");
    EXPECT_FALSE(result.failure().where.has_value());
  }
  CheckResult checked = kelv::check(larger);
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.failure().name, "StreamTooLong");
}

TEST(Library, DeepNestingIsNoCrash) {
  // A million levels would exhaust the stack of code that recursed once per level, so this guards
  // each function against such recursion, on unclosed and on closed brackets.
  std::string deep(1'000'000, '[');
  EXPECT_EQ(kelv::from_json(deep).failure().name, "UnexpectedEndOfInput");
  EXPECT_TRUE(kelv::check(deep).ok());
  EXPECT_FALSE(kelv::to_json(deep).ok());
  std::string closed = deep + std::string(1'000'000, ']');
  TextResult json = kelv::to_json(closed);
  ASSERT_TRUE(json.ok()) << json.failure().name;
  TextResult back = kelv::from_json(json.text());
  ASSERT_TRUE(back.ok()) << back.failure().name;
}

TEST(Library, CallsFromSeveralThreadsAtOnceAgree) {
  const std::string text = "[{name,age@int,tags@[str]}]:(Alice,30,[a,b]),(Bob,x,[])";
  // The expected texts are computed before any thread starts and copied into their own strings, as
  // the results are temporaries.
  const std::string json(kelv::to_json(text).text());
  const std::string pretty(kelv::format(text).text());
  std::vector<std::thread> threads;
  // Sized before the threads start and never resized; each thread writes only its own element, so
  // no lock is needed.
  std::vector<int> mismatches(4, 0);
  for (std::size_t t = 0; t < mismatches.size(); ++t) {
    // The index is captured by value because the loop changes t while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        if (kelv::to_json(text).text() != json || kelv::format(text).text() != pretty ||
            kelv::check(text).diagnostics().size() != 1 || !kelv::from_json(json).ok()) {
          ++mismatches[t];
        }
      }
    });
  }
  // The counts may be read only after every thread has been joined.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST(Library, VersionIsTheProgramsVersion) {
  EXPECT_EQ(run_lsp_kelv({"--version"}, "").out, "lsp-kelv " + std::string(kelv::version()) + "\n");
}

}  // namespace
}  // namespace kelv::testing
