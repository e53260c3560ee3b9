// The four conversions of the notation. Each takes a whole input text and returns a new
// text allocated from `memory`, or an error name.
#pragma once

#include <memory_resource>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kelv {

class Document;
struct KeptComment;

// Pretty Kelv: four-space indentation, one element per line, comments kept.
Result<std::pmr::string> format(std::string_view text, std::pmr::memory_resource* memory);
// The same for a text already parsed, with its comments as collect_comments lists them: for
// a caller that keeps the parse of the text.
Result<std::pmr::string> format_parsed(std::string_view text, const Document& document,
                                       std::span<const KeptComment> comments, std::pmr::memory_resource* memory);
// Compact Kelv on one line.
Result<std::pmr::string> compress(std::string_view text, std::pmr::memory_resource* memory);
// JSON text; ParseError for a text with an error-severity parse failure.
Result<std::pmr::string> to_json(std::string_view text, std::pmr::memory_resource* memory);
// Kelv text from a JSON text; SyntaxError, UnexpectedEndOfInput, DuplicateField, OutOfMemory.
Result<std::pmr::string> from_json(std::string_view text, std::pmr::memory_resource* memory);

}  // namespace kelv
