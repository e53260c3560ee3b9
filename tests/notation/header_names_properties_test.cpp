// Properties of the writers over generated texts whose header names have characters spliced
// in that cannot stand unquoted (punctuation, non-ASCII letters): the formatter and the
// compressor give valid UTF-8, give their own output back unchanged, and keep every stretch
// of what the user wrote around each splice, bytes in order, as it stood. The server's
// formatting and compress command write through the same writers.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/converted_text.h"
#include "notation/conversions.h"
#include "notation/parser.h"
#include "support/conversion_text.h"
#include "support/kelv_text_generator.h"

namespace kelv {
namespace {

using testing::Generator;

std::string run(testing::Conversion conversion, std::string_view text) {
  return testing::conversion_text(conversion, text);
}

// Where the header's unquoted names begin and end: the places a splice joins a name.
std::vector<std::uint32_t> name_edges(std::string_view text) {
  std::vector<std::uint32_t> edges;
  auto document = parse(text, std::pmr::get_default_resource());
  if (!document.ok()) return edges;
  Node root = document->root();
  if (!root.has_children()) return edges;
  Node header = root.first_child();
  if (header.kind() != NodeKind::schema && header.kind() != NodeKind::array_type) return edges;
  for (std::uint32_t index = header.index(); index < header.subtree_end(); ++index) {
    Node node(header.tree(), index);
    if (node.kind() != NodeKind::field || node.token_kind() != TokenKind::identifier) continue;
    edges.push_back(node.start_offset());
    edges.push_back(node.start_offset() + static_cast<std::uint32_t>(node.text().size()));
  }
  return edges;
}

// The bytes around `at` up to the separators of a header: the stretch a splice belongs to.
std::string stretch_around(std::string_view text, std::size_t at, std::size_t length) {
  constexpr std::string_view kSeparators = " \t\r\n,{}[]():@\"/";
  std::size_t start = at;
  while (start > 0 && kSeparators.find(text[start - 1]) == std::string_view::npos) --start;
  std::size_t end = at + length;
  while (end < text.size() && kSeparators.find(text[end]) == std::string_view::npos) ++end;
  return std::string(text.substr(start, end - start));
}

TEST(HeaderNamesProperties, WritersKeepSplicedStretchesWhole) {
  static const char* const kPieces[] = {"-", ".", "$", "\xE5\x90\x8D\xE5\x89\x8D", "\xC3\xA9", "\xE2\x82\xAC",
                                        "'", "+", "~", "!", "#", "%", "&", "?", ";", "=", "<", ">", "|", "^",
                                        "`", "\\", "*", "\xF0\x9F\x98\x80", "\xC3\x9F", "-\xC3\xA9-"};
  const std::uint64_t kTexts = 20000;
  std::uint64_t spliced = 0;
  for (std::uint64_t seed = 1; seed <= kTexts; ++seed) {
    Generator generator(seed);
    std::string text = generator.document();
    struct Splice {
      std::size_t at;
      std::size_t length;
    };
    std::vector<Splice> splices;
    for (std::uint32_t count = 1 + generator.below(3); count > 0; --count) {
      std::vector<std::uint32_t> edges = name_edges(text);
      if (edges.empty()) break;
      std::uint32_t at = edges[generator.below(static_cast<std::uint32_t>(edges.size()))];
      std::string_view piece = generator.pick(kPieces);
      text.insert(at, piece);
      for (Splice& earlier : splices) {
        if (earlier.at >= at) earlier.at += piece.size();
      }
      splices.push_back({at, piece.size()});
    }
    if (splices.empty() || !lsp::is_valid_utf8(text)) continue;
    ++spliced;
    std::string pretty = run(format, text);
    std::string compact = run(compress, text);
    ASSERT_TRUE(lsp::is_valid_utf8(pretty)) << seed << ": " << text;
    ASSERT_TRUE(lsp::is_valid_utf8(compact)) << seed << ": " << text;
    ASSERT_EQ(run(format, pretty), pretty) << seed << ": " << text;
    ASSERT_EQ(run(compress, compact), compact) << seed << ": " << text;
    ASSERT_EQ(run(compress, pretty), compact) << seed << ": " << text;
    for (const Splice& splice : splices) {
      std::string stretch = stretch_around(text, splice.at, splice.length);
      ASSERT_NE(pretty.find(stretch), std::string::npos) << seed << ": " << stretch << " in " << text;
      ASSERT_NE(compact.find(stretch), std::string::npos) << seed << ": " << stretch << " in " << text;
    }
  }
  // A header with names to splice into stands in some two texts of five.
  EXPECT_GT(spliced, kTexts / 3);
}

}  // namespace
}  // namespace kelv
