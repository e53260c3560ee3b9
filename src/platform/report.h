// The report lines on standard error: "error: <what>\n", with the word "error" in bold red
// and the ": " in dim bold when standard error shows colours, and the plain warning line.
#pragma once

#include <string_view>

#include "base/error.h"

namespace kelv {

// First form: "error: " + `what` + "\n", styled when standard error shows colours.
void report_styled(std::string_view what);
// The same line with `what` followed directly by `more`.
void report_styled(std::string_view what, std::string_view more);
// "error: OutOfMemory" and the like.
void report_error(Error error);
// Second form, always plain: "error: error.<Name>\n".
void report_error_plain(Error error);
// "warning: " + `what` + "\n", plain: for a result that is written but is not all it
// should be.
void report_warning(std::string_view what);

}  // namespace kelv
