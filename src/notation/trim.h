// Trimming of token texts, shared by the compressor, the formatter and the conversion to
// JSON: spaces and tabs go at both ends, except a trailing blank that a backslash escapes.
#pragma once

#include <string_view>

namespace kelv {

std::string_view trim_blanks(std::string_view text);

}  // namespace kelv
