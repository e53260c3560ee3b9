// Reading the text of a decimal number as the nearest double. std::from_chars does it where
// the standard library reads floating point with it; libc++ before version 20 (the
// WebAssembly build's) does not, and there the C library's strtod does the same work.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

namespace kelv {

// The nearest double to `text`, a decimal number in JSON's form. False when it is out of
// range: it overflows, or it is not zero and reads as zero.
inline bool read_double(std::string_view text, double& value) {
#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 200000
  std::string terminated(text);  // strtod reads up to a terminator
  double read = std::strtod(terminated.c_str(), nullptr);
  if (std::isinf(read)) return false;
  if (read == 0 && terminated.find_first_of("123456789") < terminated.find_first_of("eE")) return false;
  value = read;
  return true;
#else
  return std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc();
#endif
}

}  // namespace kelv
