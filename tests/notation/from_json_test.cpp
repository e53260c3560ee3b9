// The conversion from JSON called directly: floats against the general shortest-digits
// algorithm over many values, and allocation failure.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory_resource>
#include <random>
#include <string>

#include "notation/conversions.h"

namespace kelv {
namespace {

std::string fixed_shortest(double value) {
  char digits[1100];
  auto end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed).ptr;
  return std::string(digits, end);
}

// Each float goes in as exponent notation (so that it reads as a float) and must come out
// as the shortest positional digits, whichever way the writer finds them.
TEST(FromJsonFloats, WritesTheShortestPositionalDigits) {
  std::mt19937_64 random(12345);
  std::vector<double> values = {0.0, -0.0, 0.5, 2.0, 0.1, 1e21, 1e-7, 123456789012345.6, 999999999999999.0,
                                1e15, 1e15 + 1, 0.3, 5e-324, 1.7976931348623157e308, 4.35, 1.005, 9007199254740993.0};
  for (int i = 0; i < 20000; ++i) {
    // Short decimals, as exports hold them, and arbitrary bit patterns.
    auto digits = static_cast<double>(random() % 100000000);
    values.push_back(digits / static_cast<double>(std::uint64_t{1} << (random() % 20)));
    values.push_back(digits / 1000.0);
    values.push_back(-digits / 100.0);
    std::uint64_t bits = random();
    double any;
    std::memcpy(&any, &bits, sizeof any);
    if (std::isfinite(any) && std::fabs(any) < 1e30 && std::fabs(any) > 1e-30) values.push_back(any);
  }
  std::pmr::monotonic_buffer_resource arena;
  for (double value : values) {
    char text[64];
    auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific).ptr;
    std::string json = "[";
    json.append(text, end).append("]");
    std::string expected = "[";
    expected.append(fixed_shortest(value)).append("]");
    auto kelv = from_json(json, &arena);
    ASSERT_TRUE(kelv.ok()) << json;
    ASSERT_EQ(std::string(*kelv), expected) << json;
  }
}

TEST(FromJsonMemory, AllocationFailureIsOutOfMemory) {
  for (const char* json : {R"({"a":[1,{"b":"c"}]})", R"([{"a":1},{"a":2}])", "[1,2]", R"("a longer text than fits inline")"}) {
    auto kelv = from_json(json, std::pmr::null_memory_resource());
    ASSERT_FALSE(kelv.ok()) << json;
    EXPECT_EQ(kelv.error(), Error::OutOfMemory) << json;
  }
}

}  // namespace
}  // namespace kelv
