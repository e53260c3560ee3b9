// Fuzzes the conversion from JSON on arbitrary bytes, and parses the Kelv text it writes.
// That text need not read back cleanly (an object inside a plain array reads as inline
// object data), so only the parse itself is checked.
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "notation/conversions.h"
#include "notation/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::pmr::monotonic_buffer_resource memory;
  auto kelv_text = kelv::from_json(text, &memory);
  if (!kelv_text.ok()) return 0;
  auto document = kelv::parse(*kelv_text, &memory);
  kelv::fuzz::check(document.ok(), "the Kelv text parses", *kelv_text);
  return 0;
}
