// A converted text escaped into a reply piece by piece: wherever the pieces are cut, even
// inside a character, the reply gets what one JSON string of the whole text holds, and a
// text that is not valid UTF-8 as a whole is refused.
#include "lsp/escaped_text.h"

#include <gtest/gtest.h>

#include <string>

#include "json/json_writer.h"

namespace kelv::lsp {
namespace {

struct Escaped {
  std::string body;
  bool valid;
};

// `text` handed on in pieces of `size` bytes.
Escaped escape_in_pieces(std::string_view text, std::size_t size) {
  OutputBuffer reply;
  EscapedText escaped(reply);
  for (std::size_t at = 0; at < text.size(); at += size) EXPECT_TRUE(escaped.write(text.substr(at, size)).ok());
  return {std::string(reply.view()), escaped.valid()};
}

TEST(EscapedText, PiecesCutAnywhereGiveTheWholeTextsString) {
  // One, two, three and four bytes a character, and bytes JSON escapes.
  const std::string text = "a\"b\\c\n\t\x01 \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 end \xF0\x9F\x98\x80";
  OutputBuffer whole;
  write_json_string(text, whole);
  const std::string expected(whole.view().substr(1, whole.view().size() - 2));
  for (std::size_t size = 1; size <= text.size(); ++size) {
    Escaped got = escape_in_pieces(text, size);
    EXPECT_TRUE(got.valid) << size;
    EXPECT_EQ(got.body, expected) << size;
  }
}

TEST(EscapedText, RefusesATextThatIsNotValidUtf8AsAWhole) {
  const char* const texts[] = {
      "ab\xC3",                  // a character the text's end cuts
      "ab\xC3,\xA9",             // its bytes apart
      "\xE2\x82",                // a character without its last byte
      "x\xFF",                   // a byte no character begins with
      "\xC0\xAF",                // an overlong form
      "\xED\xA0\x80",            // a surrogate
      "ok \xF0\x9F\x98\x80 \x80",  // a stray continuation byte after a whole character
  };
  for (const char* text : texts) {
    for (std::size_t size = 1; size <= 8; ++size) EXPECT_FALSE(escape_in_pieces(text, size).valid) << text << " " << size;
  }
}

}  // namespace
}  // namespace kelv::lsp
