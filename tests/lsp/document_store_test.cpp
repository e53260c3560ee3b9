// Ranged edits of stored texts: positions clamped as editors clamp them, the line index kept
// equal to a fresh one through every edit, and the text spliced in place while it fits.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "lsp/document_store.h"
#include "support/kelv_text_generator.h"

namespace kelv::lsp {
namespace {

constexpr std::string_view kUri = "file:///a.kelv";

TextChange ranged(std::int64_t start_line, std::int64_t start_character, std::int64_t end_line,
                  std::int64_t end_character, std::string_view text) {
  return {EditPosition{start_line, start_character}, EditPosition{end_line, end_character}, text};
}

// The expected texts are those the editors' own text-document library makes of the same edits.
TEST(DocumentStoreEdit, ClampsRangesOutsideTheTextAsEditorsDo) {
  const std::string_view base = "ab\r\ncd\n\xE2\x82\xAC\xF0\x9F\x98\x80x";  // €😀x on the last line
  struct Case {
    TextChange change;
    std::string_view expected;
  } cases[] = {
      {ranged(9, 0, 9, 4, "Z"), "ab\r\ncd\n\xE2\x82\xAC\xF0\x9F\x98\x80xZ"},  // a line past the last
      {ranged(0, 40, 0, 40, "Z"), "abZ\r\ncd\n\xE2\x82\xAC\xF0\x9F\x98\x80x"},  // before the CRLF
      {ranged(0, 3, 1, 1, "Z"), "abZd\n\xE2\x82\xAC\xF0\x9F\x98\x80x"},        // inside the CRLF
      {ranged(-1, 0, 0, 1, "Z"), "Zb\r\ncd\n\xE2\x82\xAC\xF0\x9F\x98\x80x"},    // a negative line
      {ranged(1, -5, 1, 1, "Z"), "ab\r\nZd\n\xE2\x82\xAC\xF0\x9F\x98\x80x"},    // a negative character
      {ranged(2, 3, 0, 1, "Z"), "aZx"},                                          // end given first
      {ranged(2, 1, 2, 3, ""), "ab\r\ncd\n\xE2\x82\xAC" "x"},                    // a surrogate pair
      {ranged(2, 0, 99, 99, ""), "ab\r\ncd\n"},
      {ranged(1, 2, 1, 9, "Z"), "ab\r\ncdZ\n\xE2\x82\xAC\xF0\x9F\x98\x80x"},    // past an LF line's end
      {ranged(INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN, ""), ""},
  };
  for (const Case& c : cases) {
    DocumentStore store;
    store.store(kUri, base);
    store.edit(kUri, PositionEncoding::utf16, c.change);
    EXPECT_EQ(store.find(kUri)->text, c.expected) << c.change.start->line << ":" << c.change.start->character;
  }
}

TEST(DocumentStoreEdit, AChangeWithoutARangeReplacesTheTextAndAnUnknownDocumentStartsEmpty) {
  DocumentStore store;
  ByteEdit edit = store.edit(kUri, PositionEncoding::utf8, ranged(3, 3, 4, 4, "(1)"));
  EXPECT_EQ(store.find(kUri)->text, "(1)");
  EXPECT_EQ(edit.start, 0u);
  edit = store.edit(kUri, PositionEncoding::utf8, TextChange{std::nullopt, std::nullopt, "{a}:(2)"});
  EXPECT_EQ(store.find(kUri)->text, "{a}:(2)");
  EXPECT_EQ(edit.removed, 3u);
  EXPECT_EQ(edit.inserted, 7u);
  // Byte columns for a client that counts bytes.
  store.edit(kUri, PositionEncoding::utf8, ranged(0, 5, 0, 6, "\xC3\xA9"));
  EXPECT_EQ(store.find(kUri)->text, "{a}:(\xC3\xA9)");
}

bool continues_character(std::string_view text, std::size_t at) {
  return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

// Over thousands of edits (line feeds, multi-byte characters, lines long enough to carry
// marks, texts that turn ASCII and back), the index that followed every edit equals one made
// afresh from the text.
TEST(LineIndexEdit, EqualsAFreshIndexAfterEveryEdit) {
  const std::string long_line(LineIndex::kLineMarkSpacing * 3, 'x');
  const std::string_view pieces[] = {"\n", "ab", "\xC3\xA9", "\xF0\x9F\x98\x80", "\r\n", "(1,2)\n(3,4)", long_line,
                                     "\xE2\x82\xAC\n\xE2\x82\xAC", ""};
  kelv::testing::Generator random(7);
  std::string text = "{a,b}:\n(1,2)\n";
  LineIndex lines(text);
  for (int step = 0; step < 3000; ++step) {
    std::size_t start = random.below(static_cast<std::uint32_t>(text.size()) + 1);
    while (continues_character(text, start)) ++start;
    std::size_t end = std::min(text.size(), start + random.below(step % 7 == 0 ? 9000 : 12));
    while (continues_character(text, end)) ++end;
    std::string_view inserted = pieces[random.below(std::size(pieces))];
    std::string removed = text.substr(start, end - start);
    text = text.substr(0, start) + std::string(inserted) + text.substr(end);
    lines.edit(text, static_cast<std::uint32_t>(start), removed, static_cast<std::uint32_t>(inserted.size()));
    ASSERT_EQ(lines, LineIndex(text)) << "step " << step;
  }
}

// Typing into a large text moves its bytes within one buffer: no copy per keystroke.
TEST(DocumentStoreEdit, TypingSplicesTheTextInPlace) {
  DocumentStore store;
  const std::string row = "(Ann,30,\"Z\xC3\xBCrich\")\n";
  std::string text;
  for (int i = 0; i < 20000; ++i) text += row;
  store.store(kUri, text);
  store.edit(kUri, PositionEncoding::utf16, ranged(10000, 4, 10000, 4, ","));  // the first edit may move it
  const char* buffer = store.find(kUri)->text.data();
  for (int key = 0; key < 2000; ++key) {
    TextChange change = key % 2 == 0 ? ranged(10000, 5, 10000, 5, "x") : ranged(10000, 5, 10000, 6, "");
    store.edit(kUri, PositionEncoding::utf16, change);
    ASSERT_EQ(store.find(kUri)->text.data(), buffer);
  }
  const std::size_t typed = 10000 * row.size() + 4;
  text = text.substr(0, typed) + "," + text.substr(typed);
  EXPECT_EQ(store.find(kUri)->text, text);
  EXPECT_EQ(line_index(*store.find(kUri)), LineIndex(text));
}

}  // namespace
}  // namespace kelv::lsp
