// Converted texts: refused when not valid UTF-8, and sized for the reply as JSON writes them.
#include "lsp/converted_text.h"

#include <gtest/gtest.h>

#include <string>

#include "base/output_buffer.h"
#include "json/json_writer.h"

namespace kelv::lsp {
namespace {

// Checks converted_text against the real writer: the helper serializes the JSON value and measures
// the output, which the size given in advance must not exceed. Good text must come through
// unchanged, while ill-formed UTF-8 and a failed result both become null.
std::size_t written_size(const JsonValue& value) {
  OutputBuffer out;
  write_json(value, out);
  return out.size();
}

TEST(ConvertedText, RefusesIllFormedUtf8AndSizesTheJsonString) {
  struct Case {
    const char* name;
    std::string text;
    bool exact;  // every escape takes two bytes
  };
  // The size includes the quotes, so empty text counts 2. In the last case one letter and eleven
  // control bytes of six characters each are written as 1 + 66 + 2 = 69 bytes, and the size may be
  // lower.
  const Case cases[] = {
      {"empty", "", true},
      {"plain ASCII, long", std::string(1000, 'a') + "b", true},
      {"line feeds, quotes, backslashes and tabs", "{a,\n\"b\"}:\n(\\x,\t1)\r\n" + std::string(20, '"'), true},
      {"escapes next to characters of several bytes", "(\"\xc3\xa9\"\n,\xe2\x82\xac\\\n\xf0\x9f\x98\x80\")", true},
      {"control bytes written as \\u00XX count two bytes at least", "a\x01\x1f" + std::string(9, '\x02'), false},
  };
  for (const Case& c : cases) {
    const Result<std::pmr::string> text{std::pmr::string(c.text)};  // outlives the JSON string
    ConvertedText converted = converted_text(text);
    ASSERT_TRUE(converted.text.is_string()) << c.name;
    EXPECT_EQ(converted.text.as_string(), c.text) << c.name;
    std::size_t written = written_size(converted.text);
    EXPECT_LE(converted.json_size, written) << c.name;
    if (c.exact) {
      EXPECT_EQ(converted.json_size, written) << c.name;
    }
  }
  // The bad bytes stand alone, after a run of ASCII with more text behind, and cut off at the very
  // end.
  for (std::string ill_formed : {std::string("\xff"), std::string(30, 'a') + "\xc3(", std::string(16, 'a') + "\xe2\x82"}) {
    const Result<std::pmr::string> text{std::pmr::string(ill_formed)};
    ConvertedText converted = converted_text(text);
    EXPECT_TRUE(converted.text.is_null()) << ill_formed;
    EXPECT_EQ(converted.json_size, 0u);
  }
  const Result<std::pmr::string> failed{Error::OutOfMemory};
  EXPECT_TRUE(converted_text(failed).text.is_null());
}

}  // namespace
}  // namespace kelv::lsp
