// The parse kept through edits must be the parse of the edited text, field for field: every
// node, line start, side table and failure. Edits of generated tables, many of them inside
// one row, some breaking the rows around them.
#include "notation/reparse.h"

#include <gtest/gtest.h>

#include <memory_resource>
#include <string>
#include <vector>

#include "notation/parser.h"
#include "support/kelv_text_generator.h"

namespace kelv {
namespace {

std::string table(testing::Generator& random) {
  static const char* const kHeaders[] = {"{name,age@int,tags@[str]}:\n", "[{a,b@{x,y}}]\n", "{a@[int]}\n", "",
                                         "{a /* c */, b}:"};
  std::string text = random.pick(kHeaders);
  std::uint32_t rows = random.below(120) + 1;
  for (std::uint32_t row = 0; row < rows; ++row) {
    if (row > 0) text += random.chance(50) ? ",\n" : random.chance(50) ? "\n" : " ";
    if (random.chance(3)) {
      // Wide enough for sibling marks inside the row.
      text += "(";
      for (int value = 0; value < 70; ++value) text += value == 0 ? "1" : ",2";
      text += ")";
    } else if (random.chance(1)) {
      text += "(\"" + std::string(70000, 'x') + "\")";  // a token of more than 64 KiB
    } else if (random.chance(85)) {
      text += "(Ann " + std::to_string(row) + "," + std::to_string(random.below(90)) + ",[a,\"b c\"])";
    } else {
      std::string value;
      random.trivia(value);
      text += value;
      text += random.text();
    }
  }
  if (random.chance(50)) text += "\n";
  return text;
}

struct Edit {
  TextEdit bytes;
  std::string inserted;
};

Edit random_edit(testing::Generator& random, const std::string& text) {
  static const char* const kInserted[] = {"", "", "x", ",", "(", ")", "9", "\"", "/*", "*/", "{", "}", "\n",
                                          "[", "]", "@", "\\", "y,z", "(1,2)", "é", " ", ":", ",\n("};
  auto size = static_cast<std::uint32_t>(text.size());
  Edit edit;
  edit.bytes.start = random.below(size + 1);
  edit.bytes.removed = random.chance(40) ? std::min(size - edit.bytes.start, random.below(4)) : 0;
  edit.inserted = random.pick(kInserted);
  edit.bytes.inserted = static_cast<std::uint32_t>(edit.inserted.size());
  return edit;
}

void expect_same(const Document& kept, const Document& fresh, const std::string& context) {
  const Tree& a = *kept.root().tree();
  const Tree& b = *fresh.root().tree();
  ASSERT_EQ(a.text, b.text) << context;
  ASSERT_EQ(a.nodes.size(), b.nodes.size()) << context;
  for (std::size_t at = 0; at < a.nodes.size(); ++at) {
    const NodeRecord& x = a.nodes[at];
    const NodeRecord& y = b.nodes[at];
    ASSERT_TRUE(x.offset == y.offset && x.subtree_end == y.subtree_end && x.length == y.length && x.kind == y.kind &&
                x.token_kind == y.token_kind)
        << context << " node " << at;
  }
  ASSERT_EQ(a.line_starts, b.line_starts) << context;
  ASSERT_EQ(a.long_lengths, b.long_lengths) << context;
  ASSERT_EQ(a.header_entries, b.header_entries) << context;
  // The marks of each wide node; where the groups lie in the shared array is free.
  ASSERT_EQ(a.wide_nodes.size(), b.wide_nodes.size()) << context;
  for (std::size_t at = 0; at < a.wide_nodes.size(); ++at) {
    ASSERT_EQ(a.wide_nodes[at].node, b.wide_nodes[at].node) << context;
    std::span<const std::uint32_t> x = a.marks_of(a.wide_nodes[at].node);
    std::span<const std::uint32_t> y = b.marks_of(b.wide_nodes[at].node);
    ASSERT_EQ(std::vector<std::uint32_t>(x.begin(), x.end()), std::vector<std::uint32_t>(y.begin(), y.end())) << context;
  }
  ASSERT_EQ(kept.failures().size(), fresh.failures().size()) << context;
  for (std::size_t at = 0; at < kept.failures().size(); ++at) {
    const ParseFailure& x = kept.failures()[at];
    const ParseFailure& y = fresh.failures()[at];
    ASSERT_TRUE(x.message == y.message && x.line == y.line && x.column == y.column && x.end_line == y.end_line &&
                x.end_column == y.end_column && x.severity == y.severity)
        << context << " failure " << at << ": " << x.message << " " << x.line << ":" << x.column << " against "
        << y.message << " " << y.line << ":" << y.column;
  }
}

TEST(Reparse, KeptParseEqualsAFreshOneAfterEveryEdit) {
  std::pmr::memory_resource* memory = std::pmr::new_delete_resource();
  std::size_t kept_count = 0;
  std::size_t edits = 0;
  for (std::uint64_t seed = 1; seed <= 500; ++seed) {
    testing::Generator random(seed);
    std::string text = table(random);
    auto document = parse(text, memory);
    ASSERT_TRUE(document);
    for (int step = 0; step < 40; ++step) {
      Edit edit = random_edit(random, text);
      std::string context = "seed " + std::to_string(seed) + " step " + std::to_string(step);
      // The document reads only the size of the text it was made from; its nodes are
      // offsets into the edited one.
      text = text.substr(0, edit.bytes.start) + edit.inserted + text.substr(edit.bytes.start + edit.bytes.removed);
      auto kept = reparse_edit(*document, text, edit.bytes);
      ASSERT_TRUE(kept) << context;
      ++edits;
      auto fresh = parse(text, memory);
      ASSERT_TRUE(fresh);
      if (*kept) {
        ++kept_count;
        expect_same(*document, *fresh, context);
        if (::testing::Test::HasFatalFailure()) return;
      }
      document = std::move(fresh);
    }
  }
  // Most edits of a table fall inside one row.
  EXPECT_GT(kept_count * 2, edits);
}

}  // namespace
}  // namespace kelv
