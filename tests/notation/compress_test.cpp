// Unit tests of the compressor: over many generated texts the compact form reads back as
// the same tree and is a fixed point; allocation failure anywhere gives OutOfMemory.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory_resource>
#include <string>

#include "notation/conversions.h"
#include "notation/lexer.h"
#include "notation/parser.h"
#include "notation/trim.h"
#include "support/failing_resource.h"

namespace kelv {
namespace {

// The tree without positions: kinds, and the texts as the compact form writes them.
std::string shape(Node node) {
  std::string out = std::to_string(static_cast<int>(node.kind()));
  if (node.kind() == NodeKind::scalar) {
    out.append(node.text().empty() ? "<omitted>" : std::string(trim_blanks(node.text())));
  } else if (node.kind() == NodeKind::field || node.kind() == NodeKind::scalar_type) {
    out.append(node.text());
  }
  out.append("(");
  for (Node child : node.children()) out.append(shape(child)).append(" ");
  out.append(")");
  return out;
}

std::string shape_of(std::string_view text) {
  auto document = parse(text, std::pmr::get_default_resource());
  EXPECT_TRUE(document.ok());
  return document.ok() ? shape(document->root()) : "";
}

bool has_failures(std::string_view text) {
  auto document = parse(text, std::pmr::get_default_resource());
  return !document.ok() || document->has_errors();
}

// Texts whose compact form cannot read back the same are left out: an unterminated
// string or comment swallows the closers written after it, and so does a backslash that
// is the last byte of the text.
bool ends_unterminated(std::string_view text) {
  if (!text.empty() && text.back() == '\\') return true;
  Lexer lexer(text);
  for (Token token = lexer.next(); token.kind != TokenKind::eof; token = lexer.next()) {
    if (token.kind == TokenKind::invalid && (token.text[0] == '"' || token.text.starts_with("/*"))) return true;
  }
  return false;
}

std::string compressed(std::string_view text) {
  auto result = compress(text, std::pmr::get_default_resource());
  EXPECT_TRUE(result.ok());
  return result.ok() ? std::string(*result) : "";
}

// Random texts from pieces that exercise both lexer modes, escapes, blanks and comments.
class TextGenerator {
 public:
  std::string next() {
    static const char* const kPieces[] = {"{", "}", "(", ")", "[", "]", ":", "@", ",", ",", "\n", " ", "\t",
                                          "a", "b c", "1", "-2.5", "true", "int", "\"q\"", "\"x y\"", "/*c*/",
                                          "\\", "\\ ", "x\\ ", "_", "$", "\r\n", "::", "7 "};
    std::string text;
    for (std::uint64_t i = 0, n = 1 + below(14); i < n; ++i) text += kPieces[below(std::size(kPieces))];
    return text;
  }

 private:
  std::uint64_t below(std::uint64_t bound) {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return (state_ >> 33) % bound;
  }
  std::uint64_t state_ = 12345;
};

// A text without parse failures comes back as the same tree, and its compact form is a
// fixed point. Headerless values on separate lines are the usual trap here.
TEST(CompressProperties, SoundTextsReadBackAsTheSameTree) {
  TextGenerator generator;
  int checked = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text = generator.next();
    if (ends_unterminated(text) || has_failures(text)) continue;
    std::string once = compressed(text);
    EXPECT_EQ(shape_of(once), shape_of(text)) << "text [" << text << "] compact [" << once << "]";
    EXPECT_EQ(compressed(once), once) << "text [" << text << "]";
    ++checked;
  }
  EXPECT_GT(checked, 5000);
}

// A faulty text is written as the parser read it, unclosed brackets closed; compressing
// the result again changes nothing: no closer is swallowed by a value or a missing type.
TEST(CompressProperties, FaultyTextsGiveAFixedPoint) {
  TextGenerator generator;
  int checked = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text = generator.next();
    if (ends_unterminated(text) || !has_failures(text)) continue;
    std::string once = compressed(text);
    EXPECT_EQ(compressed(once), once) << "text [" << text << "]";
    ++checked;
  }
  EXPECT_GT(checked, 5000);
}

// Any text, unterminated strings and comments and a last lone backslash included: what
// the compressor writes, compressed again, stays as it is. Generated texts, then the
// examples cut and spliced at random places.
TEST(CompressProperties, CompressingTwiceChangesNothing) {
  TextGenerator generator;
  for (int round = 0; round < 20000; ++round) {
    std::string text = generator.next();
    std::string once = compressed(text);
    EXPECT_EQ(compressed(once), once) << "text [" << text << "]";
  }
  const std::string sources[] = {
      "[{name, age@int, tags@[str], home@{city, zip@int}}]:\n(Ann Lee, 30, [a, b], (Oslo, 150)),\n"
      "(\"Bob\", , [], (\"x, y\", 7)) /* last */",
      "{a@[[{b@bool}]], \"q r\"@float}:([[(true)]], -1.5e3) (x\\, y\\\\) /* c */ [1, 2,, 3]",
  };
  std::uint64_t state = 7;
  auto below = [&](std::size_t bound) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::size_t>((state >> 33) % bound);
  };
  for (int round = 0; round < 20000; ++round) {
    const std::string& a = sources[below(2)];
    const std::string& b = sources[below(2)];
    std::size_t cut = below(a.size() + 1);
    std::size_t from = below(b.size() + 1);
    std::string text = a.substr(0, cut) + b.substr(from, below(b.size() - from + 1));
    std::string once = compressed(text);
    EXPECT_EQ(compressed(once), once) << "text [" << text << "]";
  }
}

TEST(CompressProperties, RunningOutOfMemoryGivesOutOfMemory) {
  const std::string text = "[{a@int, b@[{c}]}]:(1, [(x), (y)]),\n(2, [,]) /*n*/ (3\n";
  const std::string expected = "[{a@int,b@[{c}]}]:(1,[(x),(y)]),(2,[,]),(3)";
  testing::expect_out_of_memory_until_enough(compress, text, expected);
}

}  // namespace
}  // namespace kelv
