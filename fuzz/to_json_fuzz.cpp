// Fuzzes the conversion to JSON on arbitrary bytes: it fails only with ParseError, and the
// first value it dropped or padded stands inside the text. Its text is not checked as JSON:
// quoted strings, keys and control bytes are copied as written.
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "notation/conversions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::pmr::monotonic_buffer_resource memory;
  kelv::MismatchedValues mismatched;
  auto json = kelv::to_json(text, &memory, &mismatched);
  if (!json.ok()) {
    kelv::fuzz::check(json.error() == kelv::Error::ParseError, "to_json fails only with ParseError");
    return 0;
  }
  if (mismatched.dropped + mismatched.padded > 0) {
    std::size_t line_start = 0;
    for (std::uint32_t line = 0; line < mismatched.first_line; ++line) {
      line_start = text.find('\n', line_start);
      kelv::fuzz::check(line_start != std::string_view::npos, "the first mismatch is on a line of the text", text);
      ++line_start;
    }
    kelv::fuzz::check(line_start + mismatched.first_column < text.size(), "the first mismatch stands in the text", text);
  }
  return 0;
}
