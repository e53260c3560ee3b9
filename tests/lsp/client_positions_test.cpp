// Columns between bytes and UTF-16 code units: characters of every length, a column inside a
// character, columns past the end of a line, and ill-formed UTF-8, which counts as the
// replacement characters a client shows in its place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lsp/client_positions.h"

namespace kelv::lsp {
namespace {

// "aé€😀b": 1, 2, 3 and 4 bytes; 1, 1, 1 and 2 units.
const std::string kLine = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" "b";

TEST(ClientPositions, ByteColumnsBecomeUnitsWithoutSplittingACharacter) {
  const std::string text = "x\n" + kLine + "\nz";
  LineIndex lines(text);
  ColumnConverter columns(PositionEncoding::utf16, text, &lines);
  struct Case {
    std::uint32_t byte_column, units;
  };
  // A column inside a character counts the whole character; past the end, one unit a byte.
  const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {6, 3}, {10, 5}, {11, 6}, {12, 7}, {15, 10}};
  for (const Case& c : cases) EXPECT_EQ(columns.to_client(1, c.byte_column), c.units) << c.byte_column;
  // Backwards on the same line, and on other lines, start the line again.
  EXPECT_EQ(columns.to_client(1, 3), 2u);
  EXPECT_EQ(columns.to_client(0, 1), 1u);
  EXPECT_EQ(columns.to_client(2, 1), 1u);
  EXPECT_EQ(columns.to_client(7, 4), 4u);  // no such line: nothing to count but the column
}

TEST(ClientPositions, UnitsBecomeByteColumnsAtTheStartOfTheirCharacter) {
  const std::string text = kLine + "\n";
  LineIndex lines(text);
  ColumnConverter columns(PositionEncoding::utf16, text, &lines);
  struct Case {
    std::uint32_t units, byte_column;
  };
  // Unit 4 is the second half of the surrogate pair: the character starts at byte 6.
  const Case cases[] = {{0, 0}, {1, 1}, {2, 3}, {3, 6}, {4, 6}, {5, 10}, {6, 11}, {9, 14}};
  for (const Case& c : cases) EXPECT_EQ(columns.to_bytes(0, c.units), c.byte_column) << c.units;
  EXPECT_EQ(columns.to_bytes(1, 3), 3u);  // the empty last line
}

TEST(ClientPositions, IllFormedBytesCountAsOneUnitEach) {
  // A lone continuation byte, a truncated three-byte sequence, an overlong form, a surrogate.
  const std::string cases[] = {"\x80", "\xE2\x82", "\xC0\xAF", "\xED\xA0\x80"};
  const std::size_t units[] = {1, 1, 2, 3};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::string text = cases[i] + "b";
    LineIndex lines(text);
    ColumnConverter columns(PositionEncoding::utf16, text, &lines);
    EXPECT_EQ(utf16_length(cases[i]), units[i]) << i;
    EXPECT_EQ(columns.to_client(0, static_cast<std::uint32_t>(text.size())), units[i] + 1) << i;
    EXPECT_EQ(columns.to_bytes(0, static_cast<std::uint32_t>(units[i])), cases[i].size()) << i;
  }
}

// A batch comes in any order, and conversions either way continue from the last on the
// line: each column gets what a conversion of its own would give.
TEST(ClientPositions, BatchesAndMixedConversionsMatchSingleOnes) {
  const std::string text = "x\n" + kLine + kLine + "\nz";
  LineIndex lines(text);
  const std::uint32_t byte_columns[] = {15, 0, 4, 22, 11, 11, 30, 6, 1};
  std::vector<std::uint32_t> expected, batch;
  for (std::uint32_t column : byte_columns) {
    expected.push_back(ColumnConverter(PositionEncoding::utf16, text, &lines).to_client(1, column));
    batch.push_back(column);
  }
  std::vector<ColumnRef> refs;
  for (std::uint32_t& column : batch) refs.push_back({1, &column});
  ColumnConverter columns(PositionEncoding::utf16, text, &lines);
  columns.to_client(refs);
  EXPECT_EQ(batch, expected);
  columns.to_bytes(refs);
  for (std::size_t i = 0; i < batch.size(); ++i) {
    EXPECT_EQ(batch[i], ColumnConverter(PositionEncoding::utf16, text, &lines).to_bytes(1, expected[i])) << i;
  }
  // Forward and back, in both directions, on one converter.
  ColumnConverter mixed(PositionEncoding::utf16, text, &lines);
  EXPECT_EQ(mixed.to_bytes(1, 4), 6u);
  EXPECT_EQ(mixed.to_client(1, 11), 6u);
  EXPECT_EQ(mixed.to_bytes(1, 5), 10u);
  EXPECT_EQ(mixed.to_client(1, 3), 2u);
  EXPECT_EQ(mixed.to_bytes(1, 12), 22u);
}

// Columns far along long lines are counted from the boundaries the index keeps: each gets
// what a count from the line's start gives, whatever bytes the line holds and in whatever
// order the columns are asked.
TEST(ClientPositions, LongLinesCountFromTheirMarksAsFromTheirStart) {
  static const char* const kPieces[] = {"a",          "bc ",          "\xC3\xA9",          "\xE2\x82\xAC",
                                        "\xF0\x9F\x98\x80", "\xFF",          "\xE2\x82",          "\xF0\x9F",
                                        "\xC0\xAF",     "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80\x80"};
  std::uint64_t state = 12345;
  auto below = [&state](std::uint32_t bound) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::uint32_t>((state >> 33) % bound);
  };
  std::string text = "short \xC3\xA9\n";
  for (int line = 0; line < 3; ++line) {
    const std::size_t length = 5000 + 20000 * line;
    std::string bytes;
    while (bytes.size() < length) bytes += kPieces[below(std::size(kPieces))];
    text += bytes + "\n";
  }
  LineIndex lines(text);
  for (std::uint32_t line = 0; line < 5; ++line) {
    const std::string_view bytes = lines.line(text, line);
    ColumnConverter columns(PositionEncoding::utf16, text, &lines);
    for (int trial = 0; trial < 300; ++trial) {
      const auto column = below(static_cast<std::uint32_t>(bytes.size()) + 10);
      ASSERT_EQ(columns.to_client(line, column), utf16_column(bytes, column)) << "line " << line << " byte " << column;
      const std::uint32_t units = below(utf16_length(bytes) + 10);
      ASSERT_EQ(columns.to_bytes(line, units), byte_column(bytes, units)) << "line " << line << " unit " << units;
    }
  }
}

TEST(ClientPositions, BytesStayBytesForOtherClientsAndOnAsciiTexts) {
  const std::string text = kLine;
  LineIndex lines(text);
  for (PositionEncoding encoding : {PositionEncoding::unannounced, PositionEncoding::utf8}) {
    ColumnConverter columns(encoding, text, &lines);
    EXPECT_EQ(columns.to_client(0, 10), 10u);
    EXPECT_EQ(columns.to_bytes(0, 5), 5u);
    EXPECT_EQ(columns.length_to_client(kLine), kLine.size());
  }
  LineIndex ascii_lines("{a}:(1)");
  EXPECT_TRUE(ColumnConverter(PositionEncoding::utf16, "{a}:(1)", &ascii_lines).identity());
}

}  // namespace
}  // namespace kelv::lsp
