// The conversion from JSON called directly: floats in shortest positional digits over many
// values, and allocation failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory_resource>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "notation/conversions.h"

namespace kelv {
namespace {

// The float in a one-element array, as from_json writes it (without the brackets). Each
// call has its own arena, released when it returns.
std::string converted_float(std::string_view json_number) {
  std::pmr::monotonic_buffer_resource arena;
  std::string json = "[";
  json.append(json_number).append("]");
  auto kelv = from_json(json, &arena);
  if (!kelv.ok() || kelv->size() < 2) return "failed: " + json;
  return std::string(kelv->substr(1, kelv->size() - 2));
}

TEST(FromJsonFloats, WritesTheShortestDigitsPositionally) {
  const struct {
    const char* json;
    std::string kelv;
  } cases[] = {
      {"1e30", "1" + std::string(30, '0')},
      {"5e30", "5" + std::string(30, '0')},
      {"-1e30", "-1" + std::string(30, '0')},
      {"1e38", "1" + std::string(38, '0')},
      {"1.5e300", "15" + std::string(299, '0')},
      {"9007199254740992e0", "9007199254740992"},  // 2^53
      {"9007199254740994e0", "9007199254740994"},  // 2^53 + 2
      {"1e21", "1" + std::string(21, '0')},
      {"1e22", "1" + std::string(22, '0')},
      {"1e23", "1" + std::string(23, '0')},
      {"1.7976931348623157e308", "17976931348623157" + std::string(292, '0')},
      {"5e-324", "0." + std::string(323, '0') + "5"},
      {"0.1", "0.1"},
      {"1e-7", "0.0000001"},
      {"-0.0", "-0"},
      {"2.0", "2"},
      {"123456.789e3", "123456789"},
      {"1.25e-3", "0.00125"},
  };
  for (const auto& c : cases) EXPECT_EQ(converted_float(c.json), c.kelv) << c.json;
}

// The digits of a positional text with its sign, point and the zeros that only place
// them taken away, as they compare with the digits of a scientific form.
std::string significant_digits(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits += c;
  }
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return digits;
}

bool is_positional(std::string_view text) {
  if (text.starts_with('-')) text.remove_prefix(1);
  std::size_t point = text.find('.');
  std::string_view whole = text.substr(0, point);
  if (whole.empty() || (whole.size() > 1 && whole[0] == '0')) return false;
  if (point != std::string_view::npos && (point + 1 == text.size() || text.back() == '0')) return false;
  return text.find_first_not_of("0123456789.") == std::string_view::npos;
}

// Any finite double, given in exponent form so that it reads as a float, comes out in
// positional form, reads back as itself, and has the digits of the shortest form.
TEST(FromJsonFloats, AnyDoubleReadsBackWithTheShortestDigits) {
  std::mt19937_64 random(12345);
  std::vector<double> values = {123456789012345.6, 999999999999999.0, 1e15, 1e15 + 1, 0.3, 4.35, 1.005,
                                9007199254740993.0, 2.2250738585072014e-308, 4.9406564584124654e-324};
  for (int i = 0; i < 3000; ++i) {
    // Short decimals, as exports hold them, and arbitrary bit patterns.
    auto digits = static_cast<double>(random() % 100000000);
    values.push_back(digits / static_cast<double>(std::uint64_t{1} << (random() % 20)));
    values.push_back(-digits / 1000.0);
    std::uint64_t bits = random();
    double any;
    std::memcpy(&any, &bits, sizeof any);
    if (std::isfinite(any)) values.push_back(any);
  }
  for (double value : values) {
    char scientific[64];
    auto end = std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific).ptr;
    std::string_view json(scientific, static_cast<std::size_t>(end - scientific));
    std::string kelv = converted_float(json);
    ASSERT_TRUE(is_positional(kelv)) << json << " gave " << kelv;
    double back = 0;
    std::from_chars(kelv.data(), kelv.data() + kelv.size(), back);
    ASSERT_EQ(back, value) << json << " gave " << kelv;
    ASSERT_EQ(std::signbit(back), std::signbit(value)) << json;
    ASSERT_EQ(significant_digits(kelv), significant_digits(json.substr(0, json.find('e')))) << json;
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
