// Fuzzes the compressor on arbitrary bytes. Its compact form is a fixed point for every
// text: compressing it again changes nothing, even after a token that runs to the end of
// the text, after which nothing is written.
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "notation/conversions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::pmr::monotonic_buffer_resource memory;
  auto once = kelv::compress(text, &memory);
  kelv::fuzz::check(once.ok(), "compress succeeds");
  auto twice = kelv::compress(*once, &memory);
  kelv::fuzz::check(twice.ok() && *twice == *once, "compress is a fixed point", *once);
  return 0;
}
