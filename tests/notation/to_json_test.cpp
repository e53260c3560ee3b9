// Conversion to JSON: the document forms, the pairing of schemas with tuples, values by
// their own token, refusal of faulty texts, depth and the output bound.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory_resource>
#include <string>

#include "json/json_reader.h"
#include "notation/conversions.h"
#include "support/kelv_text_generator.h"
#include "support/failing_resource.h"

namespace kelv {
namespace {

struct JsonCase {
  const char* name;
  std::string input;
  std::string output;
};

template <std::size_t N>
void check_cases(const JsonCase (&cases)[N]) {
  for (const auto& c : cases) {
    auto result = to_json(c.input, std::pmr::get_default_resource());
    ASSERT_TRUE(result.ok()) << c.name;
    EXPECT_EQ(std::string_view(*result), c.output) << c.name;
  }
}

TEST(ToJson, ConvertsEachForm) {
  const JsonCase cases[] = {
      {"empty", "", "null"},
      {"only comments", "/* a */\n", "null"},
      {"one object", "{name,age@int}:(Alice,30)", "{\"name\": \"Alice\", \"age\": 30}"},
      {"two tuples", "{name,age@int}:(Alice,30),(Bob,25)",
       "[{\"name\": \"Alice\", \"age\": 30}, {\"name\": \"Bob\", \"age\": 25}]"},
      {"object array of one", "[{name,age@int}]:(Alice,30)", "[{\"name\": \"Alice\", \"age\": 30}]"},
      {"schema without data", "{a}", "{}"},
      {"object array without data", "[{a}]:", "[]"},
      {"short and long tuples", "[{a,b}]:(1),(1,2,3)", "[{\"a\": 1, \"b\": null}, {\"a\": 1, \"b\": 2}]"},
      {"non-tuple data passed over", "{a}:[1],(2),x", "{\"a\": 2}"},
      {"object array passes over non-tuples", "[{a}]:(1),[2],x,(3)", "[{\"a\": 1}, {\"a\": 3}]"},
      {"headerless array", "[1, 2, 3]", "[1, 2, 3]"},
      {"headerless converts the first entry", "(a)(b)", "[\"a\"]"},
      {"headerless scalar", "hello world", "\"hello world\""},
      {"omitted values", "(a,,b)", "[\"a\", null, \"b\"]"},
      {"nested schema", "{a@{b,c}}:((1,2))", "{\"a\": {\"b\": 1, \"c\": 2}}"},
      {"object-array field", "{a@[{b}]}:([(1),(2)])", "{\"a\": [{\"b\": 1}, {\"b\": 2}]}"},
      {"object-array field with other elements", "{a@[{b}]}:([(1),x,[2]])",
       "{\"a\": [{\"b\": 1}, \"x\", [2]]}"},
      {"nested array types", "{a@[[{b}]]}:([(1)])", "{\"a\": [{\"b\": 1}]}"},
      {"tuple in a plain-array field", "{a@[int]}:([(1)])", "{\"a\": [{}]}"},
      {"shape not matching the type", "{a@{b}, c@[int]}:(1, (2))", "{\"a\": 1, \"c\": [2]}"},
      {"nested tuple without a type", "{a}:((1,2))", "{\"a\": [1, 2]}"},
      {"quoted key as written", "{\"a b\"@str}:(1)", "{\"a b\": 1}"},
  };
  check_cases(cases);
}

// The conversion writes each value as it reads it: what it passes over is skipped whole,
// and a second tuple turns the single object already written into an array.
TEST(ToJson, WritesAsItReads) {
  const JsonCase cases[] = {
      {"second tuple after a nested first", "{a}:((1,[2,(3)])),(x),(y)",
       "[{\"a\": [1, [2, [3]]]}, {\"a\": \"x\"}, {\"a\": \"y\"}]"},
      {"nested values past the fields", "{a}:(1, [2, (3)], (4))", "{\"a\": 1}"},
      {"nested entries after a headerless first", "(a)[(b),[c]](d)", "[\"a\"]"},
      {"nested non-tuple entries", "[{a}]:[(1),(2)],(3)", "[{\"a\": 3}]"},
      {"stray entries around the one tuple", "{a}:x,(1),[(2)]", "{\"a\": 1}"},
      {"missing fields inside and after a nested object", "{a@{b,c},d}:((1))",
       "{\"a\": {\"b\": 1, \"c\": null}, \"d\": null}"},
      {"object-array field: extra values and a nested array", "{a@[{b}]}:([(1, (2)), [(3)]], 9)",
       "{\"a\": [{\"b\": 1}, [[3]]]}"},
  };
  check_cases(cases);
}

struct MismatchCase {
  const char* name;
  std::string input;
  std::size_t dropped;
  std::size_t padded;
  std::uint32_t line;  // zero-based, of the first value dropped or padded
  std::uint32_t column;
};

// What the JSON does not hold as written is counted by the conversion itself: values past
// a tuple's fields and entries a form passes over are dropped, missing fields padded, and
// the first of either placed at the dropped value or at the closing bracket of the tuple.
TEST(ToJson, CountsDroppedAndPaddedValues) {
  const MismatchCase cases[] = {
      {"rows that match", "[{a,b}]:(1,2),\n(,4)", 0, 0, 0, 0},
      {"a value past the fields", "[{name,age@int}]:\n(Bob,25,extra)\n", 1, 0, 1, 8},
      {"a nested value past the fields counted whole", "{a}:(1, [2, (3)], (4))", 2, 0, 0, 8},
      {"missing fields at the closing bracket", "[{a,b,c}]:(1,2,3),\n  (1 /* c */ )", 0, 2, 1, 13},
      {"padding inside and after a nested object", "{a@{b,c},d}:((1))", 0, 2, 0, 15},
      {"the first of both kinds", "[{a,b}]:(1,2),\n(1),\n(1,2,3)", 1, 1, 1, 2},
      {"an object-array field's tuples", "{a@[{b}]}:([(1, (2)), ()])", 1, 1, 0, 16},
      {"data that is no tuple", "{a}:[1],(2),x", 2, 0, 0, 4},
      {"entries after a headerless first", "(a)[(b),[c]]\n(d)", 2, 0, 0, 3},
      {"commas between headerless entries are no values", "1, 2", 1, 0, 0, 3},
      {"columns count bytes", "[{a}]:\n(\xC3\xA9,\xC3\xA9)", 1, 0, 1, 4},
  };
  for (const auto& c : cases) {
    MismatchedValues mismatched;
    auto result = to_json(c.input, std::pmr::get_default_resource(), &mismatched);
    ASSERT_TRUE(result.ok()) << c.name;
    EXPECT_EQ(mismatched.dropped, c.dropped) << c.name;
    EXPECT_EQ(mismatched.padded, c.padded) << c.name;
    EXPECT_EQ(mismatched.first_line, c.line) << c.name;
    EXPECT_EQ(mismatched.first_column, c.column) << c.name;
  }
}

// Large texts whose rate of output to text changes on the way (short values first, then
// long ones), in both header forms, with a large first object that a later tuple puts into
// an array: the output buffer is sized again as it fills, and the result is exact.
TEST(ToJson, LargeTextsWithAChangingRate) {
  for (const char* header : {"[{id@int, name}]:", "{id@int, name}:"}) {
    std::string text = header;
    std::string json = "[";
    for (int i = 0; i < 60000; ++i) {
      std::string name = i == 0 ? std::string(200000, 'f') : i < 30000 ? "x" : std::string(60, 'y');
      text += (i > 0 ? ",(" : "(") + std::to_string(i) + ", " + name + ")";
      json += (i > 0 ? ", {\"id\": " : "{\"id\": ") + std::to_string(i) + ", \"name\": \"" + name + "\"}";
    }
    json += "]";
    auto result = to_json(text, std::pmr::get_default_resource());
    ASSERT_TRUE(result.ok()) << header;
    EXPECT_TRUE(std::string_view(*result) == json) << header;
  }
}

// Each value by its own token kind; type annotations play no part.
TEST(ToJson, ConvertsValuesByTheirToken) {
  const JsonCase cases[] = {
      {"types ignored", "{a@str,b@int}:(42,abc)", "{\"a\": 42, \"b\": \"abc\"}"},
      {"numbers as written", "(0, -1.5e3, 1E+3, -0.5, 0e5)", "[0, -1.5e3, 1E+3, -0.5, 0e5]"},
      {"booleans", "(true, false, True)", "[true, false, \"True\"]"},
      {"unquoted null is a string", "(null)", "[\"null\"]"},
      {"quoted strings copied", "(\"a\\tb\", \"q\\\"\")", "[\"a\\tb\", \"q\\\"\"]"},
      {"unquoted text escaped", "(a\"b\\c)", "[\"a\\\"b\\\\c\"]"},
      {"line feed escaped", "(a\\\nb)", "[\"a\\\\\\nb\"]"},
      {"other bytes copied", "(a/b \x7F \xC3\xA9)", "[\"a/b \x7F \xC3\xA9\"]"},
      {"blanks before a closer kept on numbers", "(1 , true\t)", "[1 , true\t]"},
      {"names in schema mode", "{a}:([x, int])", "{\"a\": [\"x\", \"int\"]}"},
      {"escaped blank kept", "(a\\ )", "[\"a\\\\ \"]"},
  };
  check_cases(cases);
}

#define FFFD "\xEF\xBF\xBD"

// Whatever a text without parse failures holds, the output is JSON: values that JSON would
// not read are mended, and everything JSON reads is written as before.
TEST(ToJson, WritesOnlyValidJson) {
  const JsonCase cases[] = {
      {"leading zeros make a string", "(007, -01.5, 00, 1)", R"(["007", "-01.5", "00", 1])"},
      {"blanks after a mended number dropped", "(007 ,1 )", R"(["007", 1 ])"},
      {"unquoted leading zeros", "{a}:(0012)", R"({"a": "0012"})"},
      {"unknown escape doubled", R"(("a\qb", "\/\b\f\n\r\t\"\\"))", R"(["a\\qb", "\/\b\f\n\r\t\"\\"])"},
      {"unicode escapes kept", R"(("\u00e9\ud83d\ude00\u0000"))", R"(["\u00e9\ud83d\ude00\u0000"])"},
      {"broken unicode escapes doubled", R"(("\u00g1", "\ud83d", "\ude00", "\ud83dx", "\ud83d\u0041", "\u12"))",
       R"(["\\u00g1", "\\ud83d", "\\ude00", "\\ud83dx", "\\ud83d\u0041", "\\u12"])"},
      {"backslash before a line feed or a multi-byte character", "(\"a\\\nb\\\xC3\xA9\")", "[\"a\\\\\\nb\\\\\xC3\xA9\"]"},
      {"control bytes in a quoted string", "(\"a\tb\nc\x01\x7F\")", R"(["a\tb\nc\u0001)" "\x7F\"]"},
      {"control bytes in an unquoted value", "(a\tb\x01" "c\x1F)", R"(["a\tb\u0001c\u001f"])"},
      {"ill-formed UTF-8", "(a\xFF b, \"\xC3\", c\xE2\x82)", "[\"a" FFFD " b\", \"" FFFD "\", \"c" FFFD "\"]"},
      {"keys", "{\"a\\qb\"@int, \"t\t\xFF\"}:(1, 2)", "{\"a\\\\qb\": 1, \"t\\t" FFFD "\": 2}"},
  };
  check_cases(cases);
}

