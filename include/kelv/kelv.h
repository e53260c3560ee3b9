// Kelv from C++ programs: the conversions and the check of lsp-kelv's command line, as
// functions. Each gives, byte for byte, what the command line writes for the same input:
//
//   kelv::from_json(json)   lsp-kelv --from-json   Kelv text, and the round-trip warning
//   kelv::to_json(text)     lsp-kelv --to-json     JSON text
//   kelv::format(text)      lsp-kelv --format      pretty Kelv, four-space indentation
//   kelv::compress(text)    lsp-kelv --compress    Kelv on one line
//   kelv::check(text)       lsp-kelv --check       the diagnostics, in the order printed
//
// Texts are UTF-8 bytes, at most 16 MiB (kMaxTextSize). A leading byte-order mark is kept
// by format and compress and left behind by the conversions to and from JSON. No call
// throws: a failure comes back as a value that names it.
//
// Link with the CMake target kelv::kelv (find_package(kelv CONFIG)) or pkg-config's `kelv`.
// The functions keep no state between calls and may be called from several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelv {

// The largest text any call accepts, as on the command line: one byte more fails with
// StreamTooLong.
inline constexpr std::size_t kMaxTextSize = std::size_t{16} * 1024 * 1024;

// The library's version, "0.1.0": the same as `lsp-kelv --version` prints.
std::string_view version();

// A place in a text: a zero-based line and a zero-based column counted in bytes since the
// line's start, as an editor's protocol counts them. `lsp-kelv --check` prints both plus one.
struct TextPosition {
  std::uint32_t line = 0;
  std::uint32_t column = 0;

  friend bool operator==(const TextPosition&, const TextPosition&) = default;
};

// Why a call gave no text: the program's error name and, where the input shows it, the place.
//   ParseError            a Kelv text with an error (see check()) has no JSON; `where` is
//                         the start of its first error
//   SyntaxError           from_json: the text is not JSON; `where` is the offending byte
//   UnexpectedEndOfInput  from_json: the JSON text ends inside a value, or is empty
//   DuplicateField        from_json: a JSON object repeats a key; `where` is the key
//   StreamTooLong         the input is larger than kMaxTextSize
//   OutOfMemory           memory ran out, or the result would pass the output bound
struct Failure {
  std::string name;
  std::optional<TextPosition> where;
};

// The text a conversion gives, or its failure. Look at ok() before text().
class TextResult {
 public:
  // The text stays where the conversion wrote it, in memory the result owns: a large
  // result is never copied into another string on its way to the caller.
  explicit TextResult(std::pmr::string text, std::optional<std::string> warning = std::nullopt)
      : text_(std::move(text)), warning_(std::move(warning)) {}
  explicit TextResult(Failure failure) : failure_(std::move(failure)) {}

  bool ok() const { return !failure_.has_value(); }
  explicit operator bool() const { return ok(); }

  // The converted text, exactly as the command line writes it (with no line feed added),
  // valid while the result lives. std::string(result.text()) keeps a copy.
  std::string_view text() const { return text_; }
  // What failed; only when !ok().
  const Failure& failure() const { return *failure_; }

  // Set when the result does not hold the data as given, in the words the command line
  // writes after "warning: ". from_json: some values do not fit the header inferred from
  // the JSON, so that the Kelv text will not convert back to the same data, e.g. "1 value
  // does not fit the inferred header and will not convert back unchanged (first at
  // $[1].tags)". to_json: values the header has no field for were dropped, or fields a
  // tuple gives no value were written as null, e.g. "1 value was dropped (first at 2:9)",
  // the place one-based as --check prints it.
  const std::optional<std::string>& warning() const { return warning_; }

 private:
  std::pmr::string text_;
  std::optional<std::string> warning_;
  std::optional<Failure> failure_;
};

// Kelv text from a JSON text (RFC 8259): the header is inferred from the data.
TextResult from_json(std::string_view json);
// JSON text from a Kelv text; ParseError when the text has an error.
TextResult to_json(std::string_view text);
// The pretty layout of a Kelv text; comments are kept. A text with errors is laid out as
// far as it reads.
TextResult format(std::string_view text);
// A Kelv text on one line.
TextResult compress(std::string_view text);

enum class DiagnosticSeverity : std::uint8_t { error = 1, warning = 2, information = 3 };

// One diagnostic, as `lsp-kelv --check` prints it ("FILE:LINE:COLUMN: SEVERITY: MESSAGE")
// and an editor shows it.
struct Diagnostic {
  TextPosition start;
  TextPosition end;  // just past the text it is about
  DiagnosticSeverity severity = DiagnosticSeverity::error;
  std::string message;
  std::string code;  // a schema check's name, e.g. "value-type"; empty for the reader's own
};

// The diagnostics of a Kelv text, or the failure that kept them from being found
// (StreamTooLong, OutOfMemory). An empty list: the text is clean.
class CheckResult {
 public:
  explicit CheckResult(std::vector<Diagnostic> diagnostics) : diagnostics_(std::move(diagnostics)) {}
  explicit CheckResult(Failure failure) : failure_(std::move(failure)) {}

  bool ok() const { return !failure_.has_value(); }
  explicit operator bool() const { return ok(); }
  const std::vector<Diagnostic>& diagnostics() const& { return diagnostics_; }
  std::vector<Diagnostic>&& diagnostics() && { return std::move(diagnostics_); }
  const Failure& failure() const { return *failure_; }

 private:
  std::vector<Diagnostic> diagnostics_;
  std::optional<Failure> failure_;
};

CheckResult check(std::string_view text);

}  // namespace kelv
