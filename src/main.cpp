// lsp-kelv's entry point: picks the mode from the arguments and runs the version banner,
// one conversion from standard input to standard output, the check of named texts, or the
// language server.
#include <cstddef>
#include <cstring>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>

#include "platform/report.h"
#include "base/output_buffer.h"
#include "base/output_sink.h"
#include "base/result.h"
#include "base/version.h"
#include "check_mode.h"
#include "input_text.h"
#include "lsp/serve.h"
#include "notation/conversions.h"
#include "platform/large_page_memory.h"
#include "platform/platform.h"
#include "usage.h"

namespace {

using namespace kelv;

using Operation = Result<std::pmr::string> (*)(std::string_view, std::pmr::memory_resource*);

enum class Mode { server, version, help, format, compress, to_json, from_json, check };

// JSON conversions report "error: error.<Name>"; the others use the styled first form.
enum class ReportForm { styled, plain };

// What becomes of a leading byte-order mark: the rewriters of a Kelv text put it back at the
// start of what they write, the conversions to another notation leave it behind.
enum class Mark { kept, dropped };

struct ModeName {
  std::string_view name;  // without leading dashes
  Mode mode;
};

constexpr ModeName kModes[] = {
    {"version", Mode::version},     {"help", Mode::help},         {"h", Mode::help},
    {"format", Mode::format},       {"compress", Mode::compress}, {"to-json", Mode::to_json},
    {"from-json", Mode::from_json}, {"check", Mode::check},
};

// "--name" or "-name", compared whole and case-sensitively; "--stdio" and anything
// unknown name no mode.
bool names_mode(std::string_view argument, Mode* mode) {
  if (argument.starts_with("--")) {
    argument.remove_prefix(2);
  } else if (argument.starts_with("-")) {
    argument.remove_prefix(1);
  } else {
    return false;
  }
  for (const ModeName& entry : kModes) {
    if (argument == entry.name) {
      *mode = entry.mode;
      return true;
    }
  }
  return false;
}

// The first mode named, and in `rest` the arguments after its name.
Mode choose_mode(int argc, char** argv, std::span<const char* const>* rest) {
  Mode mode = Mode::server;
  for (int i = 1; i < argc; ++i) {
    if (!names_mode(argv[i], &mode)) continue;
    *rest = {argv + i + 1, argv + argc};
    return mode;
  }
  return Mode::server;
}

// Standard input to its end, refusing more than 16 MiB.
Result<std::string> read_input() {
  std::string input;
  Status read = read_text(platform::read_input, input);
  if (!read.ok()) return read.error();
  return input;
}

Status write_output(std::string_view bytes) { return platform::write_all(platform::Stream::output, bytes); }

// Standard input for a conversion; a failure to read it is reported.
Result<std::string> conversion_input() {
  if (platform::input_is_terminal()) hint_conversion_reads_input();
  auto input = read_input();
  if (!input.ok()) report_error(input.error());
  return input;
}

int run_conversion(Operation operation, ReportForm form, Mark mark) {
  auto input = conversion_input();
  if (!input.ok()) return 1;
  std::string_view text = *input;
  std::string_view byte_order_mark = byte_order_mark_of(text);
  text.remove_prefix(byte_order_mark.size());
  platform::LargePageMemory memory(std::pmr::get_default_resource());
  auto output = operation(text, &memory);
  if (!output.ok()) {
    if (form == ReportForm::plain) {
      report_error_plain(output.error());
    } else {
      report_error(output.error());
    }
    return 1;
  }
  Status written = mark == Mark::kept ? write_output(byte_order_mark) : Status{};
  if (written.ok()) written = write_output(*output);
  if (!written.ok()) {
    report_error(written.error());
    return 1;
  }
  return 0;
}

// The conversion from JSON, warning of the values whose Kelv text will not convert back.
Result<std::pmr::string> from_json_with_warning(std::string_view text, std::pmr::memory_resource* memory) {
  UnfitValues unfit;
  auto kelv = from_json(text, memory, &unfit);
  if (kelv.ok() && unfit.count > 0) report_warning(unfit_warning(unfit));
  return kelv;
}

// The conversion to JSON, warning of the values it dropped or wrote as null where the data
// does not match its header: the JSON is written all the same, as the editor's command
// writes it once the user agrees.
Result<std::pmr::string> to_json_with_warning(std::string_view text, std::pmr::memory_resource* memory) {
  MismatchedValues mismatched;
  auto json = to_json(text, memory, &mismatched);
  if (json.ok() && mismatched.dropped + mismatched.padded > 0) report_warning(mismatch_warning(mismatched));
  return json;
}

// Standard output, with `prefix` written once before the first bytes.
class StandardOutput final : public OutputSink {
 public:
  explicit StandardOutput(std::string_view prefix) : prefix_(prefix) {}
  Status write(std::string_view bytes) override {
    Status written = write_prefix();
    return written.ok() ? write_output(bytes) : written;
  }
  // The prefix, when nothing has been written yet (an empty result).
  Status write_prefix() {
    std::string_view prefix = prefix_;
    prefix_ = {};
    return prefix.empty() ? Status{} : write_output(prefix);
  }

 private:
  std::string_view prefix_;
};

// A pretty layout runs to several times its text: it goes out in chunks of this size as it
// is made, through one buffer, instead of being held whole.
constexpr std::size_t kFormatChunk = std::size_t{256} * 1024;

// A failure, from the layout or from writing it, is reported in the first form; nothing is
// written when the layout would pass the output bound.
int run_format() {
  auto input = conversion_input();
  if (!input.ok()) return 1;
  std::string_view text = *input;
  std::string_view byte_order_mark = byte_order_mark_of(text);
  text.remove_prefix(byte_order_mark.size());
  platform::LargePageMemory memory(std::pmr::get_default_resource());
  StandardOutput sink(byte_order_mark);
  OutputBuffer out(&memory, sink, kFormatChunk);
  Status formatted = format_into(text, out, &memory);
  if (formatted.ok()) formatted = sink.write_prefix();
  if (!formatted.ok()) {
    report_error(formatted.error());
    return 1;
  }
  return 0;
}

// The version banner or the usage text.
int run_print(std::string_view text) {
  Status written = write_output(text);
  if (!written.ok()) {
    report_error(written.error());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::prepare_standard_streams();
  std::span<const char* const> rest;
  switch (choose_mode(argc, argv, &rest)) {
    case Mode::version: return run_print(kVersionBanner);
    case Mode::help: return run_print(usage_text());
    case Mode::format: return run_format();
    case Mode::compress: return run_conversion(kelv::compress, ReportForm::styled, Mark::kept);
    case Mode::to_json: return run_conversion(to_json_with_warning, ReportForm::plain, Mark::dropped);
    case Mode::from_json: return run_conversion(from_json_with_warning, ReportForm::plain, Mark::dropped);
    case Mode::check: return run_check(rest);
    case Mode::server:
      if (platform::input_is_terminal()) hint_server_waits_for_editor();
      lsp::serve_standard_streams();
  }
  return 0;
}