// Over generated texts without parse failures, with raw bytes and odd escapes in their
// values and names, the program's own JSON reader reads every output; only a name given
// twice in a schema stays as written and is refused as a duplicate key.
TEST(ToJson, OutputIsReadByTheJsonReader) {
  const std::uint64_t kTexts = 20000;
  std::uint64_t converted = 0;
  for (std::uint64_t seed = 1; seed <= kTexts; ++seed) {
    testing::Generator generator(seed, true);
    std::string text = generator.text();
    std::pmr::monotonic_buffer_resource arena;
    auto json = to_json(text, &arena);
    if (!json.ok()) {
      ASSERT_EQ(json.error(), Error::ParseError) << seed << ": " << text;
      continue;
    }
    ++converted;
    auto read = read_json(*json, &arena);
    if (!read.ok() && read.error() == Error::DuplicateField) continue;
    ASSERT_TRUE(read.ok()) << seed << ": " << text << "\n gave " << std::string_view(*json);
  }
  EXPECT_GT(converted, kTexts / 4);
}

TEST(ToJson, RefusesTextsWithParseFailures) {
  // A failure at the very end, after much has been converted, refuses the whole text.
  std::string late = "[{a}]:";
  for (int i = 0; i < 100000; ++i) late += "(1),";
  late += "(2";
  for (std::string text : {"{a}:(1", "{a}:({b})", "{a@}", "{int}", "[{a}:(1)", "{a-b}", "(\"x", late.c_str()}) {
    auto result = to_json(text, std::pmr::get_default_resource());
    ASSERT_FALSE(result.ok()) << text.substr(0, 40);
    EXPECT_EQ(result.error(), Error::ParseError) << text.substr(0, 40);
  }
}

