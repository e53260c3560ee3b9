// The text that formatting and the conversion commands hand to the editor. Such texts are
// built from slices of the source, so a slice cut out of a multi-byte character can make
// them ill-formed UTF-8; the editor would apply that as an edit and corrupt the document,
// so such a text is refused like a failed conversion.
#pragma once

#include <cstddef>
#include <memory_resource>
#include <string>

#include "base/result.h"
#include "json/json_value.h"

namespace kelv::lsp {

struct ConvertedText {
  JsonValue text;  // a JSON string holding the converted text, or null
  // The bytes its JSON string takes, quotes and escapes included, at least: a size hint
  // for the reply, found in the same pass as the check. 0 for null.
  std::size_t json_size = 0;
};

// Whether `text` is valid UTF-8 as a whole: what a converted text must be.
bool is_valid_utf8(std::string_view text);

// The converted text (which must outlive the result), or null when the conversion failed
// or its text is not valid UTF-8.
ConvertedText converted_text(const Result<std::pmr::string>& converted);
inline JsonValue converted_text_or_null(const Result<std::pmr::string>& converted) {
  return converted_text(converted).text;
}
// A temporary text would be gone before the reply is written.
ConvertedText converted_text(const Result<std::pmr::string>&& converted) = delete;
JsonValue converted_text_or_null(const Result<std::pmr::string>&& converted) = delete;

}  // namespace kelv::lsp
