// Fuzzes the pretty formatter on arbitrary bytes. For a text without parse failures its
// layout is a fixed point and keeps the compact form.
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
  auto pretty = kelv::format(text, &memory);
  kelv::fuzz::check(pretty.ok(), "format succeeds");
  auto document = kelv::parse(text, &memory);
  if (!document.ok() || !document->failures().empty()) return 0;
  auto again = kelv::format(*pretty, &memory);
  kelv::fuzz::check(again.ok() && *again == *pretty, "format is a fixed point", *pretty);
  auto compact = kelv::compress(text, &memory);
  auto compact_pretty = kelv::compress(*pretty, &memory);
  kelv::fuzz::check(compact.ok() && compact_pretty.ok() && *compact == *compact_pretty, "format keeps the compact form",
                    *pretty);
  return 0;
}
