// Folding passes over rows that lie on one line: what it writes must be what a walk of every
// entry writes, on tables where rows, strings and comments now and then span lines.
#include "lsp/folding_ranges.h"

#include <gtest/gtest.h>

#include <memory_resource>
#include <string>

#include "notation/parser.h"
#include "support/kelv_text_generator.h"

namespace kelv::lsp {
namespace {

std::string table(testing::Generator& random) {
  static const char* const kRows[] = {
      "(Ann, 30)", "(Bo, \"two\nlines\")", "(Cy,\n  41)", "(Di, 1) /* note */", "(Ed, 2) /* note\nover two */",
      "(Fa, [1,\n2])", "/* alone */ (Gu, 3)", "(Ha, 4)\r", "(Io, 5) (Ju, 6)", "(Ka, (1, 2))", "(La,\n)", "{c, d}:",
      "(Mo, \"open", "(Ny, 7",
  };
  std::string text = random.chance(50) ? "[{name, age@int}]:\n" : "";
  for (std::uint32_t row = random.below(300) + 1; row > 0; --row) {
    text += random.chance(85) ? "(Row, 1)" : random.pick(kRows);
    text += random.chance(70) ? ",\n" : random.chance(50) ? "\n" : random.chance(50) ? ", " : "\n\n  ";
  }
  return text;
}

std::string folds(const Document& document, std::string_view text, std::uint32_t limit, FoldWalk walk) {
  std::pmr::monotonic_buffer_resource memory;
  OutputBuffer out;
  write_folding_ranges(document.root(), text, limit, &memory, out, walk);
  return std::string(out.view());
}

TEST(FoldingRanges, PassingOverOneLineRowsChangesNothing) {
  testing::Generator random(11);
  for (int round = 0; round < 300; ++round) {
    std::string text = table(random);
    std::pmr::monotonic_buffer_resource memory;
    auto document = parse(text, &memory);
    ASSERT_TRUE(document.ok());
    for (std::uint32_t limit : {UINT32_MAX, 5u, 40u}) {
      ASSERT_EQ(folds(*document, text, limit, FoldWalk::pass_over_one_line_entries),
                folds(*document, text, limit, FoldWalk::every_entry))
          << "limit " << limit << " in\n" << text;
    }
  }
}

}  // namespace
}  // namespace kelv::lsp
