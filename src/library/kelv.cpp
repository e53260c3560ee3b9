// The public C++ functions of include/kelv/kelv.h: each runs the same operation the command
// line runs, on the same terms (the 16 MiB bound, the byte-order mark, the warning's words),
// and turns the error name into a Failure with the place the input shows.
#include "kelv/kelv.h"

#include <memory_resource>
#include <new>

#include "base/out_of_memory.h"
#include "base/utf8.h"
#include "base/version.h"
#include "input_text.h"
#include "notation/conversions.h"
#include "notation/failure_place.h"
#include "notation/parser.h"
#include "notation/schema_checks.h"
#include "platform/large_page_memory.h"

namespace kelv {
namespace {

static_assert(kMaxTextSize == kMaxInputSize);

using Operation = Result<std::pmr::string> (*)(std::string_view, std::pmr::memory_resource*);

// What becomes of a leading byte-order mark, as on the command line: the rewriters of a Kelv
// text put it back, the conversions to another notation leave it behind.
enum class Mark { kept, dropped };

// Where the input shows why an operation failed.
std::optional<TextPosition> failure_place(Operation operation, Error error, std::string_view text) {
  std::optional<LineColumn> place;
  if (error == Error::ParseError) place = parse_error_place(text);
  if (operation == Operation{&from_json} && error != Error::OutOfMemory) place = json_error_place(text);
  if (!place) return std::nullopt;
  return TextPosition{place->line, place->column};
}

Failure failure_of(Error error, std::optional<TextPosition> where = std::nullopt) {
  return Failure{std::string(error_name(error)), where};
}

// Where results are written and handed over: large pages under big blocks, as on the command
// line, since a result of tens of MiB is written once. It holds no state of its own, so
// every thread shares it; it is never destroyed, so that a result may outlive static
// destruction.
std::pmr::memory_resource* result_memory() {
  static auto* memory = new platform::LargePageMemory(std::pmr::new_delete_resource());
  return memory;
}

// What a conversion found that its result does not hold as given: values that will not
// convert back (from_json), or that were dropped or padded (to_json).
struct Findings {
  UnfitValues* unfit = nullptr;
  MismatchedValues* mismatched = nullptr;
};

Result<std::pmr::string> convert(Operation operation, std::string_view text, std::pmr::memory_resource* memory,
                                 Findings findings) {
  if (findings.unfit != nullptr) return from_json(text, memory, findings.unfit);
  if (findings.mismatched != nullptr) return to_json(text, memory, findings.mismatched);
  return operation(text, memory);
}

std::optional<std::string> warning_of(Findings findings) {
  if (findings.unfit != nullptr && findings.unfit->count > 0) return unfit_warning(*findings.unfit);
  if (findings.mismatched != nullptr && findings.mismatched->dropped + findings.mismatched->padded > 0) {
    return mismatch_warning(*findings.mismatched);
  }
  return std::nullopt;
}

TextResult run(Operation operation, Mark mark, std::string_view text, Findings findings = {}) {
  if (text.size() > kMaxInputSize) return TextResult(failure_of(Error::StreamTooLong));
  KELV_TRY {
    std::string_view byte_order_mark = byte_order_mark_of(text);
    text.remove_prefix(byte_order_mark.size());
    std::pmr::memory_resource* memory = result_memory();
    auto output = convert(operation, text, memory, findings);
    if (!output.ok()) return TextResult(failure_of(output.error(), failure_place(operation, output.error(), text)));
    if (auto warning = warning_of(findings)) return TextResult(std::move(*output), std::move(warning));
    if (mark == Mark::dropped || byte_order_mark.empty()) return TextResult(std::move(*output));
    std::pmr::string marked(memory);
    marked.reserve(byte_order_mark.size() + output->size());
    marked.append(byte_order_mark).append(*output);
    return TextResult(std::move(marked));
  } KELV_CATCH(const std::bad_alloc&) {
    return TextResult(failure_of(Error::OutOfMemory));
  }
}

DiagnosticSeverity severity_of(Severity severity) {
  switch (severity) {
    case Severity::error: return DiagnosticSeverity::error;
    case Severity::warning: return DiagnosticSeverity::warning;
    case Severity::information: return DiagnosticSeverity::information;
  }
  return DiagnosticSeverity::error;
}

Diagnostic public_diagnostic(const ListedDiagnostic& listed) {
  const ParseFailure& failure = listed.failure;
  Diagnostic diagnostic;
  diagnostic.start = {failure.line, failure.column};
  diagnostic.end = {failure.end_line, failure.end_column};
  diagnostic.severity = severity_of(failure.severity);
  // Valid UTF-8, as --check prints it and as every string of the callers' languages holds.
  utf8::append_valid(diagnostic.message, failure.message);
  if (listed.checked) diagnostic.code = std::string(schema_check_code(listed.check));
  return diagnostic;
}

}  // namespace

std::string_view version() { return kVersion; }

TextResult from_json(std::string_view json) {
  UnfitValues unfit;
  return run(&from_json, Mark::dropped, json, Findings{&unfit, nullptr});
}

TextResult to_json(std::string_view text) {
  MismatchedValues mismatched;
  return run(&to_json, Mark::dropped, text, Findings{nullptr, &mismatched});
}
TextResult format(std::string_view text) { return run(&format, Mark::kept, text); }
TextResult compress(std::string_view text) { return run(&compress, Mark::kept, text); }

CheckResult check(std::string_view text) {
  if (text.size() > kMaxInputSize) return CheckResult(failure_of(Error::StreamTooLong));
  KELV_TRY {
    // Columns on the first line count from after a byte-order mark, as editors count them.
    text.remove_prefix(byte_order_mark_of(text).size());
    auto document = parse(text, std::pmr::get_default_resource());
    if (!document.ok()) return CheckResult(failure_of(document.error()));
    std::pmr::monotonic_buffer_resource checks_arena;
    Diagnostics listed = diagnostics_of(*document, true, &checks_arena);
    std::vector<Diagnostic> diagnostics;
    diagnostics.reserve(listed.size());
    listed.for_each([&](const ListedDiagnostic& each) { diagnostics.push_back(public_diagnostic(each)); });
    return CheckResult(std::move(diagnostics));
  } KELV_CATCH(const std::bad_alloc&) {
    return CheckResult(failure_of(Error::OutOfMemory));
  }
}

}  // namespace kelv
