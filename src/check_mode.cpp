// The check mode: reads each text, takes the same diagnostics the server publishes and
// writes them as compiler-style lines, streamed out in blocks so that a text with millions
// of failures needs no more memory than one block.
#include "base/out_of_memory.h"
#include "check_mode.h"

#include <memory_resource>
#include <new>
#include <string>
#include <string_view>

#include "base/output_buffer.h"
#include "platform/report.h"
#include "base/utf8.h"
#include "input_text.h"
#include "notation/parser.h"
#include "notation/schema_checks.h"
#include "platform/platform.h"

namespace kelv {
namespace {

constexpr std::string_view kStandardInputName = "<stdin>";
constexpr std::size_t kBlockSize = std::size_t{64} * 1024;

// The exit statuses, from best to worst; a run ends with the worst it met.
enum ExitStatus : int { clean = 0, diagnosed = 1, failed = 2 };

std::string_view severity_word(Severity severity) {
  switch (severity) {
    case Severity::error: return "error";
    case Severity::warning: return "warning";
    case Severity::information: return "note";
  }
  return "error";
}

// What becomes of an ill-formed UTF-8 sequence on a line: a message gets U+FFFD, as the
// server's JSON has it; a file name gets its bytes as \xHH, so that it still names the file.
enum class IllFormed { replace, escape };

void append_escaped(OutputBuffer& out, std::string_view bytes) {
  constexpr char kHexDigits[] = "0123456789ABCDEF";
  for (char each : bytes) {
    auto byte = static_cast<unsigned char>(each);
    out.append("\\x");
    out.append(kHexDigits[byte >> 4]);
    out.append(kHexDigits[byte & 0xF]);
  }
}

// `text` with every control byte written as \xHH, so that a file name or a message that
// holds a line feed still makes one line, and valid UTF-8 throughout. Other bytes, colons
// and backslashes included, pass unchanged: tools split the line at its ":LINE:COLUMN:",
// and Windows paths stay as typed.
void append_on_one_line(OutputBuffer& out, std::string_view text, IllFormed ill_formed) {
  std::size_t run = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    auto byte = static_cast<unsigned char>(text[at]);
    std::size_t length = 1;
    if (byte >= 0x20 && byte < 0x7F) {
      ++at;
      continue;
    }
    if (byte >= 0x80) {
      auto sequence = utf8::check_sequence(reinterpret_cast<const unsigned char*>(text.data()) + at, text.size() - at);
      length = sequence.length;
      if (sequence.kind == utf8::SequenceKind::valid) {
        at += length;
        continue;
      }
    }
    out.append(text.substr(run, at - run));
    if (byte >= 0x80 && ill_formed == IllFormed::replace) {
      out.append(utf8::kReplacementCharacter);
    } else {
      append_escaped(out, text.substr(at, length));
    }
    at += length;
    run = at;
  }
  out.append(text.substr(run));
}

class CheckRun {
 public:
  CheckRun() { lines_.reserve(kBlockSize + 4096); }

  void check_standard_input() {
    Status read = read_text(platform::read_input, text_);
    check_read_text(kStandardInputName, read);
  }

  void check_file(const char* path) {
    auto file = platform::InputFile::open(path);
    if (!file.ok()) return report_unreadable(path, file.error());
    Status read = read_text([&file](char* buffer, std::size_t capacity) { return file->read(buffer, capacity); }, text_);
    check_read_text(path, read);
  }

  bool output_failed() const { return output_failed_; }

  int finish() {
    flush();
    return status_;
  }

 private:
  void check_read_text(std::string_view name, Status read) {
    if (!read.ok()) return report_unreadable(name, read.error());
    Status checked = check_text(name);
    if (!checked.ok()) report_unreadable(name, checked.error());
  }

  Status check_text(std::string_view name) {
    KELV_TRY {
      // Columns on the first line count from after a byte-order mark, as editors count them.
      std::string_view text = text_;
      text.remove_prefix(byte_order_mark_of(text).size());
      auto document = parse(text, std::pmr::get_default_resource());
      if (!document.ok()) return document.error();
      // A field name read in pieces is one line that names all of it, as a client that
      // declares its diagnostics gets it. The lists of findings grow by doubling: from the
      // general allocator, each outgrown block is returned rather than kept in an arena.
      std::pmr::memory_resource* lists = std::pmr::get_default_resource();
      SchemaFindings findings = listed_findings(*document, true, lists);
      Diagnostics parsed{document->failures(), std::pmr::vector<ListedDiagnostic>(lists), std::move(findings.hidden)};
      parsed.for_each([&](const ListedDiagnostic& diagnostic) { write_line(name, diagnostic.failure); });
      // Each finding becomes its line as it is reached, its message held only until then: a
      // broken text can have a hundred thousand of them.
      char message_buffer[1024];
      std::pmr::monotonic_buffer_resource message_memory(message_buffer, sizeof message_buffer);
      for_each_finding_diagnostic(findings, &message_memory, [&](const ListedDiagnostic& diagnostic) {
        write_line(name, diagnostic.failure);
        message_memory.release();
      });
      if (parsed.size() != 0 || !findings.errors.empty() || !findings.warnings.empty()) raise(diagnosed);
      return {};  // the document's arena goes with it
    } KELV_CATCH(const std::bad_alloc&) {
      return Error::OutOfMemory;
    }
  }

  void write_line(std::string_view name, const ParseFailure& failure) {
    if (output_failed_) return;  // the rest of this text's lines have nowhere to go
    append_on_one_line(lines_, name, IllFormed::escape);
    lines_.append(':');
    lines_.append_unsigned(std::uint64_t{failure.line} + 1);
    lines_.append(':');
    lines_.append_unsigned(std::uint64_t{failure.column} + 1);
    lines_.append(": ");
    lines_.append(severity_word(failure.severity));
    lines_.append(": ");
    append_on_one_line(lines_, failure.message, IllFormed::replace);
    lines_.append('\n');
    if (lines_.size() >= kBlockSize) flush();
  }

  void flush() {
    if (output_failed_) return;
    Status written = lines_.failed() ? Status(Error::OutOfMemory)
                                     : platform::write_all(platform::Stream::output, lines_.view());
    lines_.truncate(0);
    if (written.ok()) return;
    output_failed_ = true;
    report_error(written.error());
    raise(failed);
  }

  // "error: <Name>: <file>". The lines so far go out first, so that a terminal shows both
  // streams in order.
  void report_unreadable(std::string_view name, Error error) {
    flush();
    raise(failed);
    OutputBuffer what;
    what.append(error_name(error));
    what.append(": ");
    append_on_one_line(what, name, IllFormed::escape);
    if (what.failed()) return report_error(error);
    report_styled(what.view());
  }

  void raise(ExitStatus status) {
    if (status > status_) status_ = status;
  }

  std::string text_;  // each text in turn, in one buffer
  OutputBuffer lines_;
  int status_ = clean;
  bool output_failed_ = false;
};

}  // namespace

int run_check(std::span<const char* const> paths) {
  CheckRun run;
  if (paths.empty()) run.check_standard_input();
  for (const char* path : paths) {
    if (run.output_failed()) break;
    if (std::string_view(path) == "-") {
      run.check_standard_input();
    } else {
      run.check_file(path);
    }
  }
  return run.finish();
}

}  // namespace kelv
