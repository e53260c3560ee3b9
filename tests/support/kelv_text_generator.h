// A small deterministic generator of Kelv texts for property tests: mostly well-formed
// texts of every form, some broken by a dropped or stray byte, some mere soup of fragments.
#pragma once

#include <cstdint>
#include <string>

namespace kelv::testing {

// A small deterministic generator, so that a failing text can be found again by its seed.
class Generator {
 public:
  // `raw_bytes` adds values that hold control bytes, ill-formed UTF-8, leading zeros and
  // escapes that JSON does not know.
  explicit Generator(std::uint64_t seed, bool raw_bytes = false)
      : state_(seed * 2654435761u + 1), raw_bytes_(raw_bytes) {}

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
      static const char* const kRawNames[] = {"\"\\q\"", "\"t\tab\"", "\"\xFF\"", "\"\\u0041\""};
      out += raw_bytes_ && chance(30) ? pick(kRawNames) : pick(kNames);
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
    static const char* const kRawScalars[] = {
        "a\tb",         "\x01\x1F\x7F",   "\xFF\xC3",     "\"\xE2\x82\"", "\"a\\qb\"",    "\"\\u12\"",
        "\"\\ud83d\"", "\"\\ude00x\"", "\"tab\there\"", "\"\\\n\"",   "-007.5",       "00 ",
        "\"\\u00e9\\/\"", "\\q",         "a\"b",         "\"\\\xC3\xA9\"", "\"\\ud83d\\ude00\""};
    std::uint32_t kind = depth > 3 ? 0 : below(4);
    if (kind <= 1) {
      out += raw_bytes_ && chance(40) ? pick(kRawScalars) : pick(kScalars);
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
  bool raw_bytes_;
};

}  // namespace kelv::testing
