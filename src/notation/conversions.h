// The four conversions of the notation. Each takes a whole input text and returns a new
// text allocated from `memory`, or an error name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kelv {

class Document;
class JsonValue;
class OutputBuffer;
struct KeptComment;

// Pretty Kelv: four-space indentation, one element per line, comments kept.
Result<std::pmr::string> format(std::string_view text, std::pmr::memory_resource* memory);
// The same for a text already parsed, with its comments as collect_comments lists them: for
// a caller that keeps the parse of the text.
Result<std::pmr::string> format_parsed(std::string_view text, const Document& document,
                                       std::span<const KeptComment> comments, std::pmr::memory_resource* memory);
// The same written into `out`, empty so far, which may hand it on to its sink as it goes:
// the result is never held whole. Nothing is appended when it would pass `out`'s bound (OutOfMemory), as
// it is measured first. Fails with OutOfMemory or the error of the sink's first failed write.
Status format_into(std::string_view text, OutputBuffer& out, std::pmr::memory_resource* memory);
// The layout of a text already parsed, written into `out` as it is made and not measured
// first: past `out`'s bound it fails with OutOfMemory, and what `out` handed on so far
// stays handed on. For a caller that can take back what it was given.
Status format_parsed_into(std::string_view text, const Document& document, std::span<const KeptComment> comments,
                          OutputBuffer& out, std::pmr::memory_resource* memory);
// Compact Kelv on one line.
Result<std::pmr::string> compress(std::string_view text, std::pmr::memory_resource* memory);
// JSON text; ParseError for a text with an error-severity parse failure.
Result<std::pmr::string> to_json(std::string_view text, std::pmr::memory_resource* memory);

// The values of a Kelv text whose JSON does not hold them as written. Dropped: values past
// the fields of their tuple's schema, data entries after a header that are no tuples, and
// the entries after the first of a text without a header. Padded: the fields a tuple gives
// no value, written as null.
struct MismatchedValues {
  std::size_t dropped = 0;
  std::size_t padded = 0;
  // Zero-based line and byte column of the first of either kind: a dropped value's start, or
  // the closing bracket of a tuple that lacks values.
  std::uint32_t first_line = 0;
  std::uint32_t first_column = 0;
};
// The same, telling in `mismatched`, when given, which values were dropped or padded.
Result<std::pmr::string> to_json(std::string_view text, std::pmr::memory_resource* memory,
                                 MismatchedValues* mismatched);
// The warning for such values, in the words every surface uses ("2 values were dropped and
// 1 missing value was written as null (first at 1:11)", the place one-based); empty when
// `mismatched` counts none. Throws std::bad_alloc.
std::string mismatch_warning(const MismatchedValues& mismatched);
// Kelv text from a JSON text; SyntaxError, UnexpectedEndOfInput, DuplicateField, OutOfMemory.
Result<std::pmr::string> from_json(std::string_view text, std::pmr::memory_resource* memory);

// The values of a JSON text that the header inferred from it cannot hold (an object where
// other values of its field are no objects, an element that is no object among objects, an
// object in a plain array): its Kelv text does not convert back to the same data.
struct UnfitValues {
  std::size_t count = 0;
  std::string first_path;  // the value path of the first, as "$[3].tags"
};
// The same, telling in `unfit`, when given, which values will not convert back unchanged.
Result<std::pmr::string> from_json(std::string_view text, std::pmr::memory_resource* memory, UnfitValues* unfit);
// The same from a JSON value tree that a caller built rather than read (the Python module
// walks its objects into one): the text is the one its JSON text would give. `size_hint`,
// the expected size of the result, sizes the output's address space.
Result<std::pmr::string> from_json(const JsonValue& value, std::size_t size_hint, std::pmr::memory_resource* memory,
                                   UnfitValues* unfit);
// The elements of a top-level array that a caller hands over one at a time, each built as
// it is asked for (the Python module walks a list's items so, and keeps no tree of the
// whole): the text is the one the JSON text of the array would give. An element may be
// asked for twice, from the start again.
class JsonElements {
 public:
  virtual ~JsonElements() = default;
  // True with the next element, made in `memory`, which is released before the next
  // call; false after the last; or the error that ends the conversion.
  virtual Result<bool> next(JsonValue& element, std::pmr::memory_resource* memory) = 0;
  // The elements from the first again.
  virtual void restart() = 0;
};
Result<std::pmr::string> from_json(JsonElements& elements, std::size_t size_hint, std::pmr::memory_resource* memory,
                                   UnfitValues* unfit);
// The warning for such values, in the words every surface uses ("1 value does not fit the
// inferred header and will not convert back unchanged (first at $[1].tags)"); empty when
// `unfit` counts none. Throws std::bad_alloc.
std::string unfit_warning(const UnfitValues& unfit);

}  // namespace kelv
