// Properties over many mutated texts: whatever the bytes, reading never fails other than
// with an error name, the conversion from JSON (which streams top-level arrays) gives the
// same error as a whole read, and a tree that was read writes out as text that reads back to
// the same text.
#include <gtest/gtest.h>

#include <memory_resource>
#include <random>
#include <string>

#include "json/json_reader.h"
#include "json/json_writer.h"
#include "notation/conversions.h"

namespace kelv {
namespace {

std::string written(const JsonValue& value) {
  OutputBuffer out;
  write_json(value, out);
  return std::string(out.view());
}

TEST(JsonProperties, MutatedTextsReadConsistently) {
  const std::string seeds[] = {
      R"([{"a":1,"b":[1,2,{"c":null}],"d":"x\u00e9\ud83d\ude00"},{"a":2.5e3,"b":[],"d":"y"},7,null])",
      R"({"k":{"k":{"k":[true,false,-0,1.0,1e400,"a\nb"]}},"z":[[[]]],"\u00e9":"\t"})",
      "[1,2,3]",
      R"("s")",
      "-12.5e-3",
  };
  const std::string alphabet = "{}[]\",:\\u0123456789abcdefnrtl-+.eE \t\n\xC3\xA9\xED\xA0\x80\xFF";
  std::mt19937_64 random(1);
  for (int iteration = 0; iteration < 20000; ++iteration) {
    std::string text = seeds[random() % std::size(seeds)];
    for (int edits = 1 + static_cast<int>(random() % 4); edits > 0; --edits) {
      std::size_t at = random() % (text.size() + 1);
      char byte = alphabet[random() % alphabet.size()];
      switch (random() % 3) {
        case 0: text.insert(at, 1, byte); break;
        case 1: if (at < text.size()) text.erase(at, 1); break;
        default: if (at < text.size()) text[at] = byte; break;
      }
    }
    if (random() % 4 == 0) text.append(70000, ' ');  // long texts predict keys
    std::pmr::monotonic_buffer_resource arena;
    auto value = read_json(text, &arena);
    auto kelv = from_json(text, &arena);
    ASSERT_EQ(value.ok(), kelv.ok()) << text.substr(0, 200);
    if (!value.ok()) {
      ASSERT_EQ(error_name(value.error()), error_name(kelv.error())) << text.substr(0, 200);
      continue;
    }
    std::string once = written(*value);
    auto again = read_json(once, &arena);
    ASSERT_TRUE(again.ok()) << once;
    ASSERT_EQ(written(*again), once);
  }
}

}  // namespace
}  // namespace kelv
