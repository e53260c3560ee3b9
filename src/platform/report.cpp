// Writes the report lines on standard error, on top of the platform calls (which build only
// on base/). They are composed without allocating, since the commonest report is
// OutOfMemory; a failure to write a report is ignored, since there is nowhere left to
// report it.
#include "platform/report.h"

#include <cstring>
#include <initializer_list>

#include "platform/platform.h"

namespace kelv {
namespace {

constexpr std::string_view kStyledPrefix = "\x1b[1;31merror\x1b[0m\x1b[2;1m: \x1b[0m";
constexpr std::string_view kPlainPrefix = "error: ";

// One write for the whole line when it fits the stack buffer, else one write per piece.
void write_line(std::initializer_list<std::string_view> pieces) {
  char line[512];
  std::size_t size = 0;
  for (std::string_view piece : pieces) {
    if (piece.size() > sizeof line - size) {
      for (std::string_view each : pieces) (void)platform::write_all(platform::Stream::error, each);
      return;
    }
    std::memcpy(line + size, piece.data(), piece.size());
    size += piece.size();
  }
  (void)platform::write_all(platform::Stream::error, std::string_view(line, size));
}

std::string_view first_form_prefix() {
  return platform::error_stream_shows_colour() ? kStyledPrefix : kPlainPrefix;
}

}  // namespace

void report_styled(std::string_view what) { write_line({first_form_prefix(), what, "\n"}); }

void report_styled(std::string_view what, std::string_view more) {
  write_line({first_form_prefix(), what, more, "\n"});
}

void report_error(Error error) { report_styled(error_name(error)); }

void report_error_plain(Error error) { write_line({kPlainPrefix, "error.", error_name(error), "\n"}); }

void report_warning(std::string_view what) { write_line({"warning: ", what, "\n"}); }

}  // namespace kelv
