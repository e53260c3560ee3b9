// The text that formatting and the conversion commands hand to the editor. Such texts are
// built from slices of the source, so a slice cut out of a multi-byte character can make
// them ill-formed UTF-8; the editor would apply that as an edit and corrupt the document,
// so such a text is refused like a failed conversion.
#pragma once

#include <memory_resource>
#include <string>

#include "base/result.h"
#include "json/json_value.h"

namespace kelv::lsp {

// A JSON string holding the converted text (which must outlive it), or null when the
// conversion failed or its text is not valid UTF-8.
JsonValue converted_text_or_null(const Result<std::pmr::string>& converted);

}  // namespace kelv::lsp