TEST(ToJson, DeepNesting) {
  constexpr std::size_t kDepth = 1000000;
  std::string text = std::string(kDepth, '[') + std::string(kDepth, ']');
  auto arrays = to_json(text, std::pmr::get_default_resource());
  ASSERT_TRUE(arrays.ok());
  EXPECT_EQ(std::string_view(*arrays), text);

  // An object nested as deep as its schema.
  std::string schema, data, json;
  for (std::size_t i = 0; i < 10000; ++i) schema += "{a@", data += "(", json += "{\"a\": ";
  schema += "{b}", data += "(1", json += "{\"b\": 1}";
  for (std::size_t i = 0; i < 10000; ++i) schema += "}", data += ")", json += "}";
  auto objects = to_json(schema + ":" + data + ")", std::pmr::get_default_resource());
  ASSERT_TRUE(objects.ok());
  EXPECT_EQ(std::string_view(*objects), json);
}

// Keys repeat for every tuple: long keys over millions of empty tuples would pass the
// output bound, and fail rather than exhaust the machine.
TEST(ToJson, FailsPastTheOutputBound) {
  std::string text = "[{";
  for (int i = 0; i < 10; ++i) text += (i ? "," : "") + std::string(10000, 'k') + std::to_string(i);
  text += "}]:";
  for (int i = 0; i < 2000000; ++i) text += "()";
  auto result = to_json(text, std::pmr::get_default_resource());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), Error::OutOfMemory);

  // The same inside a field: found only while writing, which stops at the bound.
  std::string nested = "{a@[{";
  for (int i = 0; i < 10; ++i) nested += (i ? "," : "") + std::string(10000, 'k') + std::to_string(i);
  nested += "}]}:([";
  for (int i = 0; i < 2000000; ++i) nested += "(),";
  nested += "])";
  auto inner = to_json(nested, std::pmr::get_default_resource());
  ASSERT_FALSE(inner.ok());
  EXPECT_EQ(inner.error(), Error::OutOfMemory);
}

