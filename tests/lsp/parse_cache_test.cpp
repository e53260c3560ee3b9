// The server keeps one parse per document version, and for a UTF-16 client an index of its
// lines, and answers every request from them. Over a generated editing session, each answer
// of the long-running server must equal the answer of a fresh server that has only just
// opened the same text, for a client that declares nothing and for one that counts UTF-16.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/in_process_server.h"
#include "support/lsp_messages.h"

namespace kelv::lsp {
namespace {

using kelv::testing::did_change;
using kelv::testing::did_close;
using kelv::testing::did_open;
using kelv::testing::InProcessServer;
using kelv::testing::json_quote;
using kelv::testing::request;

constexpr std::string_view kUri = "file:///edited.kelv";

// Pieces of notation that edits insert: whole forms, lone brackets, comments, multi-byte text.
constexpr std::string_view kFragments[] = {
    "{a,b@int}:", "[{name,tags@[str]}]:\n", "(1,2)", "(Ann,[x,y])", "[", "]", "(", ")", ",", "/* c */",
    "\n",         "é",                      "\"q\"", "@{x,y}",       "x", "30",  "@", "{", "}", "\r\n",
};

// A small deterministic generator, so that a failure names a reproducible step.
class Generator {
 public:
  std::uint32_t below(std::uint32_t bound) {
    state_ = state_ * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::uint32_t>(state_ >> 33) % bound;
  }

 private:
  std::uint64_t state_ = 42;
};

bool continues_character(const std::string& text, std::size_t at) {
  return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

// Inserts a fragment or deletes a few bytes, never inside a character: the client sends
// well-formed UTF-8, and the server drops a message that is not.
std::string edited(std::string text, Generator& random) {
  std::size_t at = random.below(static_cast<std::uint32_t>(text.size()) + 1);
  while (continues_character(text, at)) ++at;
  if (random.below(3) == 0) {
    std::size_t end = std::min(text.size(), at + random.below(8));
    while (continues_character(text, end)) ++end;
    return text.erase(at, end - at);
  }
  return text.insert(at, kFragments[random.below(std::size(kFragments))]);
}

std::string position_params(std::uint32_t line, std::uint32_t character) {
  return R"({"textDocument":{"uri":)" + json_quote(kUri) + R"(},"position":{"line":)" + std::to_string(line) +
         R"(,"character":)" + std::to_string(character) + "}}";
}

// Every request the server answers about the document, positions spread over its lines.
std::string requests(Generator& random) {
  std::string document = R"({"textDocument":{"uri":)" + json_quote(kUri) + "}}";
  std::string all = request("1", "textDocument/semanticTokens/full", document) +
                    request("2", "textDocument/inlayHint", document) +
                    request("3", "textDocument/formatting", document);
  for (int i = 0; i < 4; ++i) {
    std::string at = position_params(random.below(4), random.below(24));
    all += request("4", "textDocument/hover", at) + request("5", "textDocument/completion", at) +
           request("6", "kelv/cursorInfo", at);
  }
  return all;
}

void run_editing_session(std::string_view capabilities) {
  SCOPED_TRACE(capabilities);
  const std::string initialize = request("0", "initialize", std::string(R"({"capabilities":)") + std::string(capabilities) + "}");
  Generator random;
  InProcessServer editing;
  std::string text = "[{name,age@int}]:\n(Ann,30)\n(Bo,25)";
  ASSERT_NE(editing.send(initialize + did_open(kUri, text)), "");
  for (int step = 0; step < 300; ++step) {
    SCOPED_TRACE("step " + std::to_string(step) + ", text " + json_quote(text));
    bool reopen = step % 50 == 49;
    std::string change;
    if (reopen) {
      EXPECT_EQ(editing.send(did_close(kUri) + request("9", "textDocument/hover", position_params(0, 1))),
                editing.send(request("9", "textDocument/hover", R"({"textDocument":{"uri":"nowhere"}})")));
      text = edited(text, random);
      change = did_open(kUri, text);
    } else {
      text = edited(text, random);
      change = did_change(kUri, text);
    }
    InProcessServer fresh;
    fresh.send(initialize);
    EXPECT_EQ(editing.send(change), fresh.send(did_open(kUri, text)));  // the diagnostics
    std::string asked = requests(random);
    EXPECT_EQ(editing.send(asked), fresh.send(asked));
  }
}

TEST(ParseCache, AnswersEqualThoseOfAFreshParseOverAnEditingSession) {
  run_editing_session("{}");
  run_editing_session(R"({"general":{"positionEncodings":["utf-16"]},"textDocument":{"inlayHint":{}}})");
}

}  // namespace
}  // namespace kelv::lsp
