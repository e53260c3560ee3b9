// Trimming: blanks and tabs go at both ends, unless a backslash escapes the last one.
#include "notation/trim.h"

#include <gtest/gtest.h>

namespace kelv {
namespace {

TEST(TrimBlanks, KeepsOnlyEscapedTrailingBlanks) {
  struct Case {
    std::string_view text;
    std::string_view trimmed;
  };
  const Case cases[] = {
      {"", ""},
      {" \t ", ""},
      {"  a b \t", "a b"},
      {"a\r ", "a\r"},          // only blanks and tabs go
      {"a\\ ", "a\\ "},         // an escaped blank stays
      {"a\\\t", "a\\\t"},       // so does an escaped tab
      {"a\\  \t", "a\\ "},      // blanks after the escaped one go
      {"a\\\\ ", "a\\\\"},      // an escaped backslash escapes nothing more
      {"a\\\\\\ ", "a\\\\\\ "},  // three backslashes: the last escapes the blank
      {"\\ ", "\\ "},
      {" \\", "\\"},
      {"\"q\" ", "\"q\""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_blanks(c.text), c.trimmed) << '[' << c.text << ']';
}

}  // namespace
}  // namespace kelv
