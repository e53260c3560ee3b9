// Properties of the formatter over many generated texts, well-formed and broken: the output
// formats to itself, compresses and converts to JSON as the input does, keeps every comment,
// and has no parse failure where the input had none.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory_resource>
#include <string>
#include <vector>

#include "notation/comment_placement.h"
#include "notation/conversions.h"
#include "notation/parser.h"

namespace kelv {
namespace {

// A small deterministic generator, so that a failing text can be found again by its seed.
class Generator {
 public:
  explicit Generator(std::uint64_t seed) : state_(seed * 2654435761u + 1) {}

  std::uint32_t below(std::uint32_t bound) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<std::uint32_t>(state_ % bound);
  }
  bool chance(std::uint32_t percent) { return below(100) < percent; }
  template <class T, std::size_t N>
  const T& pick(const T (&items)[N]) { return items[below(N)]; }

  // Blanks, line feeds and comments that may stand between any two tokens.
  void trivia(std::string& out) {
    static const char* const kTrivia[] = {" ", "\n", "\t", "\r\n", "/*c*/", " /* two\nlines */ ", "\n/**/\n"};
    while (chance(30)) out += pick(kTrivia);
  }

  std::string document() {
    std::string out;
    trivia(out);
    std::uint32_t form = below(3);
    if (form == 0) schema(out, 0);
    if (form == 1) out += "[", trivia(out), schema(out, 0), trivia(out), out += "]";
    if (form < 2) {
      trivia(out);
      if (chance(80)) out += ":";
    }
    std::uint32_t entries = below(4);
    for (std::uint32_t i = 0; i < entries; ++i) {
      trivia(out);
      if (i > 0 && form < 2 && chance(80)) out += ",";
      if (i > 0 && form == 2 && chance(50)) out += "\n";
      trivia(out);
      value(out, 0);
    }
    trivia(out);
    return out;
  }

  // Mostly well-formed texts, some with a byte dropped or stray bytes put in, and some
  // mere soup of fragments.
  std::string text() {
    static const char* const kStray[] = {"(", ")", "[", "]", "{", "}", ",", ":", "@", "\"", "/*", "*/",
                                         "$", "\\", "\n", "a", " ", "\r", "\t", "int", "x y", "/**/", "\\\n"};
    if (chance(10)) {
      std::string soup;
      for (std::uint32_t n = below(30); n > 0; --n) soup += pick(kStray);
      return soup;
    }
    std::string out = document();
    if (!out.empty() && chance(45)) out.erase(below(static_cast<std::uint32_t>(out.size())), 1);
    while (chance(35)) out.insert(below(static_cast<std::uint32_t>(out.size()) + 1), pick(kStray));
    return out;
  }

 private:
  void schema(std::string& out, int depth) {
    out += "{";
    std::uint32_t fields = below(4);
    for (std::uint32_t i = 0; i < fields; ++i) {
      trivia(out);
      if (i > 0) out += chance(80) ? "," : "\n";
      trivia(out);
      static const char* const kNames[] = {"a", "name", "b_2", "\"quoted name\"", "x"};
      out += pick(kNames);
      if (chance(60)) {
        trivia(out);
        out += "@";
        type(out, depth);
      }
    }
    trivia(out);
    out += "}";
  }

  void type(std::string& out, int depth) {
    static const char* const kTypes[] = {"int", "float", "str", "bool"};
    std::uint32_t kind = depth > 2 ? 0 : below(4);
    if (kind <= 1) out += pick(kTypes);
    if (kind == 2) schema(out, depth + 1);
    if (kind == 3) {
      out += "[";
      if (chance(50)) {
        schema(out, depth + 1);
      } else {
        out += pick(kTypes);
      }
      trivia(out);
      out += "]";
    }
  }

  void value(std::string& out, int depth) {
    static const char* const kScalars[] = {"1",     "-2.5e3", "true",  "Ann Lee ", "x\\,y", "\"s, t\"",
                                           "007",   "null",   "a\\ ",  "é",        "word", "false "};
    std::uint32_t kind = depth > 3 ? 0 : below(4);
    if (kind <= 1) {
      out += pick(kScalars);
      return;
    }
    const char* open = kind == 2 ? "(" : "[";
    const char* close = kind == 2 ? ")" : "]";
    out += open;
    std::uint32_t values = below(5);
    for (std::uint32_t i = 0; i < values; ++i) {
      trivia(out);
      if (i > 0 || chance(10)) out += chance(85) ? "," : "";
      trivia(out);
      if (chance(90)) value(out, depth + 1);
    }
    trivia(out);
    if (chance(10)) out += ",";
    out += close;
  }

  std::uint64_t state_;
};

std::string run(Result<std::pmr::string> (*operation)(std::string_view, std::pmr::memory_resource*),
                std::string_view text) {
  auto result = operation(text, std::pmr::get_default_resource());
  if (!result.ok()) return std::string("error ") + std::string(error_name(result.error()));
  return std::string(*result);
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

}  // namespace
}  // namespace kelv
