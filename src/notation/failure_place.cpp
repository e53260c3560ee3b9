// Places of conversion failures: the parse's first error, or where the JSON reader stopped.
#include "notation/failure_place.h"

#include <algorithm>
#include <memory_resource>
#include <new>

#include "base/out_of_memory.h"
#include "json/json_reader.h"
#include "notation/parser.h"

namespace kelv {

std::optional<LineColumn> parse_error_place(std::string_view text) {
  KELV_TRY {
    auto document = parse(text, std::pmr::get_default_resource());
    if (!document.ok()) return std::nullopt;
    for (const ParseFailure& failure : document->failures()) {
      // Failures lie in text order, so the first match is the earliest error; warnings and
      // information before it are passed over.
      if (failure.severity == Severity::error) return LineColumn{failure.line, failure.column};
    }
    return std::nullopt;
  } KELV_CATCH(const std::bad_alloc&) {
    return std::nullopt;
  }
}

// The value read is thrown away with the local arena; only the reader's stopping offset matters.
// Running out of memory says nothing about the text, so it gives no place.
std::optional<LineColumn> json_error_place(std::string_view json) {
  KELV_TRY {
    std::pmr::monotonic_buffer_resource arena;
    JsonReader reader(json);
    auto value = reader.read_whole(&arena);
    if (value.ok() || value.error() == Error::OutOfMemory) return std::nullopt;
    return line_column_at(json, reader.error_offset());
  } KELV_CATCH(const std::bad_alloc&) {
    return std::nullopt;
  }
}

LineColumn line_column_at(std::string_view text, std::size_t offset) {
  std::string_view before = text.substr(0, offset);
  auto line = static_cast<std::uint32_t>(std::count(before.begin(), before.end(), '\n'));
  // A line feed at `offset` itself is outside `before`, so it counts as the end of its own line.
  std::size_t line_start = before.rfind('\n');
  line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
  return {line, static_cast<std::uint32_t>(offset - line_start)};
}

}  // namespace kelv