// The first tuples give far more JSON per byte than the rest of the text, a long comment:
// the projected size passes the bound, the result does not, and it is still written whole.
TEST(ToJson, ResultProjectedPastTheBoundButWithinIt) {
  std::string text = "[{";
  for (int i = 0; i < 10; ++i) text += (i ? "," : "") + std::string(1000, 'k') + std::to_string(i);
  text += "}]:";
  for (int i = 0; i < 100; ++i) text += "()";
  auto plain = to_json(text, std::pmr::get_default_resource());
  ASSERT_TRUE(plain.ok());
  MismatchedValues mismatched;
  auto commented = to_json(text + "/*" + std::string(std::size_t{2} << 20, 'c') + "*/",
                           std::pmr::get_default_resource(), &mismatched);
  ASSERT_TRUE(commented.ok());
  EXPECT_EQ(std::string_view(*commented), std::string_view(*plain));
  // Counted once, though the text was converted twice.
  EXPECT_EQ(mismatched.padded, 1000u);
  EXPECT_EQ(mismatched.first_column, text.find("()") + 1);
}

TEST(ToJson, RunningOutOfMemoryGivesOutOfMemory) {
  const std::string text = "[{a@int, b@[{c}], d@[[{e}]]}]:(1, [(x), (y)], [(z)]),\n(2, [,])";
  const std::string expected = R"([{"a": 1, "b": [{"c": "x"}, {"c": "y"}], "d": [{"e": "z"}]}, )"
                               R"({"a": 2, "b": [null], "d": null}])";
  testing::expect_out_of_memory_until_enough(to_json, text, expected);
}

}  // namespace
}  // namespace kelv
