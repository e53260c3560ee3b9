// A conversion's result as a text for tests: the output, or "error " and the error's name.
#pragma once

#include <memory_resource>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kelv::testing {

using Conversion = Result<std::pmr::string> (*)(std::string_view, std::pmr::memory_resource*);

inline std::string conversion_text(Conversion conversion, std::string_view text) {
  auto result = conversion(text, std::pmr::get_default_resource());
  if (!result.ok()) return std::string("error ") + std::string(error_name(result.error()));
  return std::string(*result);
}

}  // namespace kelv::testing
