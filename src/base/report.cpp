// Writes the report lines on standard error; a failure to write a report is ignored,
// since there is nowhere left to report it.
#include "base/report.h"

#include <string>

#include "platform/platform.h"

namespace kelv {

void report_styled(std::string_view what) {
  std::string line;
  if (platform::error_stream_shows_colour()) {
    line = "\x1b[1;31merror\x1b[0m\x1b[2;1m: \x1b[0m";
  } else {
    line = "error: ";
  }
  line.append(what);
  line.push_back('\n');
  (void)platform::write_all(platform::Stream::error, line);
}

void report_error(Error error) { report_styled(error_name(error)); }

void report_error_plain(Error error) {
  std::string line = "error: error.";
  line.append(error_name(error));
  line.push_back('\n');
  (void)platform::write_all(platform::Stream::error, line);
}

}  // namespace kelv
