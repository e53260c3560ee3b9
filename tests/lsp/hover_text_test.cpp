// The hover texts of every kind of node, byte for byte.
#include "lsp/hover_text.h"

#include <gtest/gtest.h>

#include <string>

#include "lsp/cursor.h"
#include "notation/parser.h"

namespace kelv::lsp {
namespace {

std::string hover_text_at(std::string_view text, std::uint32_t character, bool whole_names = false) {
  std::pmr::monotonic_buffer_resource arena;
  auto document = parse(text, &arena);
  if (!document) return "OutOfMemory";
  OutputBuffer out(&arena);
  append_hover_text(node_at(*document, 0, character), out, whole_names);
  return std::string(out.view());
}

TEST(HoverText, DescribesEachKindOfNode) {
  struct Case {
    const char* text;
    // Counted in bytes from 0, not in characters: a two-byte letter before the node moves it by
    // two.
    std::uint32_t character;
    const char* expected;
  };
  // The column picks the node, so one text serves several rows: in the text with five fields, 3 is
  // the "b" and 23 the "e". An omitted value is found at the comma that follows it, as at column 3
  // of "(1,,3)". Strings are shown without the blanks around them, while a number keeps its
  // trailing blank.
  const Case cases[] = {
      {"{a,b@int,c@{x},\"d e\"@[str]}", 0,
       "**Schema** \xE2\x80\x94 4 field(s)\n\n- `a`\n- `b` @ int\n- `c`\n- `\"d e\"`\n"},
      {"{}", 0, "**Schema** \xE2\x80\x94 0 field(s)\n\n"},
      {"{a,b@int,c@{x},d@[{y}],e@[int]}", 1, "**Field** `a`"},
      {"{a,b@int,c@{x},d@[{y}],e@[int]}", 3, "**Field** `b` @ `int`"},
      {"{a,b@int,c@{x},d@[{y}],e@[int]}", 9, "**Field** `c` @ nested object"},
      {"{a,b@int,c@{x},d@[{y}],e@[int]}", 15, "**Field** `d` @ object array"},
      {"{a,b@int,c@{x},d@[{y}],e@[int]}", 23, "**Field** `e` @ object array"},
      {"{a@int}", 3, "**Type** `int`\n\nInteger value (e.g., `42`, `-100`)"},
      {"{a@float}", 3, "**Type** `float`\n\nFloating-point value (e.g., `3.14`)"},
      {"{a@str}", 3, "**Type** `str`\n\nString value (quoted or unquoted)"},
      {"{a@bool}", 3, "**Type** `bool`\n\nBoolean: `true` or `false`"},
      {"{a@,b}", 3, "**Type** `,`"},
      {"(1)", 0, "**Data Tuple** `(...)`\n\nOrdered values matching the schema fields."},
      {"[1]", 0, "**Array** `[...]`"},
      {"(\"x y\")", 1, "**Quoted String**"},
      {"(-2.5e3 )", 1, "**Number** `-2.5e3 `"},
      {"(true)", 1, "**Boolean** `true`"},
      {"(\t hello world \t)", 3, "**String** `hello world`"},
      {"(1,,3)", 3, "**Null** \xE2\x80\x94 empty value"},
      // Values after a header outside parentheses are read as names.
      {"{a} x", 4, "**String** `x`"},
      // The root, an object-array header and positions off every token say nothing.
      {"[{a}]:(1)", 0, ""},
      {"{a}:(1)", 3, ""},
      {"", 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hover_text_at(c.text, c.character), c.expected) << c.text << " at " << c.character;
  }
}

// With whole names, a field name read in pieces is one field wherever the mouse is on it,
// nested schemas included, and the schema counts the fields as written.
TEST(HoverText, DescribesAFieldReadInPiecesWholeWhenAsked) {
  struct Case {
    const char* text;
    std::uint32_t character;
    const char* whole;
    const char* pieces;
  };
  // In "{e-mail@int,x}" the pieces are "e" at 1, "-" at 2 and "mail" from 3, and the type belongs
  // to the last piece alone; the whole name carries it at all three.
  const Case cases[] = {
      {"{e-mail@int,x}", 0, "**Schema** \xE2\x80\x94 2 field(s)\n\n- `e-mail` @ int\n- `x`\n",
       "**Schema** \xE2\x80\x94 4 field(s)\n\n- `e`\n- `-`\n- `mail` @ int\n- `x`\n"},
      {"{e-mail@int,x}", 1, "**Field** `e-mail` @ `int`", "**Field** `e`"},
      {"{e-mail@int,x}", 2, "**Field** `e-mail` @ `int`", "**Field** `-`"},
      {"{e-mail@int,x}", 5, "**Field** `e-mail` @ `int`", "**Field** `mail` @ `int`"},
      {"{e-mail@int,x}", 12, "**Field** `x`", "**Field** `x`"},
      {"{\xC3\xA9t\xC3\xA9@int}", 6, "**Field** `\xC3\xA9t\xC3\xA9` @ `int`", "**Field** `@`"},
      {"[{p@{first-name}}]", 10, "**Field** `first-name`", "**Field** `-`"},
      {"{a}:({b-c})", 7, "**Field** `b-c`", "**Field** `-`"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hover_text_at(c.text, c.character, true), c.whole) << c.text << " at " << c.character;
    // The same text without the flag must still give the pieces, so a change to whole names cannot
    // leak into the default.
    EXPECT_EQ(hover_text_at(c.text, c.character), c.pieces) << c.text << " at " << c.character;
  }
}

}  // namespace
}  // namespace kelv::lsp
