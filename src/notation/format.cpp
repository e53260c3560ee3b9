// Placeholder until the conversion is built.
#include "notation/conversions.h"

namespace kelv {

Result<std::pmr::string> format(std::string_view, std::pmr::memory_resource*) { return Error::Unexpected; }

}  // namespace kelv
