// The compact JSON writer: exact escapes, ill-formed UTF-8 replaced by U+FFFD, floats that
// read back as the same number.
#include "json/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory_resource>
#include <string>

#include "json/json_reader.h"

namespace kelv {
namespace {

// Compares the exact bytes the writer gives for strings, scalars, containers and floats. Each
// value goes through one helper, which writes it into a fresh OutputBuffer and copies the view
// into a std::string before that buffer goes away. Finite floats also make the trip back through
// read_json, so their text must parse and keep both kind and bits. The number grammar is checked
// apart from the writer, by calling is_json_number on plain text.
std::string written(const JsonValue& value) {
  OutputBuffer out;
  write_json(value, out);
  return std::string(out.view());
}

#define FFFD "\xEF\xBF\xBD"

// The text is a std::string rather than a C string so that a case can hold a NUL: the one starting
// with \0 passes its length, 4, and would otherwise be empty.
struct StringCase {
  std::string text;
  std::string json;
};

TEST(JsonWriter, EscapesStringsExactly) {
  // How many U+FFFD come out depends on where a sequence stops being possible. E2 82 could still
  // become a character, so the pair gives one; C0 can start nothing, so C0 AF gives two; A0 may
  // not follow ED, so ED A0 80 gives three.
  const StringCase cases[] = {
      {"", R"("")"},
      {"plain / text \x7F", "\"plain / text \x7F\""},
      {"q\"b\\", R"("q\"b\\")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\0\x01\x1F\x0B", 4), R"("\u0000\u0001\u001f\u000b")"},
      {"tab\tand\x1F", R"("tab\tand\u001f")"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      // Each ill-formed sequence (its maximal subpart) becomes one U+FFFD.
      {"a\xFF" "b", "\"a" FFFD "b\""},
      {"\xC3", "\"" FFFD "\""},                        // first byte of a two-byte é
      {"{\xC3}", "\"{" FFFD "}\""},
      {"\xE2\x82", "\"" FFFD "\""},                    // truncated three-byte sequence
      {"\xE2\x82x\xE2\x82\xAC", "\"" FFFD "x\xE2\x82\xAC\""},
      {"\xC0\xAF", "\"" FFFD FFFD "\""},               // overlong
      {"\xED\xA0\x80", "\"" FFFD FFFD FFFD "\""},      // encoded surrogate
      {"\xF0\x80\x80", "\"" FFFD FFFD FFFD "\""},
      {"\xF4\x90\x80\x80", "\"" FFFD FFFD FFFD FFFD "\""},
      {"\xF0\x9F\x98\n", "\"" FFFD "\\n\""},
      {"\x80\x80", "\"" FFFD FFFD "\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(written(JsonValue::string(c.text)), c.json) << c.text;
  }
}

TEST(JsonWriter, WritesScalarsAndContainers) {
  std::pmr::monotonic_buffer_resource arena;
  const JsonValue items[] = {JsonValue(), JsonValue::boolean(false), JsonValue::integer(-42),
                             JsonValue::number_string("1e400"), JsonValue::array({}), JsonValue::object({})};
  // Keys are escaped like other strings, an empty key is kept, and members stay in the order
  // given. The number string 1e400 comes out unquoted and unchanged although no double can hold
  // it.
  const JsonMember members[] = {{"a\nb", JsonValue::array(items)}, {"", JsonValue::floating(0.5)}};
  EXPECT_EQ(written(JsonValue::object(members)), R"({"a\nb":[null,false,-42,1e400,[],{}],"":0.5})");
}

TEST(JsonWriter, WritesFloatsThatReadBackTheSame) {
  const double values[] = {0.5, 2.0, 0.1, 1e21, 1e-7, -0.0, 5e-324, 1.7976931348623157e308, 123456789.125, -3.0};
  const char* texts[] = {"0.5", "2.0", "0.1", "1e+21", "1e-07", "-0.0", "5e-324", "1.7976931348623157e+308",
                         "123456789.125", "-3.0"};
  std::pmr::monotonic_buffer_resource arena;
  for (std::size_t i = 0; i < std::size(values); ++i) {
    std::string text = written(JsonValue::floating(values[i]));
    EXPECT_EQ(text, texts[i]);
    auto back = read_json(text, &arena);
    ASSERT_TRUE(back.ok()) << text;
    // Whole values keep a fraction, 2.0 and not 2, so that the reader gives back a float instead
    // of an integer.
    ASSERT_EQ(back->kind(), JsonKind::floating) << text;
    double read_back = back->as_float();
    EXPECT_EQ(std::memcmp(&values[i], &read_back, sizeof(double)), 0) << text;  // -0.0 included
  }
  // JSON has no form for infinity or NaN, so null stands in and these values do not read back.
  EXPECT_EQ(written(JsonValue::floating(std::numeric_limits<double>::infinity())), "null");
  EXPECT_EQ(written(JsonValue::floating(std::nan(""))), "null");
}

TEST(JsonWriter, TellsJsonNumbers) {
  // The form alone counts, not the range: the last number is too large for 64 bits.
  for (const char* number : {"0", "-0", "7", "-12", "0.5", "-0.5e-3", "1E+3", "10e0", "123456789012345678901234"}) {
    EXPECT_TRUE(is_json_number(number)) << number;
  }
  for (const char* text : {"", "-", "007", "-01", "00", "+1", ".5", "1.", "1e", "1e+", "1.e5", "0x1", "1 ", " 1", "1.5.5"}) {
    EXPECT_FALSE(is_json_number(text)) << text;
  }
}

}  // namespace
}  // namespace kelv
