// Properties of the formatter over many generated texts, well-formed and broken: the output
// formats to itself, compresses and converts to JSON as the input does, keeps every comment,
// and has no parse failure where the input had none.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory_resource>
#include <string>
#include <vector>

#include "base/output_buffer.h"
#include "notation/comment_placement.h"
#include "notation/conversions.h"
#include "notation/parser.h"
#include "support/conversion_text.h"
#include "support/kelv_text_generator.h"
#include "support/recording_sink.h"

namespace kelv {
namespace {

using testing::Generator;

std::string run(testing::Conversion conversion, std::string_view text) {
  return testing::conversion_text(conversion, text);
}

// JSON text without the blanks outside strings, which carry no value (numbers keep the
// blanks that followed them in the Kelv text).
std::string without_blanks(std::string_view json) {
  std::string out;
  bool in_string = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    char byte = json[i];
    if (in_string) {
      out += byte;
      if (byte == '\\' && i + 1 < json.size()) out += json[++i];
      if (byte == '"') in_string = false;
    } else if (byte == '"') {
      in_string = true;
      out += byte;
    } else if (byte != ' ' && byte != '\t' && byte != '\n' && byte != '\r') {
      out += byte;
    }
  }
  return out;
}

bool has_failures(std::string_view text) {
  auto document = parse(text, std::pmr::get_default_resource());
  return !document.ok() || !document->failures().empty();
}

std::vector<std::string> comment_texts(std::string_view text) {
  std::vector<std::string> texts;
  for (const KeptComment& comment : collect_comments(text, std::pmr::get_default_resource())) {
    texts.emplace_back(text.substr(comment.start, comment.length));
  }
  return texts;
}

TEST(FormatProperties, HoldOverGeneratedTexts) {
  const std::uint64_t kTexts = 20000;
  std::uint64_t well_formed = 0;
  for (std::uint64_t seed = 1; seed <= kTexts; ++seed) {
    Generator generator(seed);
    std::string text = generator.text();
    std::string pretty = run(format, text);
    ASSERT_FALSE(pretty.starts_with("error ")) << seed << ": " << text;
    ASSERT_EQ(run(format, pretty), pretty) << seed << ": " << text;
    ASSERT_EQ(run(compress, pretty), run(compress, text)) << seed << ": " << text;
    ASSERT_EQ(comment_texts(pretty), comment_texts(text)) << seed << ": " << text;
    // A broken text is refused by the conversion to JSON, but its formatted form, with
    // the brackets closed, may well be converted; only well-formed texts are compared.
    if (!has_failures(text)) {
      ++well_formed;
      ASSERT_FALSE(has_failures(pretty)) << seed << ": " << text;
      ASSERT_EQ(without_blanks(run(to_json, pretty)), without_blanks(run(to_json, text))) << seed << ": " << text;
    }
  }
  // The generator must give both kinds in fair numbers for the properties to mean much.
  EXPECT_GT(well_formed, kTexts / 4);
  EXPECT_LT(well_formed, kTexts * 3 / 4);
}

// The server formats from the parse it keeps and a lexing pass for the comments; that must
// give the bytes of formatting the text afresh.
TEST(FormatProperties, AKeptParseFormatsAsAFreshOne) {
  for (std::uint64_t seed = 1; seed <= 4000; ++seed) {
    Generator generator(seed, seed % 2 == 0);
    std::string text = generator.text();
    auto document = parse(text, std::pmr::get_default_resource());
    ASSERT_TRUE(document.ok());
    auto comments = collect_comments(text, std::pmr::get_default_resource());
    auto kept = format_parsed(text, *document, comments, std::pmr::get_default_resource());
    ASSERT_TRUE(kept.ok()) << seed << ": " << text;
    ASSERT_EQ(std::string(*kept), run(format, text)) << seed << ": " << text;
  }
}

// The command line writes the layout through a sink as it is made, in chunks that end
// anywhere: the same bytes as the layout held whole.
TEST(FormatProperties, WrittenAsItIsMadeGivesTheSameBytes) {
  for (std::uint64_t seed = 1; seed <= 4000; ++seed) {
    Generator generator(seed, seed % 2 == 0);
    std::string text = generator.text();
    testing::RecordingSink sink;
    OutputBuffer out(std::pmr::get_default_resource(), sink, seed % 64);
    ASSERT_TRUE(format_into(text, out, std::pmr::get_default_resource()).ok()) << seed << ": " << text;
    ASSERT_EQ(sink.joined(), run(format, text)) << seed << ": " << text;
  }
}

}  // namespace
}  // namespace kelv
