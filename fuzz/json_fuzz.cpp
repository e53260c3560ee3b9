// Fuzzes the JSON reader and writer: a text that reads is written compactly, and that
// compact text reads back and writes to itself. Each text is read as given and again
// followed by blanks past 64 KiB, where the reader predicts keys from the object before;
// both times also in place, as the server reads a message, which must read the same.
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

constexpr std::size_t kLongText = 64 * 1024 + 16;

std::string written(const kelv::JsonValue& value) {
  kelv::OutputBuffer out;
  kelv::write_json(value, out);
  kelv::fuzz::check(!out.failed(), "write_json succeeds");
  return std::string(out.view());
}

void check_text(std::string_view text) {
  std::pmr::monotonic_buffer_resource memory;
  auto value = kelv::read_json(text, &memory);
  std::string writable(text);
  auto in_place = kelv::read_json_in_place(writable, &memory);
  kelv::fuzz::check(value.ok() == in_place.ok(), "reading in place accepts the same texts", text);
  if (!value.ok()) {
    kelv::fuzz::check(value.error() == in_place.error(), "reading in place fails the same way", text);
    return;
  }
  std::string once = written(*value);
  kelv::fuzz::check(written(*in_place) == once, "reading in place reads the same", text);
  auto again = kelv::read_json(once, &memory);
  kelv::fuzz::check(again.ok(), "written JSON reads back", once);
  kelv::fuzz::check(written(*again) == once, "written JSON is a fixed point", once);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  check_text(text);
  if (size < kLongText) {
    std::string padded(text);
    padded.resize(kLongText, ' ');
    check_text(padded);
  }
  return 0;
}
