// The JSON reader: what each text reads as (shown by writing it back compactly), the error
// each bad text gives, texts that are huge or deeply nested, and mutated texts.
#include "json/json_reader.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <memory_resource>
#include <random>
#include <string>
#include <vector>

#include "json/json_writer.h"
#include "notation/conversions.h"

namespace kelv {
namespace {

// Trees are compared through this compact text, so member order and number spelling count as well
// as the values. The text is copied into a string of its own because the buffer ends with the
// call.
std::string rewrite(const JsonValue& value) {
  OutputBuffer out;
  write_json(value, out);
  return std::string(out.view());
}

// The text followed by enough blanks to count as long.
std::string long_text(std::string_view text) {
  std::string padded(text);
  // Blanks after a complete value are plain JSON whitespace, so padding changes neither the tree
  // nor its kind. Where a text breaks off inside a string, as in one ending with "b, the blanks
  // join the string, which still lacks its closing quote, so the error stays UnexpectedEndOfInput.
  padded.append(100000, ' ');
  return padded;
}

// One text, the kind of its outermost value, and the compact form the whole tree must write out
// as. The text is a std::string so that a case can hold a padded long text.
struct ReadCase {
  std::string text;
  JsonKind kind;
  std::string written;
};

// Each text is read twice, once from constant bytes and once in place over a copy, and both trees
// must write out the same.
TEST(JsonReader, ReadsValuesOfEveryKind) {
  // The number cases mark where the kind changes. A whole number that fits 64 signed bits is an
  // integer; one step past either end, such as 9223372036854775808, keeps its digits as a
  // number_string. Minus zero is floating because an integer has no signed zero. 1e400 is past the
  // largest double (about 1.8e308), so it stays text, while 0e-400 really is zero and can be read
  // as one.
  const ReadCase cases[] = {
      {"null", JsonKind::null, "null"},
      {" \t\r\ntrue\n", JsonKind::boolean, "true"},
      {"false", JsonKind::boolean, "false"},
      {"0", JsonKind::integer, "0"},
      {"-12", JsonKind::integer, "-12"},
      {"9223372036854775807", JsonKind::integer, "9223372036854775807"},
      {"-9223372036854775808", JsonKind::integer, "-9223372036854775808"},
      {"9223372036854775808", JsonKind::number_string, "9223372036854775808"},
      {"-9223372036854775809", JsonKind::number_string, "-9223372036854775809"},
      {"123456789012345678901234567890", JsonKind::number_string, "123456789012345678901234567890"},
      {"-0", JsonKind::floating, "-0.0"},
      {"1.0", JsonKind::floating, "1.0"},
      {"0.1", JsonKind::floating, "0.1"},
      {"1E2", JsonKind::floating, "100.0"},
      {"-2.5e-3", JsonKind::floating, "-0.0025"},
      {"1e400", JsonKind::number_string, "1e400"},
      {"-1e400", JsonKind::number_string, "-1e400"},
      // Reading this as 0 would lose it; kept as text.
      {"1e-400", JsonKind::number_string, "1e-400"},
      {"0e-400", JsonKind::floating, "0.0"},
      {R"("")", JsonKind::string, R"("")"},
      {R"("a\"\\\/\b\f\n\r\t")", JsonKind::string, R"("a\"\\/\b\f\n\r\t")"},
      {R"("\u00e9\u20AC\ud83d\ude00")", JsonKind::string, "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {R"("\u0000\u001F")", JsonKind::string, R"("\u0000\u001f")"},
      {"\"caf\xC3\xA9 \xF4\x8F\xBF\xBF\"", JsonKind::string, "\"caf\xC3\xA9 \xF4\x8F\xBF\xBF\""},
      {"[]", JsonKind::array, "[]"},
      {"[ 1 , [ ] , { } , \"x\" ]", JsonKind::array, R"([1,[],{},"x"])"},
      {R"({"b" : 1, "a" : {"c": [null]}})", JsonKind::object, R"({"b":1,"a":{"c":[null]}})"},
      // Same spelling in different objects is no duplicate.
      {R"({"a":{"a":1},"b":{"a":2}})", JsonKind::object, R"({"a":{"a":1},"b":{"a":2}})"},
      // Long texts predict each object's keys from the last one at its level; a key read
      // from escapes is the same key only when written the same way.
      {long_text(R"([{"a\\b":1,"c":2},{"a\b":3,"c":4},{"a\\b":5,"c":6}])"), JsonKind::array,
       R"([{"a\\b":1,"c":2},{"a\b":3,"c":4},{"a\\b":5,"c":6}])"},
      {long_text(R"([{"\u0041\n":1,"B":2},{"A\n":3,"B":4},{"A":5,"B":6}])"), JsonKind::array,
       R"([{"A\n":1,"B":2},{"A\n":3,"B":4},{"A":5,"B":6}])"},
      {long_text(R"([{"\u0041":1},{"A":2},{"A":3}])"), JsonKind::array, R"([{"A":1},{"A":2},{"A":3}])"},
  };
  // One arena serves all the cases. It gives nothing back until it is destroyed, so each tree
  // stays valid while it is checked.
  std::pmr::monotonic_buffer_resource arena;
  for (const auto& c : cases) {
    auto value = read_json(c.text, &arena);
    ASSERT_TRUE(value.ok()) << c.text << ": " << error_name(value.error());
    EXPECT_EQ(value->kind(), c.kind) << c.text;
    EXPECT_EQ(rewrite(*value), c.written) << c.text;
    // Reading in place decodes escapes over the bytes it is given, so it gets a copy. The case
    // keeps its text for the failure messages, and the first tree may still point into it.
    std::string writable = c.text;
    auto in_place = read_json_in_place(writable, &arena);
    ASSERT_TRUE(in_place.ok()) << c.text;
    EXPECT_EQ(rewrite(*in_place), c.written) << c.text;
  }
}

// A text and the one error it must give. std::string can also hold a zero byte in the middle of a
// text, which a plain C string would take as its end.
struct ErrorCase {
  std::string text;
  Error error;
};

// The first problem met from the left decides the error. A text that stops where more was needed
// gives UnexpectedEndOfInput, and a byte that cannot stand where it does gives SyntaxError: "1."
// merely ends too soon, but "1.e5" has an e where a digit must be. The array test further down
// reuses the entries that begin with a bracket, so a case added here is checked there too.
const ErrorCase kErrorCases[] = {
    {"", Error::UnexpectedEndOfInput},
    {" \n\t ", Error::UnexpectedEndOfInput},
    {"[", Error::UnexpectedEndOfInput},
    {"[1,", Error::UnexpectedEndOfInput},
    {"[1 ", Error::UnexpectedEndOfInput},
    {"{", Error::UnexpectedEndOfInput},
    {R"({"a")", Error::UnexpectedEndOfInput},
    {R"({"a":)", Error::UnexpectedEndOfInput},
    {R"({"a":1,)", Error::UnexpectedEndOfInput},
    {R"("abc)", Error::UnexpectedEndOfInput},
    {R"("ab\)", Error::UnexpectedEndOfInput},
    {R"("\u12)", Error::UnexpectedEndOfInput},
    {R"("\ud800)", Error::UnexpectedEndOfInput},
    {R"("\ud800\)", Error::UnexpectedEndOfInput},
    {R"("\ud800\udc)", Error::UnexpectedEndOfInput},
    {"\"\xC3", Error::UnexpectedEndOfInput},
    {"\"\xF0\x9F\x98", Error::UnexpectedEndOfInput},
    {"tru", Error::UnexpectedEndOfInput},
    {"[nul", Error::UnexpectedEndOfInput},
    {"-", Error::UnexpectedEndOfInput},
    {"1.", Error::UnexpectedEndOfInput},
    {"1e", Error::UnexpectedEndOfInput},
    {"[1e+", Error::UnexpectedEndOfInput},
    {"x", Error::SyntaxError},
    {"[1,]", Error::SyntaxError},
    {"[1 2]", Error::SyntaxError},
    {"[1]]", Error::SyntaxError},
    {"1 2", Error::SyntaxError},
    {R"({"a" 1})", Error::SyntaxError},
    {"{a:1}", Error::SyntaxError},
    {R"({"a":1,})", Error::SyntaxError},
    {R"({"a":1])", Error::SyntaxError},
    {"[1}", Error::SyntaxError},
    {"01", Error::SyntaxError},
    {"+1", Error::SyntaxError},
    {".5", Error::SyntaxError},
    {"1.e5", Error::SyntaxError},
    {"1e+x", Error::SyntaxError},
    {"-a", Error::SyntaxError},
    {"[-]", Error::SyntaxError},
    {"NaN", Error::SyntaxError},
    {"Infinity", Error::SyntaxError},
    {"truex", Error::SyntaxError},
    {"nulL", Error::SyntaxError},
    {"'a'", Error::SyntaxError},
    {"\xEF\xBB\xBF[]", Error::SyntaxError},  // a byte order mark is not JSON
    {R"("\x")", Error::SyntaxError},
    {R"("\U0041")", Error::SyntaxError},
    {R"("\u12G4")", Error::SyntaxError},
    {"\"a\tb\"", Error::SyntaxError},
    {std::string("\"a\0b\"", 5), Error::SyntaxError},
    {"\"\xFF\"", Error::SyntaxError},
    {"\"\xC0\xAF\"", Error::SyntaxError},          // overlong "/"
    {"\"\xE0\x80\xAF\"", Error::SyntaxError},      // overlong "/"
    {"\"\xED\xA0\x80\"", Error::SyntaxError},      // a UTF-16 surrogate encoded in UTF-8
    {"\"\xF4\x90\x80\x80\"", Error::SyntaxError},  // past U+10FFFF
    {"\"\xC3x\"", Error::SyntaxError},
    {"\"\x80\"", Error::SyntaxError},
    {R"("\udc00")", Error::SyntaxError},  // lone low surrogate
    {R"("\ud800")", Error::SyntaxError},  // lone high surrogate
    {R"("\ud800x")", Error::SyntaxError},
    {R"("\ud800\n")", Error::SyntaxError},
    {R"("\ud800\u0041")", Error::SyntaxError},
    {R"("\ud800\ud800")", Error::SyntaxError},
    {R"({"a":1,"a":2})", Error::DuplicateField},
    {R"({"a":1,"\u0061":2})", Error::DuplicateField},
    // The duplicate is met before the end of the text.
    {R"({"a":1,"a")", Error::DuplicateField},
    {R"([{"x":{"k":1,"k":[]}}])", Error::DuplicateField},
    // In long texts keys are predicted from the previous object at the same level; a
    // repeat is still found.
    {long_text(R"([{"a":1,"b":2},{"a":1,"b":2,"a":3}])"), Error::DuplicateField},
    {long_text(R"([{"a":1,"b":2},{"a":1,"a":2}])"), Error::DuplicateField},
    {long_text(R"([{"a":1,"b":2},{"b":1,"a":2,"b":3}])"), Error::DuplicateField},
    {long_text(R"([{"a":1,"b":2},{"a":1,"b":2)"), Error::UnexpectedEndOfInput},
    {long_text(R"([{"a":1,"b":2},{"a":1,"b"2}])"), Error::SyntaxError},
    {long_text(R"([{"a":1,"b":2},{"a":1,"b)"), Error::UnexpectedEndOfInput},
    // A key decoded from escapes (in place, over the text) predicts nothing: its bytes
    // between quotes are no JSON string, or another one.
    {long_text(R"([{"x\"y":1},{"x"y":2}])"), Error::SyntaxError},
    {long_text(R"([{"a\nb":1},{"a)" "\n" R"(b":2}])"), Error::SyntaxError},
    {long_text(R"([{"k":1,"x\"y":1},{"k":1,"x"y":2}])"), Error::SyntaxError},
};

// Both ways of reading must give the same error for the same text, although the one in place may
// already have overwritten some of its bytes when it fails.
TEST(JsonReader, RejectsBadTextsWithTheirErrorNames) {
  for (const auto& c : kErrorCases) {
    std::pmr::monotonic_buffer_resource arena;
    auto value = read_json(c.text, &arena);
    ASSERT_FALSE(value.ok()) << c.text;
    EXPECT_EQ(error_name(value.error()), error_name(c.error)) << c.text;
    std::string writable = c.text;
    auto in_place = read_json_in_place(writable, &arena);
    ASSERT_FALSE(in_place.ok()) << c.text;
    EXPECT_EQ(error_name(in_place.error()), error_name(c.error)) << c.text;
  }
}

// Replaced, each surrogate escape without its partner reads as U+FFFD and the text goes on;
// pairs read as ever, and a text that ends early still fails as it would have.
TEST(JsonReader, ReplacesLoneSurrogatesWhenAsked) {
  // U+FFFD, the replacement character, as its three UTF-8 bytes.
  const std::string replacement = "\xEF\xBF\xBD";
  struct Case {
    const char* text;
    std::string written;
  };
  // The case with four escapes shows how pairing restarts. The high half d800 is followed by
  // another high half, so it is replaced alone; d83d is then looked at afresh and pairs with de00
  // to give U+1F600 (10000 + 3D * 400 + 200, in hex); the final dc00 has no high half before it
  // and is replaced as well.
  const Case cases[] = {
      {R"("\ud800")", "\"" + replacement + "\""},
      {R"("\udc00")", "\"" + replacement + "\""},
      {R"("a\ud800b\udfffc")", "\"a" + replacement + "b" + replacement + "c\""},
      {R"("\ud800\n")", "\"" + replacement + "\\n\""},
      {R"("\ud800\u0041")", "\"" + replacement + "A\""},
      {R"("\ud800\ud83d\ude00\udc00")", "\"" + replacement + "\xF0\x9F\x98\x80" + replacement + "\""},
      {R"({"\udbff":["\ud83d"]})", "{\"" + replacement + "\":[\"" + replacement + "\"]}"},
  };
  for (const Case& c : cases) {
    std::pmr::monotonic_buffer_resource arena;
    auto value = read_json(c.text, &arena, LoneSurrogates::replace);
    ASSERT_TRUE(value.ok()) << c.text;
    EXPECT_EQ(rewrite(*value), c.written) << c.text;
    // The same text without the option must still fail, so replacing stays a choice of the caller
    // and does not leak into the default.
    EXPECT_FALSE(read_json(c.text, &arena).ok()) << c.text;
  }
  // Replacing forgives unpaired halves and nothing else: a bad escape right after a lone half, a
  // text that ends there, or a trailing comma later on is still an error.
  const ErrorCase errors[] = {
      {R"("\ud800)", Error::UnexpectedEndOfInput},
      {R"("\ud800\)", Error::UnexpectedEndOfInput},
      {R"("\ud800\udc)", Error::UnexpectedEndOfInput},
      {R"("\ud800\uzz00")", Error::SyntaxError},
      {R"("\ud800\x")", Error::SyntaxError},
      {R"(["\ud800",])", Error::SyntaxError},
  };
  for (const ErrorCase& c : errors) {
    std::pmr::monotonic_buffer_resource arena;
    auto value = read_json(c.text, &arena, LoneSurrogates::replace);
    ASSERT_FALSE(value.ok()) << c.text;
    EXPECT_EQ(error_name(value.error()), error_name(c.error)) << c.text;
  }
}

// Builds an object of count numbered keys and one closing member, which repeats the key numbered
// repeated, or is named "last" if that is negative. With (2, 1) it gives
// {"key0":0,"key1":1,"key1":0}, and with (2, -1) it ends in "last":0. To make a duplicate,
// repeated must lie from 0 to count - 1.
std::string object_with_keys(int count, int repeated) {
  std::string text = "{";
  // The comma after every numbered member is correct because the closing member always follows.
  for (int i = 0; i < count; ++i) text += "\"key" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += repeated >= 0 ? "\"key" + std::to_string(repeated) + "\":0}" : "\"last\":0}";
  return text;
}

// With 100000 keys, comparing each one with all those before it would take about five billion
// comparisons, so this also shows up a lookup that grows too slow.
TEST(JsonReader, FindsDuplicatesInLargeObjects) {
  std::pmr::monotonic_buffer_resource arena;
  EXPECT_TRUE(read_json(object_with_keys(100000, -1), &arena).ok());
  // The repeated key is the first, the last, or one of three neighbours near the start. The repeat
  // itself is the closing member each time, so it is met after all the other keys have been read.
  for (int repeated : {0, 15, 16, 17, 99999}) {
    auto value = read_json(object_with_keys(100000, repeated), &arena);
    ASSERT_FALSE(value.ok()) << repeated;
    EXPECT_EQ(value.error(), Error::DuplicateField) << repeated;
  }
  // The same keys again in the next element, then a repeat past the predicted ones.
  auto pair = [](const std::string& first, const std::string& second) {
    std::string text = "[";
    // The append calls return a reference to the local text, but long_text copies it into a new
    // string, so what the lambda returns does not refer to anything that has ended.
    return long_text(text.append(first).append(",").append(second).append("]"));
  };
  std::string plain = object_with_keys(40, -1);
  // Inserted just after the opening brace, key3 now comes before key0. The second object thus
  // departs from the key order of the first at once, and the repeat is met at its fifth member.
  std::string early_repeat = object_with_keys(40, -1).insert(1, "\"key3\":0,");
  EXPECT_EQ(read_json(pair(plain, early_repeat), &arena).error(), Error::DuplicateField);
  // Here the first 40 keys match those of the object before, and only the closing member differs:
  // key7 stands where "last" was.
  EXPECT_EQ(read_json(pair(plain, object_with_keys(40, 7)), &arena).error(), Error::DuplicateField);
  EXPECT_TRUE(read_json(pair(plain, plain), &arena).ok());
  // Large objects nested in large objects keep separate key sets.
  std::string nested = "{";
  // Each of the 40 inner objects has the same 41 keys. They are duplicates only if the keys of one
  // object are wrongly carried over into the next.
  for (int i = 0; i < 40; ++i) nested += "\"o" + std::to_string(i) + "\":" + object_with_keys(40, -1) + ",";
  nested += "\"o0x\":1}";
  EXPECT_TRUE(read_json(nested, &arena).ok());
  // The closing piece "o0x":1} is 8 characters long, and so is its replacement. The outer object
  // now repeats o39, which must be noticed even though large inner objects were read in between.
  nested.replace(nested.size() - 8, 8, "\"o39\":1}");
  EXPECT_EQ(read_json(nested, &arena).error(), Error::DuplicateField);
}

// A string without escapes is a view of the caller's text, not a copy, so the text must outlive
// the tree and stay unchanged.
TEST(JsonReader, StringsWithoutEscapesPointIntoTheText) {
  std::string text = R"(["plain", "esc\n"])";
  std::pmr::monotonic_buffer_resource arena;
  auto value = read_json(text, &arena);
  ASSERT_TRUE(value.ok());
  auto items = value->items();
  // Offset 2 skips the bracket and the opening quote. The addresses are compared, since equal
  // characters alone would not show that nothing was copied.
  EXPECT_EQ(items[0].as_string().data(), text.data() + 2);
  EXPECT_EQ(items[1].as_string(), "esc\n");
}

// Decoded over their own bytes, escaped strings and keys point into the text too, and each
// keeps its neighbours intact.
TEST(JsonReader, InPlaceStringsAllPointIntoTheText) {
  std::string text = long_text(R"([{"k\u0041":"a\nb\ud83d\ude00","n":"\"q\""},{"k\u0041":"plain","n":"\/"}])");
  std::pmr::monotonic_buffer_resource arena;
  // From here on the text holds decoded bytes, so it is no longer the original JSON. It must not
  // be changed or destroyed while the tree is in use.
  auto value = read_json_in_place(text, &arena);
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(rewrite(*value), "[{\"kA\":\"a\\nb\xF0\x9F\x98\x80\",\"n\":\"\\\"q\\\"\"},{\"kA\":\"plain\",\"n\":\"/\"}]");
  for (const JsonValue& item : value->items()) {
    for (const JsonMember& member : item.members()) {
      for (std::string_view part : {member.key, member.value.as_string()}) {
        EXPECT_GE(part.data(), text.data());
        EXPECT_LE(part.data() + part.size(), text.data() + text.size());
      }
    }
  }
}

// A reader or writer that called itself once per level would be likely to run out of stack at this
// depth. Both are tested, since each tree is also written out again.
TEST(JsonReader, ReadsAMillionLevelsOfNesting) {
  constexpr std::size_t kDepth = 1000000;
  std::pmr::monotonic_buffer_resource arena;
  std::string arrays = std::string(kDepth, '[') + std::string(kDepth, ']');
  auto value = read_json(arrays, &arena);
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(rewrite(*value), arrays);

  std::string objects;
  for (std::size_t i = 0; i < kDepth; ++i) objects += "{\"a\":";
  objects += '1';
  objects.append(kDepth, '}');
  value = read_json(objects, &arena);
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(rewrite(*value), objects);

  // A million open levels must also be given up cleanly, both when the text simply ends and when
  // the wrong bracket closes the innermost array.
  EXPECT_EQ(read_json(std::string(kDepth, '['), &arena).error(), Error::UnexpectedEndOfInput);
  EXPECT_EQ(read_json(std::string(kDepth, '[') + "}", &arena).error(), Error::SyntaxError);
}

TEST(JsonReader, ReadsHugeStringsAndNumbers) {
  std::pmr::monotonic_buffer_resource arena;
  std::string digits(5000, '7');
  auto value = read_json(digits, &arena);
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(value->kind(), JsonKind::number_string);
  EXPECT_EQ(value->as_string(), digits);
  // The whole part alone is far past a double, but the exponent brings the value back to about
  // 7.8e99. The kind must therefore follow from the complete number and not from its digit count.
  // The text is a temporary, so after this statement only things that do not depend on it, such as
  // the kind, may be asked.
  value = read_json(digits + ".5e-4900", &arena);
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(value->kind(), JsonKind::floating);

  std::string escapes;
  for (int i = 0; i < 200000; ++i) escapes += "\\u00e9\\n";
  // This text is a temporary too, yet the string may be used below: it has escapes, so its decoded
  // bytes are kept in the arena and not in the text.
  value = read_json("\"" + escapes + "\"", &arena);
  ASSERT_TRUE(value.ok());
  // Each round decodes to 3 bytes, two for the accented letter and one for the line break: 200000
  // * 3 = 600000.
  EXPECT_EQ(value->as_string().size(), 600000u);
  EXPECT_EQ(value->as_string().substr(0, 6), "\xC3\xA9\n\xC3\xA9\n");
}

// Short decimals take a quicker path than the general conversion; both must agree bit for bit.
TEST(JsonReader, ReadsDecimalsExactly) {
  std::mt19937_64 random(7);
  std::pmr::monotonic_buffer_resource arena;
  for (int i = 0; i < 100000; ++i) {
    // Keeps 1 to 18 leading digits of a random number, so the lengths are spread out.
    std::string digits = std::to_string(random() % 10000000000000000000ULL).substr(0, 1 + random() % 18);
    // The number of digits before the point, from 1 to all of them, as JSON needs at least one
    // there.
    std::size_t point = 1 + random() % digits.size();
    std::string text = random() % 2 ? "-" : "";
    // The added 1 guarantees a digit after the point even when all the others stand before it. The
    // digits 4207 give 4.2071 with the point at 1, and 4207.1 with the point at 4.
    text.append(digits, 0, point).append(".").append(digits, point).append("1");
    if (text.starts_with("0") && text.size() > 1 && text[1] != '.') continue;
    if (text.starts_with("-0") && text.size() > 2 && text[2] != '.') continue;
    double expected;
    std::from_chars(text.data(), text.data() + text.size(), expected);
    auto value = read_json(text, &arena);
    ASSERT_TRUE(value.ok()) << text;
    ASSERT_EQ(value->kind(), JsonKind::floating) << text;
    double read = value->as_float();
    // Comparing bytes is stricter than ==, which would accept 0.0 for -0.0.
    ASSERT_EQ(std::memcmp(&read, &expected, sizeof read), 0) << text;
  }
}

// This resource throws std::bad_alloc on every request, so the reader has to turn the exception
// into an error result. An array with elements and a string with escapes both need memory: one for
// its items, the other for its decoded bytes.
TEST(JsonReader, AllocationFailureIsOutOfMemory) {
  auto value = read_json("[1]", std::pmr::null_memory_resource());
  ASSERT_FALSE(value.ok());
  EXPECT_EQ(value.error(), Error::OutOfMemory);
  value = read_json(R"("a\nb")", std::pmr::null_memory_resource());
  EXPECT_EQ(value.error(), Error::OutOfMemory);
  // Scalars and empty containers need no arena memory.
  EXPECT_TRUE(read_json(R"([])", std::pmr::null_memory_resource()).ok());
}

// Reading element by element gives the same elements, and the same errors, as a whole read.
TEST(JsonReader, ReadsArrayElementsOneAtATime) {
  std::pmr::monotonic_buffer_resource arena;
  JsonReader reader(R"( [1, [2, {"a":3}] ,"s"] )");
  ASSERT_TRUE(reader.begins_array());
  std::vector<std::string> elements;
  // The same variable receives each element in turn, so the loop writes it out before asking for
  // the next.
  JsonValue element;
  for (;;) {
    auto more = reader.next_element(element, &arena);
    ASSERT_TRUE(more.ok());
    // False means that the array has closed and that nothing but blanks follows it. "[] x" and
    // "[1]]" below must fail here just as they do in a whole read.
    if (!*more) break;
    elements.push_back(rewrite(element));
  }
  EXPECT_EQ(elements, (std::vector<std::string>{"1", R"([2,{"a":3}])", R"("s")"}));

  std::vector<std::string> texts = {"[]", "[] x", "[1,", "[1", "[1 2]", "[1,]", "[1]]", "[{\"a\":1,\"a\":2}]"};
  for (const auto& c : kErrorCases) {
    if (c.text.starts_with("[")) texts.push_back(c.text);
  }
  for (const auto& text : texts) {
    JsonReader streamed(text);
    ASSERT_TRUE(streamed.begins_array()) << text;
    // Starting from true makes the loop run at least once. It ends on the first error or at the
    // end of the array, and more then holds the outcome to compare. A caller may thus have
    // received elements before learning that the text is bad.
    Result<bool> more = true;
    while (more.ok() && *more) more = streamed.next_element(element, &arena);
    auto whole = read_json(text, &arena);
    ASSERT_EQ(more.ok(), whole.ok()) << text;
    if (!whole.ok()) {
      EXPECT_EQ(error_name(more.error()), error_name(whole.error())) << text;
    }
  }
}

TEST(JsonValue, BuildsAndLooksUpObjectsAndArrays) {
  std::pmr::monotonic_buffer_resource arena;
  JsonObjectBuilder object(&arena);
  object.put("id", JsonValue::integer(1));
  object.put("name", JsonValue::copy_string("x\"y", &arena));
  object.put("id", JsonValue::integer(2));  // replaced in place, keeps its position
  JsonArrayBuilder array(&arena);
  array.append(JsonValue());
  array.append(JsonValue::boolean(true));
  object.put("list", array.finish());
  JsonValue value = object.finish();
  EXPECT_EQ(rewrite(value), R"({"id":2,"name":"x\"y","list":[null,true]})");
  ASSERT_NE(value.get("name"), nullptr);
  EXPECT_EQ(value.get("name")->as_string(), "x\"y");
  // Keys are matched by exact case. A missing key gives a null pointer, and so does a lookup in a
  // value that is no object, as the next line shows.
  EXPECT_EQ(value.get("Name"), nullptr);
  EXPECT_EQ(JsonValue::integer(3).get("id"), nullptr);
  // Pins the size of a value, so a new field that makes every node of a tree larger is noticed
  // here.
  EXPECT_EQ(sizeof(JsonValue), 16u);
}

// Over many mutated texts, short and long: reading fails only with an error name, the
// conversion from JSON (which streams top-level arrays) and the reading in place give the
// same result as a whole read, and a tree that was read writes out as text that reads back
// to the same text.
TEST(JsonProperties, MutatedTextsReadConsistently) {
  const std::string seeds[] = {
      R"([{"a":1,"b":[1,2,{"c":null}],"d":"x\u00e9\ud83d\ude00"},{"a":2.5e3,"b":[],"d":"y"},7,null])",
      R"({"k":{"k":{"k":[true,false,-0,1.0,1e400,"a\nb"]}},"z":[[[]]],"\u00e9":"\t"})",
      "[1,2,3]",
      R"("s")",
      "-12.5e-3",
      R"([{"x\"y":1,"a\\b":[{"\u0041":0}]},{"x\"y":2,"a\\b":[{"A":1}]},{"x\"y":3,"a\\b":[]}])",
  };
  // Mostly bytes that mean something in JSON, so that many edits stay close to valid. The last six
  // are pieces of UTF-8: the two bytes of an accented letter, the three of an encoded surrogate,
  // and FF, which occurs in no UTF-8 text.
  const std::string alphabet = "{}[]\",:\\u0123456789abcdefnrtl-+.eE \t\n\xC3\xA9\xED\xA0\x80\xFF";
  // A fixed seed, with plain remainders in place of library distributions, gives the same texts on
  // every run, so a failure can be repeated. One more or one fewer draw anywhere changes all the
  // texts after it.
  std::mt19937_64 random(1);
  for (int iteration = 0; iteration < 20000; ++iteration) {
    std::string text = seeds[random() % std::size(seeds)];
    for (int edits = 1 + static_cast<int>(random() % 4); edits > 0; --edits) {
      // The position may be one past the last byte. An insertion there appends, while removing or
      // overwriting has no byte to act on and is skipped. The + 1 also avoids a remainder by zero
      // once edits have emptied a short text.
      std::size_t at = random() % (text.size() + 1);
      char byte = alphabet[random() % alphabet.size()];
      switch (random() % 3) {
        case 0: text.insert(at, 1, byte); break;
        case 1: if (at < text.size()) text.erase(at, 1); break;
        default: if (at < text.size()) text[at] = byte; break;
      }
    }
    if (random() % 2 == 0) text.append(70000, ' ');  // long texts predict keys
    // A new arena for each round frees the trees of the round before, which would otherwise pile
    // up over 20000 rounds.
    std::pmr::monotonic_buffer_resource arena;
    auto value = read_json(text, &arena);
    auto kelv = from_json(text, &arena);
    // The reading in place gets a copy because the first tree may still point into the text and is
    // written out further down.
    std::string writable = text;
    auto in_place = read_json_in_place(writable, &arena);
    ASSERT_EQ(value.ok(), kelv.ok()) << text.substr(0, 200);
    ASSERT_EQ(value.ok(), in_place.ok()) << text.substr(0, 200);
    if (!value.ok()) {
      ASSERT_EQ(error_name(value.error()), error_name(kelv.error())) << text.substr(0, 200);
      ASSERT_EQ(error_name(value.error()), error_name(in_place.error())) << text.substr(0, 200);
      continue;
    }
    // The mutated text itself cannot be the yardstick, since writing drops blanks and respells
    // numbers, such as 1E2 as 100.0. The first writing is taken as the settled form, and a second
    // reading and writing must leave it unchanged.
    std::string once = rewrite(*value);
    ASSERT_EQ(rewrite(*in_place), once) << text.substr(0, 200);
    auto again = read_json(once, &arena);
    ASSERT_TRUE(again.ok()) << once;
    ASSERT_EQ(rewrite(*again), once);
  }
}

}  // namespace
}  // namespace kelv
