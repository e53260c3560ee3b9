// Trimming of value texts, shared by the lexer, the compressor, the formatter and the
// conversion to JSON: spaces and tabs go at both ends, except a trailing blank that a
// backslash escapes. (Texts without escapes trim by `strip_blanks` in base/blanks.h.)
#pragma once

#include <string_view>

namespace kelv {

std::string_view trim_blanks(std::string_view text);

}  // namespace kelv
