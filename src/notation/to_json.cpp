// Placeholder until the conversion is built.
#include "notation/conversions.h"

namespace kelv {

Result<std::pmr::string> to_json(std::string_view, std::pmr::memory_resource*) { return Error::Unexpected; }

}  // namespace kelv
