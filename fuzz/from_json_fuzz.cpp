// Fuzzes the conversion from JSON on arbitrary bytes, and parses the Kelv text it writes.
// That text need not read back cleanly where the conversion reports values that no header
// holds (an object inside a plain array reads as inline object data); where it reports
// none, the text parses without a failure and converts back to JSON.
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
  kelv::UnfitValues unfit;
  auto kelv_text = kelv::from_json(text, &memory, &unfit);
  if (!kelv_text.ok()) return 0;
  auto document = kelv::parse(*kelv_text, &memory);
  kelv::fuzz::check(document.ok(), "the Kelv text parses", *kelv_text);
  if (unfit.count > 0) return 0;
  kelv::fuzz::check(document->failures().empty(), "a text with every value held parses cleanly", *kelv_text);
  kelv::fuzz::check(kelv::to_json(*kelv_text, &memory).ok(), "a text with every value held converts back", *kelv_text);
  return 0;
}
