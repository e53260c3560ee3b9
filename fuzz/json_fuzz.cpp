// Fuzzes the JSON reader and writer: a text that reads is written compactly, and that
// compact text reads back and writes to itself.
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>

#include "base/output_buffer.h"
#include "fuzz/fuzz_support.h"
#include "json/json_reader.h"
#include "json/json_writer.h"

namespace {

std::string written(const kelv::JsonValue& value) {
  kelv::OutputBuffer out;
  kelv::write_json(value, out);
  kelv::fuzz::check(!out.failed(), "write_json succeeds");
  return std::string(out.view());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::pmr::monotonic_buffer_resource memory;
  auto value = kelv::read_json(text, &memory);
  if (!value.ok()) return 0;
  std::string once = written(*value);
  auto again = kelv::read_json(once, &memory);
  kelv::fuzz::check(again.ok(), "written JSON reads back", once);
  kelv::fuzz::check(written(*again) == once, "written JSON is a fixed point", once);
  return 0;
}
