// The real server under bad and outsized input: whatever arrives, it must end with status
// 0, never by a signal, and write nothing but well-formed frames of valid UTF-8 JSON.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/lsp_messages.h"
#include "support/process.h"

namespace kelv::testing {
namespace {

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// Runs a session and checks the output's shape; returns the bodies written.
std::vector<std::string> run_and_split(const std::string& input, const std::string& name) {
  ProcessOptions options;
  options.timeout_seconds = 300;
  auto result = run_lsp_kelv({}, input, options);
  EXPECT_EQ(result.status, 0) << name;
  EXPECT_EQ(result.signal, 0) << name;
  EXPECT_EQ(result.err, "") << name;
  std::vector<std::string> bodies;
  std::string problem;
  EXPECT_TRUE(split_frames(result.out, &bodies, &problem)) << name << ": " << problem;
  for (const std::string& body : bodies) {
    EXPECT_TRUE(body.starts_with(R"({"jsonrpc":"2.0",)")) << name << ": " << body.substr(0, 80);
    EXPECT_TRUE(is_valid_utf8(body)) << name;
  }
  return bodies;
}

std::size_t count_of(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

TEST(ServerRobustness, AnswersEveryRequestWhateverShapeItsParamsHave) {
  const char* methods[] = {"initialize",
                           "initialized",
                           "textDocument/didOpen",
                           "textDocument/didChange",
                           "textDocument/didClose",
                           "textDocument/hover",
                           "textDocument/completion",
                           "textDocument/formatting",
                           "textDocument/semanticTokens/full",
                           "textDocument/inlayHint",
                           "kelv/cursorInfo",
                           "workspace/executeCommand",
                           "unknown/method"};
  const char* params[] = {
      "null", "1", "-7.5e300", "\"text\"", "[]", "[1,{}]", "{}", R"({"textDocument":null})",
      R"({"textDocument":{"uri":5}})", R"({"textDocument":{"uri":"file:///open.kelv"}})",
      R"({"textDocument":{"uri":"file:///open.kelv"},"position":{"line":-1,"character":99999999999}})",
      R"({"textDocument":{"uri":"file:///open.kelv"},"position":{"line":1,"character":3},"range":"x"})",
      R"({"textDocument":{"uri":"file:///open.kelv"},"position":{"line":0,"character":2},)"
      R"("range":{"start":{"line":9,"character":9},"end":{"line":0,"character":0}},"options":[]})",
      R"({"command":"kelv.toJSON","arguments":[]})", R"({"command":"kelv.compress","arguments":[1,null]})",
      R"({"command":"kelv.fromJSON","arguments":["file:///open.kelv"]})",
      R"({"command":"kelv.toJSON","arguments":[{"uri":"file:///open.kelv"}]})",
      R"({"command":7,"arguments":{"a":1}})", R"({"contentChanges":[{"text":null}],"textDocument":{"uri":[]}})"};
  std::string input = did_open("file:///open.kelv", "{a@int,b@[{c,d}]}:(1,[(x,y)]),(\"s\",[(,)]),(2");
  std::size_t answered = 0;
  int id = 0;
  for (std::string_view method : methods) {
    // The notifications of the table never reply, even when they carry an id.
    bool replies = method != "initialized" && !method.starts_with("textDocument/did");
    for (const char* each : params) {
      input += request(std::to_string(++id), method, each);
      answered += replies ? 1 : 0;
    }
  }
  input += shutdown_request(0);
  std::vector<std::string> bodies = run_and_split(input, "every method");
  std::size_t responses = 0;
  for (const std::string& body : bodies) responses += body.find(R"("id":)") != std::string::npos ? 1 : 0;
  EXPECT_EQ(responses, answered + 1);  // and the shutdown
}

TEST(ServerRobustness, SurvivesRandomBytesAndBrokenFrames) {
  // Fragments of real traffic cut and shuffled; a fixed seed keeps the run reproducible.
  const std::vector<std::string> pieces = {
      request("1", "initialize", "{}"), did_open("u", "{a,b}:(1,2),(3"), did_change("u", "{a-b}\n(1)"),
      request("2", "textDocument/hover", R"({"textDocument":{"uri":"u"},"position":{"line":0,"character":1}})"),
      "Content-Length: 5\r\n\r\n", "Content-Length: 99999999999\r\n", "Content-Length: -1\r\n", "\r\n", "\n",
      "Content-Type: x\r\n", "{\"method\":", "\xff\xfe\x00\x01", "]]]]", std::string(5000, 'x'),
      notification("textDocument/didClose", R"({"textDocument":{"uri":"u"}})")};
  std::mt19937 random(20261216);
  for (int run = 0; run < 120; ++run) {
    std::string input;
    int count = static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) {
      const std::string& piece = pieces[random() % pieces.size()];
      std::size_t cut = random() % 4 == 0 ? random() % (piece.size() + 1) : piece.size();
      input += piece.substr(0, cut);
    }
    run_and_split(input, std::string("run ") + std::to_string(run));
  }
}

TEST(ServerRobustness, PublishesForDocumentsOfManyMegabytes) {
  // 16 MiB of valid tuples, then 4 MiB where every tuple has a value too many.
  std::string valid = "[{name,age@int,tags@[str]}]:\n";
  while (valid.size() < (std::size_t{16} << 20)) valid += "(Alice,30,[a,b,c]),(Bob,25,[]),(\"Carol D\",41,[x])\n";
  std::string invalid = "{a,b}\n";
  while (invalid.size() < (std::size_t{4} << 20)) invalid += "(1,2,3)\n";
  std::string input = did_open("file:///big.kelv", valid) + did_change("file:///big.kelv", invalid) +
                      did_close("file:///big.kelv") + shutdown_request();
  std::vector<std::string> bodies = run_and_split(input, "large documents");
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_EQ(bodies[0], diagnostics_body("file:///big.kelv", "[]"));
  EXPECT_EQ(count_of(bodies[1], "tuple has 3 values but schema has 2 fields"), (invalid.size() - 6) / 8);
}

TEST(ServerRobustness, ReadsBodiesLargerThanItTrustsAtOnce) {
  // Past 64 MiB the body grows as its bytes arrive; a length that the input never fills
  // costs no more memory than the bytes that came.
  std::string huge_params = json_quote(std::string((std::size_t{80} << 20) + 3, 'x'));
  std::string input = request("1", "unknown/method", huge_params) + request("2", "unknown/method");
  std::vector<std::string> bodies = run_and_split(input, "80 MiB body");
  EXPECT_EQ(bodies, (std::vector<std::string>{result_body("1", "null"), result_body("2", "null")}));
  std::string unfilled = "Content-Length: 99999999999\r\n\r\n" + std::string(std::size_t{70} << 20, ' ');
  EXPECT_TRUE(run_and_split(unfilled, "unfilled length").empty());
}

TEST(ServerRobustness, HandlesNestingAMillionDeep) {
  constexpr std::size_t kDepth = 1'000'000;
  std::string schemas;
  for (std::size_t i = 0; i < kDepth; ++i) schemas += "{a@";
  schemas += "int";
  schemas += std::string(kDepth, '}');
  std::string tuples = std::string("{a}:") + std::string(kDepth, '(') + std::string(kDepth, ')');
  std::string arrays(100'000, '[');
  std::string unclosed_schemas;
  for (std::size_t i = 0; i < 100'000; ++i) unclosed_schemas += "{a@";
  std::string deep_id = std::string(kDepth, '[') + "1" + std::string(kDepth, ']');
  std::string deep_params(kDepth, '[');  // never closed: no JSON, dropped

  std::string input = did_open("file:///schemas.kelv", schemas) + did_open("file:///tuples.kelv", tuples) +
                      did_open("file:///arrays.kelv", arrays) + did_open("file:///unclosed.kelv", unclosed_schemas) +
                      request(deep_id, "unknown/method") + frame("{\"method\":\"x\",\"id\":1,\"params\":" + deep_params) +
                      shutdown_request();
  std::vector<std::string> bodies = run_and_split(input, "deep nesting");
  ASSERT_EQ(bodies.size(), 6u);
  EXPECT_EQ(bodies[0], diagnostics_body("file:///schemas.kelv", "[]"));
  // The tuple nested a million deep is one top-level tuple with one value.
  EXPECT_EQ(bodies[1], diagnostics_body("file:///tuples.kelv", "[]"));
  EXPECT_EQ(count_of(bodies[2], "expected rbracket"), 100'000u);
  EXPECT_EQ(count_of(bodies[3], "expected type annotation"), 1u);  // the "@" at the end
  EXPECT_EQ(count_of(bodies[3], "expected rbrace"), 100'000u);
  EXPECT_EQ(bodies[4], result_body(deep_id, "null"));
}

TEST(ServerRobustness, KeepsItsOutputValidUtf8) {
  // Bytes of a multi-byte character stand alone in a schema; their messages must still be
  // valid UTF-8 strings, and so must every echo of text the client sent.
  std::string input = did_open("file:///ü.kelv", "{é,a-é,\"ü\"}:(ö)") + request(R"("ß")", "x");
  std::vector<std::string> bodies = run_and_split(input, "non-ASCII");
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_NE(bodies[0].find("in field name '\xEF\xBF\xBD'"), std::string::npos) << bodies[0];
  // Raw invalid UTF-8, and escapes of lone surrogates, make a message that is no JSON.
  std::string invalid = frame("{\"method\":\"textDocument/didOpen\",\"params\":{\"textDocument\":{\"uri\":\"\xC3\",\"text\":\"x\"}}}") +
                        frame(R"({"method":"textDocument/didOpen","params":{"textDocument":{"uri":"u","text":"\udc00"}}})") +
                        frame("{\"method\":\"textDocument/didOpen\",\"params\":{\"textDocument\":{\"uri\":\"u\",\"text\":\"\xED\xA0\x80\"}}}");
  EXPECT_TRUE(run_and_split(invalid, "invalid UTF-8").empty());
}

}  // namespace
}  // namespace kelv::testing
