// Fuzzes the conversion to JSON on arbitrary bytes: it fails only with ParseError. Its
// text is not checked as JSON: quoted strings, keys and control bytes are copied as written.
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "notation/conversions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::pmr::monotonic_buffer_resource memory;
  auto json = kelv::to_json(text, &memory);
  if (!json.ok()) {
    kelv::fuzz::check(json.error() == kelv::Error::ParseError, "to_json fails only with ParseError");
    return 0;
  }
  return 0;
}
