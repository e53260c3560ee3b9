// Pretty formatter tests: exact layouts, every place a comment can stand, omitted values,
// headerless entries, broken texts, and formatting the output again.
#include <gtest/gtest.h>

#include <memory_resource>
#include <string>
#include <vector>

#include "base/output_buffer.h"
#include "notation/comment_placement.h"
#include "notation/conversions.h"
#include "support/failing_resource.h"
#include "support/recording_sink.h"

namespace kelv {
namespace {

std::string formatted(std::string_view text) {
  auto result = format(text, std::pmr::get_default_resource());
  EXPECT_TRUE(result.ok()) << text;
  return result.ok() ? std::string(*result) : std::string("<failed>");
}

// Written through a sink in chunks of a few bytes, so that chunks end inside tokens.
std::string streamed(std::string_view text) {
  testing::RecordingSink sink;
  OutputBuffer out(std::pmr::get_default_resource(), sink, 1);
  Status written = format_into(text, out, std::pmr::get_default_resource());
  EXPECT_TRUE(written.ok()) << text;
  return written.ok() ? sink.joined() : std::string("<failed>");
}

std::vector<std::string> comment_texts(std::string_view text) {
  std::vector<std::string> texts;
  for (const KeptComment& comment : collect_comments(text, std::pmr::get_default_resource())) {
    texts.emplace_back(text.substr(comment.start, comment.length));
  }
  return texts;
}

struct FormatCase {
  const char* name;
  std::string input;
  std::string output;
};

// Each case also checks that writing as it goes gives the same bytes, that formatting the
// output again changes nothing and that every comment of the input is in the output, in the
// same order.
void check_cases(const std::vector<FormatCase>& cases) {
  for (const auto& c : cases) {
    std::string once = formatted(c.input);
    EXPECT_EQ(once, c.output) << c.name;
    EXPECT_EQ(streamed(c.input), once) << c.name << ": streamed";
    EXPECT_EQ(formatted(once), once) << c.name << ": formatting again";
    EXPECT_EQ(comment_texts(once), comment_texts(c.input)) << c.name << ": comments";
  }
}

TEST(Format, LaysOutEveryElementOnItsOwnLine) {
  check_cases({
      {"empty", "", ""},
      {"blanks and line feeds", " \n\t\r\n", ""},
      {"single object", "{name,age@int}:(Alice,30)",
       "{\n    name,\n    age@int\n}:\n(\n    Alice,\n    30\n)\n"},
      {"header without data", "{name}", "{\n    name\n}:\n"},
      {"headerless empty tuple", "()", "(\n)"},
      {"object array", "[{name, age@int}]:\n(Alice, 30),\n(Bob, 25)",
       "[{\n    name,\n    age@int\n}]:\n(\n    Alice,\n    30\n),\n(\n    Bob,\n    25\n)\n"},
      {"plain array", "[1, 2, 3]", "[\n    1,\n    2,\n    3\n]"},
      {"headerless tuples back to back", "(a)\n(b)", "(\n    a\n)(\n    b\n)"},
      {"nested schema and array types",
       "{a@{b@int, c@[str]}, d@[{e}]}",
       "{\n    a@{\n        b@int,\n        c@[str]\n    },\n    d@[{\n        e\n    }]\n}:\n"},
      {"nested data", "{a}:((1,[2,(3)]))",
       "{\n    a\n}:\n(\n    (\n        1,\n        [\n            2,\n            (\n                3\n"
       "            )\n        ]\n    )\n)\n"},
      {"values trimmed, kept as written", "(  Ann Lee ,\t\"x, y\" , 007, a\\ )",
       "(\n    Ann Lee,\n    \"x, y\",\n    007,\n    a\\ \n)"},
      {"quoted field names", "{\"full name\"@str}", "{\n    \"full name\"@str\n}:\n"},
      {"stray data after a header", "{a}:x,[1 2]", "{\n    a\n}:\nx,\n[\n    1,\n    2\n]\n"},
      {"crlf line ends", "{a,\r\nb}:\r\n(1,\r\n2)\r\n", "{\n    a,\n    b\n}:\n(\n    1,\n    2\n)\n"},
  });
}

TEST(Format, KeepsOmittedValuesAndSeparateEntries) {
  check_cases({
      {"omitted inside", "(a,,b)", "(\n    a,\n    ,\n    b\n)"},
      {"omitted first", "(,a)", "(\n    ,\n    a\n)"},
      {"trailing comma adds nothing", "(a,)", "(\n    a\n)"},
      // One more comma before the closer keeps the last value when read again.
      {"omitted last", "(a,,)", "(\n    a,\n    ,\n)"},
      {"only an omitted value", "[,]", "[\n    ,\n]"},
      {"two omitted values", "(,,)", "(\n    ,\n    ,\n)"},
      // Two words on separate lines would read as one written back to back.
      {"headerless words", "1\n2", "1\n2"},
      {"headerless word and inline schema", "a\n{b}\nc", "a\n{\n    b\n}c"},
      {"headerless word and tuple", "a\n(b)", "a(\n    b\n)"},
      {"headerless commas are entries", "1, 2", "1,2"},
      // After an inline schema bytes such as a slash and a star are entries of their own;
      // written together they would open a comment.
      {"stray slash and star", "(){}\n/\n*", "(\n){\n}/\n*"},
  });
}

TEST(Format, WritesBrokenTextsFromTheTreeTheParserBuilt) {
  check_cases({
      {"unclosed tuple", "{a}:(1,2", "{\n    a\n}:\n(\n    1,\n    2\n)\n"},
      {"unclosed everything", "{a@[int", "{\n    a@[int]\n}:\n"},
      {"object array header not closed", "[{a}:(1)", "[{\n    a\n}]:\n(\n    1\n)\n"},
      {"missing type", "{a@}", "{\n    a@}\n}:\n"},
      // Whatever followed "@" would be read as the type, so a type the text ended before
      // is left out.
      {"type missing at the end", "{a@ /*c*/", "{\n    a /*c*/\n}:\n"},
      {"element type missing at the end", "{a@[[", "{\n    a\n}:\n"},
      {"backslash at the end", "(a\\", "(\n    a\\"},
      {"type name as field", "{int}", "{\n    int\n}:\n"},
      {"invalid byte in a schema", "{a-b}", "{\n    a-b\n}:\n"},
      {"inline object data", "{a}:({b},1)", "{\n    a\n}:\n(\n    {\n        b\n    },\n    1\n)\n"},
      // A string or comment left open swallows the rest of the text, so nothing may be
      // written after it: closers written there would join it when read again.
      {"unterminated string", "{a}:(\"x, 1", "{\n    a\n}:\n(\n    \"x, 1"},
      {"unterminated comment", "(1, /*abc", "(\n    1,\n    /*abc"},
      {"unterminated field name", "{a, \"b", "{\n    a,\n    \"b"},
      {"comment before an unterminated type", "{a@/*c*/\"x", "{\n    a@ /*c*/\"x"},
  });
}

// The comments the layout has a place for: leading ones on their own line, trailing ones
// after their element and before its comma.
TEST(Format, CarriesCommentsOver) {
  check_cases({
      {"before the header", "/*c*/\n{a}:(1)", "/*c*/\n{\n    a\n}:\n(\n    1\n)\n"},
      {"before data entries", "{a}:\n/*c*/\n(1),\n/*d*/\n(2)",
       "{\n    a\n}:\n/*c*/\n(\n    1\n),\n/*d*/\n(\n    2\n)\n"},
      {"before fields", "{\n/*c*/\na,\n  /*d*/ b}", "{\n    /*c*/\n    a,\n    /*d*/\n    b\n}:\n"},
      {"before a value", "(\n/*c*/\n1, 2)", "(\n    /*c*/\n    1,\n    2\n)"},
      {"after field names", "{a /*c*/, b /*d*/}", "{\n    a /*c*/,\n    b /*d*/\n}:\n"},
      {"after field types", "{a@int /*c*/, b@{c@str /*d*/}}",
       "{\n    a@int /*c*/,\n    b@{\n        c@str /*d*/\n    }\n}:\n"},
      {"after values", "(1 /*c*/, 2 /*d*/)", "(\n    1 /*c*/,\n    2 /*d*/\n)"},
      {"after an opening brace", "{ /*c*/\n a}", "{\n    /*c*/\n    a\n}:\n"},
      {"after the comma that follows a value", "(1, /*c*/\n2)", "(\n    1 /*c*/,\n    2\n)"},
      // Looking back passes opening brackets, so this one trails the value before them.
      {"after an opening bracket", "(1, (/*c*/2))", "(\n    1 /*c*/,\n    (\n        2\n    )\n)"},
      {"before an omitted value", "(1,\n/*c*/\n,2)", "(\n    1,\n    /*c*/\n    ,\n    2\n)"},
      {"after commas of omitted values", "(a,, /*c*/)", "(\n    a /*c*/,\n    ,\n)"},
      {"over several lines", "(1, /*a\n b*/ 2)", "(\n    1 /*a\n b*/,\n    2\n)"},
      {"several on one anchor", "/*a*/ /*b*/\n(1 /*c*/ /*d*/)",
       "/*a*/\n/*b*/\n(\n    1 /*c*/ /*d*/\n)"},
  });
}

// The places the plain rules of the layout leave without a home: each comes out where it
// reads naturally and stays there when formatted again.
TEST(Format, FindsAPlaceForEveryOtherComment) {
  check_cases({
      // After a closing bracket on its line: after the closer.
      {"after a closing parenthesis", "((1) /*c*/, 2)", "(\n    (\n        1\n    ) /*c*/,\n    2\n)"},
      {"after the header", "{a} /*c*/:(1)", "{\n    a\n} /*c*/:\n(\n    1\n)\n"},
      {"after the header colon", "{a}: /*c*/ (1)", "{\n    a\n} /*c*/:\n(\n    1\n)\n"},
      {"after an object-array header", "[{a}] /*c*/:(1)", "[{\n    a\n}] /*c*/:\n(\n    1\n)\n"},
      {"between the header braces and bracket", "[{a} /*c*/]:(1)", "[{\n    a\n} /*c*/]:\n(\n    1\n)\n"},
      {"after a nested schema", "{a@{b} /*c*/, c}", "{\n    a@{\n        b\n    } /*c*/,\n    c\n}:\n"},
      {"after an array type", "{a@[int] /*c*/}", "{\n    a@[int] /*c*/\n}:\n"},
      {"after an object-array type", "{a@[{b}] /*c*/}", "{\n    a@[{\n        b\n    }] /*c*/\n}:\n"},
      {"inside an object-array type", "{a@[{b} /*c*/]}", "{\n    a@[{\n        b\n    } /*c*/]\n}:\n"},
      {"after the last data entry", "{a}:(1) /*c*/", "{\n    a\n}:\n(\n    1\n) /*c*/\n"},
      {"after a headerless entry", "(1) /*c*/ (2)", "(\n    1\n) /*c*/\n(\n    2\n)"},
      // On its own line before a closer, a colon or a comma: on its own line there.
      {"before a closing parenthesis", "(1\n/*c*/\n)", "(\n    1\n    /*c*/\n)"},
      {"before a closing brace", "{a\n/*c*/\n}", "{\n    a\n    /*c*/\n}:\n"},
      {"inside an empty tuple", "(\n/*c*/\n)", "(\n    /*c*/\n)"},
      {"before the header colon", "{a}\n/*c*/\n:(1)", "{\n    a\n}:\n/*c*/\n(\n    1\n)\n"},
      {"before a comma", "(1\n/*c*/\n, 2)", "(\n    1,\n    /*c*/\n    2\n)"},
      // At the end of the text: after the last element.
      {"end of a header text", "{a}:(1)\n/*c*/", "{\n    a\n}:\n(\n    1\n)\n/*c*/\n"},
      {"end of a header without data", "{a}:\n/*c*/", "{\n    a\n}:\n/*c*/\n"},
      {"end of a headerless text", "(1)\n/*c*/", "(\n    1\n)\n/*c*/"},
      {"only comments", "/*a*/\n\n/*b*/\n", "/*a*/\n/*b*/"},
      {"end of an unclosed tuple", "(1,\n/*c*/", "(\n    1\n    /*c*/\n)"},
      {"trailing then end", "[1,2] /*c*/\n/*d*/", "[\n    1,\n    2\n] /*c*/\n/*d*/"},
      // After an invalid token.
      {"after an invalid byte", "{a $ /*c*/ b}", "{\n    a,\n    $ /*c*/,\n    b\n}:\n"},
      {"on a line after an invalid byte", "{$\n/*c*/\nb}", "{\n    $,\n    /*c*/\n    b\n}:\n"},
      // Between a field name and its type: after the field.
      {"before the at sign", "{a /*c*/ @int}", "{\n    a@int /*c*/\n}:\n"},
      {"after the at sign", "{a@/*c*/int}", "{\n    a@int /*c*/\n}:\n"},
      {"inside an array type", "{a@[/*c*/int]}", "{\n    a@[int] /*c*/\n}:\n"},
      {"before an array type's bracket", "{a@[int /*c*/]}", "{\n    a@[int] /*c*/\n}:\n"},
      {"on a line before the at sign", "{a\n/*c*/\n@int, b}", "{\n    a@int,\n    /*c*/\n    b\n}:\n"},
      // Between the bracket and the brace of an object-array header: before the first field.
      {"inside the header bracket", "[/*c*/{a}]", "[{\n    /*c*/\n    a\n}]:\n"},
      {"on a line inside the header bracket", "[\n/*c*/\n{a}]:", "[{\n    /*c*/\n    a\n}]:\n"},
      {"inside an empty header", "[/*c*/{}]", "[{\n    /*c*/\n}]:\n"},
      // Between headerless entries: on a line of its own.
      {"between headerless entries", "(1)\n/*c*/\n(2)", "(\n    1\n)\n/*c*/\n(\n    2\n)"},
      {"after a headerless word", "1 /*c*/\n2", "1 /*c*/\n2"},
  });
}

// The layout indents four spaces per level: exact at depth 10,000 (about 400 MB), and past
// the output bound an error rather than a shortened text.
TEST(Format, DeepNesting) {
  constexpr std::size_t kDepth = 10000;
  std::string text(kDepth, '(');
  auto result = format(text, std::pmr::get_default_resource());
  ASSERT_TRUE(result.ok());
  std::string_view out = *result;
  std::size_t at = 0;
  bool exact = true;
  auto expect_line = [&](std::size_t level, char bracket, bool line_feed) {
    std::size_t length = 4 * level + 1 + (line_feed ? 1 : 0);
    std::string_view line = out.substr(at, length);
    exact = exact && line.size() == length && line.find_first_not_of(' ') == 4 * level &&
            line[4 * level] == bracket && (!line_feed || line.back() == '\n');
    at += length;
  };
  for (std::size_t level = 0; level < kDepth && exact; ++level) expect_line(level, '(', true);
  for (std::size_t level = kDepth; level-- > 0 && exact;) expect_line(level, ')', level > 0);
  EXPECT_TRUE(exact);
  EXPECT_EQ(at, out.size());

  auto too_deep = format(std::string(1000000, '['), std::pmr::get_default_resource());
  ASSERT_FALSE(too_deep.ok());
  EXPECT_EQ(too_deep.error(), Error::OutOfMemory);
}

// Comments are handed out by one cursor moving with the writer, not looked up from the
// start of the list for every element: a few hundred thousand of them in every position
// take a moment, where a search per element would take hours.
TEST(Format, PlacesManyCommentsInLinearTime) {
  const std::size_t rows = 200000;
  std::string text = "[{a, b}]:\n";
  std::string row = "/*l*/\n(1 /*t*/, 2\n/*o*/\n) /*c*/,\n";
  for (std::size_t i = 0; i < rows; ++i) text += row;
  std::string out = formatted(text);
  std::string pretty_row = "/*l*/\n(\n    1 /*t*/,\n    2\n    /*o*/\n) /*c*/,\n";
  // Each row but the last ends with ",\n"; the last ends the text with "\n".
  ASSERT_EQ(out.size(), std::string("[{\n    a,\n    b\n}]:\n").size() + rows * pretty_row.size() - 1);
  std::string last_row = pretty_row.substr(0, pretty_row.size() - 2) + "\n";
  EXPECT_EQ(out.substr(out.size() - last_row.size()), last_row);
}

// Running out of memory anywhere (parse, comment list, stack, output) gives OutOfMemory.
TEST(Format, RunningOutOfMemoryGivesOutOfMemory) {
  const std::string text = "/*a*/\n[{a@int, b@[{c}]}]:(1 /*b*/, [(x), (y)]),\n(2, [,]) /*n*/ (3\n";
  const std::string expected = formatted(text);
  testing::expect_out_of_memory_until_enough(format, text, expected);
}

}  // namespace
}  // namespace kelv
