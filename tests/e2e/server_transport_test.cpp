// End-to-end tests of the server's framing and lifecycle: framed bytes go into the real
// binary's standard input, and its standard output must be exactly the expected frames.
#include <gtest/gtest.h>

#include <string>

#include "support/lsp_messages.h"
#include "support/process.h"

namespace kelv::testing {
namespace {

// Feeds the server binary whole sessions of raw bytes and compares everything it writes with the
// exact frames expected. Each test builds a table of cases and hands it to one checker, which
// starts a new process per case, so no state passes from one case to the next. Most framing cases
// wrap the same 44-byte shutdown body, so one known reply shows that the body was read whole, and
// empty output shows that it was not handled. The cases on broken bodies and lifecycle instead
// chain several messages, and the replies that come back tell which ones were acted on.
constexpr std::string_view kShutdownBody = R"({"jsonrpc":"2.0","id":1,"method":"shutdown"})";  // 44 bytes
// Doubles as the expected answer to shutdown_request() called without an argument, so it holds
// only while that helper sends id 1 by default.
constexpr std::string_view kShutdownReply = R"({"jsonrpc":"2.0","id":1,"result":null})";
// The adjacent literals join with nothing between them, so each piece must carry its own commas.
// The reply is compared byte for byte: a capability added, reordered or renamed in the server has
// to be changed here too. Clients refer to token types by their index in the legend, from 0 for
// "keyword" to 7 for "parameter", so the order of that list matters as much as its names.
constexpr std::string_view kInitializeResult =
    R"({"capabilities":{"textDocumentSync":1,"completionProvider":{"triggerCharacters":[":","{","[","(",","]},)"
    R"("hoverProvider":true,"documentFormattingProvider":true,"inlayHintProvider":true,)"
    R"("semanticTokensProvider":{"legend":{"tokenTypes":["keyword","type","variable","string","number",)"
    R"("comment","operator","parameter"],"tokenModifiers":[]},"full":true}},)"
    R"("serverInfo":{"name":"lsp-kelv","version":"0.1.0"}})";

// One process run: all of standard input, and all of standard output that must result. An empty
// output means that the server must write nothing at all.
struct SessionCase {
  const char* name;
  std::string input;
  std::string output;
};

// Each case runs without arguments, which selects the server mode. A quiet end is still a success
// here: status 0 and an empty standard error are required even when the input is broken.
void expect_sessions(const std::vector<SessionCase>& cases) {
  for (const auto& c : cases) {
    auto result = run_lsp_kelv({}, c.input);
    // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the name tells
    // which row of the table failed.
    EXPECT_EQ(result.out, c.output) << c.name;
    EXPECT_EQ(result.err, "") << c.name;
    EXPECT_EQ(result.status, 0) << c.name;
  }
}

// A header block of these lines, each ended by "\r\n", then the empty line and the body.
std::string with_headers(std::initializer_list<std::string_view> lines, std::string_view body) {
  std::string text;
  // The order of the lines is kept, because the cases with two Content-Length lines depend on
  // which comes last. An empty list leaves just the blank line before the body.
  for (std::string_view line : lines) text.append(line).append("\r\n");
  return text.append("\r\n").append(body);
}

// The length must come out as exactly 44 for the reply to appear. Were the first line to win in
// "later line wins", the body would be the 3 bytes `{"j`, which is no JSON.
TEST(ServerTransport, ReadsTheContentLengthAsWrittenOnTheLastValidLine) {
  const std::string answered = frame(kShutdownReply);
  // Underscores count only between digits: "+0__4_4" reads as 044, thus 44, while "_44" and "44_"
  // are refused. A malformed Content-Length line also discards a good value read before it,
  // whereas an unknown header such as "X: y" leaves that value alone. Zero is refused like a
  // missing length, and 18446744073709551616 is 2^64, one more than 64 bits hold.
  expect_sessions({
      {"plain", with_headers({"Content-Length: 44"}, kShutdownBody), answered},
      {"no blank after the colon", with_headers({"Content-Length:44"}, kShutdownBody), answered},
      {"blanks around the digits", with_headers({"Content-Length: \t 44 \t"}, kShutdownBody), answered},
      {"plus sign", with_headers({"Content-Length: +44"}, kShutdownBody), answered},
      {"underscores inside", with_headers({"Content-Length: 4_4"}, kShutdownBody), answered},
      {"several underscores", with_headers({"Content-Length: +0__4_4"}, kShutdownBody), answered},
      {"later line wins", with_headers({"Content-Length: 3", "Content-Length: 44"}, kShutdownBody), answered},
      {"content type ignored",
       with_headers({"Content-Type: application/vscode-jsonrpc; charset=utf-8", "Content-Length: 44"}, kShutdownBody),
       answered},
      {"unknown header ignored", with_headers({"Content-Length: 44", "X: y"}, kShutdownBody), answered},
      {"line feeds alone", std::string("Content-Length: 44\n\n") + std::string(kShutdownBody), answered},
      {"several carriage returns", std::string("Content-Length: 44\r\r\r\n\r\r\n") + std::string(kShutdownBody), answered},
      // A header block without a usable length ends the server quietly.
      {"lower case name", with_headers({"content-length: 44"}, kShutdownBody), ""},
      {"leading blank", with_headers({" Content-Length: 44"}, kShutdownBody), ""},
      {"letters after digits", with_headers({"Content-Length: 44x"}, kShutdownBody), ""},
      {"empty value", with_headers({"Content-Length:"}, kShutdownBody), ""},
      {"blank value", with_headers({"Content-Length:  "}, kShutdownBody), ""},
      {"later malformed line resets", with_headers({"Content-Length: 44", "Content-Length: 4 4"}, kShutdownBody), ""},
      {"underscore first", with_headers({"Content-Length: _44"}, kShutdownBody), ""},
      {"underscore last", with_headers({"Content-Length: 44_"}, kShutdownBody), ""},
      {"sign alone", with_headers({"Content-Length: +"}, kShutdownBody), ""},
      {"two signs", with_headers({"Content-Length: +-44"}, kShutdownBody), ""},
      {"negative", with_headers({"Content-Length: -44"}, kShutdownBody), ""},
      {"negative zero", with_headers({"Content-Length: -0"}, kShutdownBody), ""},
      {"zero", with_headers({"Content-Length: 0"}, kShutdownBody), ""},
      {"over 64 bits", with_headers({"Content-Length: 18446744073709551616"}, kShutdownBody), ""},
      {"hexadecimal", with_headers({"Content-Length: 0x2c"}, kShutdownBody), ""},
      {"no header at all", with_headers({}, kShutdownBody), ""},
  });
}

// Here the input stops too early, announces more than it delivers, or has a header line that is
// too long. The lengths 2^64-1 and 2^62 fit in 64 bits, yet must cause neither a crash nor a
// report when only 44 bytes follow.
TEST(ServerTransport, EndsQuietlyOnBrokenFrames) {
  expect_sessions({
      {"empty input", "", ""},
      {"input ends inside the header", "Content-Length: 44\r\n", ""},
      {"input ends without a line feed", "Content-Length: 44", ""},
      {"body shorter than announced", "Content-Length: 100\r\n\r\n{\"method\":\"x\",\"id\":1}", ""},
      {"largest 64-bit length", with_headers({"Content-Length: 18446744073709551615"}, kShutdownBody), ""},
      {"length past any memory", with_headers({"Content-Length: 4611686018427387904"}, kShutdownBody), ""},
      {"header line longer than the buffer",
       with_headers({std::string("X-Long: ") + std::string(5000, 'a'), "Content-Length: 44"}, kShutdownBody), ""},
      // A line with its line feed must fit in 4096 bytes: 4095 bytes do, 4096 do not.
      {"longest header line", std::string("X") + std::string(4094, 'a') + "\nContent-Length: 44\n\n" + std::string(kShutdownBody),
       frame(kShutdownReply)},
      {"header line one byte too long",
       std::string("X") + std::string(4095, 'a') + "\nContent-Length: 44\n\n" + std::string(kShutdownBody), ""},
  });
}

// A well-framed body that cannot be used costs only itself. The shutdown behind it must still be
// answered, which also shows that the bad body was consumed to its last byte.
TEST(ServerTransport, DropsBodiesThatAreNoRequestAndGoesOn) {
  const std::string answered = frame(kShutdownReply);
  // Most of the bad bodies carry id 2 while the shutdown has id 1, so a reply to the wrong message
  // would show up as an extra frame. The array holds a shutdown request and must not be run as a
  // batch.
  expect_sessions({
      {"empty object", frame("{}") + shutdown_request(), answered},
      {"not JSON", frame("xyz") + shutdown_request(), answered},
      {"truncated JSON", frame(R"({"method":"shutdown")") + shutdown_request(), answered},
      {"trailing bytes", frame(R"({"method":"x","id":2} x)") + shutdown_request(), answered},
      {"array", frame(R"([{"method":"shutdown","id":2}])") + shutdown_request(), answered},
      {"string", frame(R"("shutdown")") + shutdown_request(), answered},
      {"method not a string", frame(R"({"method":7,"id":2})") + shutdown_request(), answered},
      {"method null", frame(R"({"method":null,"id":2})") + shutdown_request(), answered},
      {"duplicate key", frame(R"({"method":"x","method":"y","id":2})") + shutdown_request(), answered},
      {"client response", frame(R"({"jsonrpc":"2.0","id":0,"result":null})") + shutdown_request(), answered},
      {"invalid UTF-8 in a string", frame("{\"method\":\"x\xff\",\"id\":2}") + shutdown_request(), answered},
      {"lone surrogate escape", frame(R"({"method":"x\ud800","id":2})") + shutdown_request(), answered},
  });
}

// Initialization is no gate: a hover sent before it gets a null result, and a second initialize
// gets the full answer again. Shutdown itself ends the session after its reply, without waiting
// for exit.
TEST(ServerTransport, AnswersTheLifecycleExactly) {
  // Without an id, initialize and shutdown still reply, with id null, unlike an unknown method,
  // which then stays silent.
  expect_sessions({
      {"initialize", request("1", "initialize", "{}"), frame(result_body("1", kInitializeResult))},
      {"initialize with empty capabilities", request("1", "initialize", R"({"capabilities":{},"processId":null})"),
       frame(result_body("1", kInitializeResult))},
      {"a method of an undeclared capability", request("1", "initialize", R"({"capabilities":{}})") +
                                                   request("2", "textDocument/definition", "{}"),
       frame(result_body("1", kInitializeResult)) + frame(result_body("2", "null"))},
      {"initialize twice", request("1", "initialize") + request("2", "initialize"),
       frame(result_body("1", kInitializeResult)) + frame(result_body("2", kInitializeResult))},
      {"initialize without id", frame(R"({"method":"initialize"})"), frame(result_body("null", kInitializeResult))},
      {"initialized is silent", notification("initialized", "{}"), ""},
      {"shutdown is 38 bytes", shutdown_request(), std::string("Content-Length: 38\r\n\r\n") + std::string(kShutdownReply)},
      {"nothing is read after shutdown", shutdown_request() + request("2", "initialize") + notification("exit"),
       frame(kShutdownReply)},
      {"shutdown without id", frame(R"({"method":"shutdown"})") + request("2", "x"),
       frame(R"({"jsonrpc":"2.0","id":null,"result":null})")},
      {"exit ends at once", notification("exit") + request("2", "initialize"), ""},
      {"exit as a request gets no reply", request("5", "exit") + request("2", "x"), ""},
      {"requests before initialize", request("3", "textDocument/hover", "{}"), frame(result_body("3", "null"))},
  });
}

// The id decides whether an unknown method is answered: absent or null means silence, and other
// ids come back with a null result.
TEST(ServerTransport, AnswersUnknownRequestsButNotUnknownNotifications) {
  // Ids must be echoed as the text that was sent, not through a number type: 1e400 exceeds a
  // double and 9223372036854775808 is 2^63, one past the signed 64-bit range. "Shutdown" with a
  // capital is just another unknown method, so request 5 after it is still answered.
  expect_sessions({
      {"integer id", request("7", "workspace/symbol", "{}"), frame(result_body("7", "null"))},
      {"string id", request(R"("a\"b")", "x"), frame(result_body(R"("a\"b")", "null"))},
      {"huge number id kept byte for byte", request("1e400", "x"), frame(result_body("1e400", "null"))},
      {"64-bit id", request("9223372036854775807", "x"), frame(result_body("9223372036854775807", "null"))},
      {"past 64 bits", request("9223372036854775808", "x"), frame(result_body("9223372036854775808", "null"))},
      {"object id echoed", request(R"({"a":[1,true]})", "x"), frame(result_body(R"({"a":[1,true]})", "null"))},
      {"notification", notification("$/cancelRequest", R"({"id":1})"), ""},
      {"null id", request("null", "x"), ""},
      {"method names are case-sensitive", request("4", "Shutdown") + request("5", "x"),
       frame(result_body("4", "null")) + frame(result_body("5", "null"))},
  });
}

TEST(ServerTransport, HandlesMessagesThatArriveTogetherInOrder) {
  std::string input;
  std::string output;
  for (int id = 1; id <= 200; ++id) {
    input += request(std::to_string(id), "unknown/method");
    output += frame(result_body(std::to_string(id), "null"));
  }
  // Both sides are single strings, so a lost, repeated or swapped reply fails the comparison, as
  // does a reader that drops bytes buffered beyond the current frame.
  expect_sessions({{"200 requests in one write", input, output}});
}

TEST(ServerTransport, CountsContentLengthInBytes) {
  // "é" is two bytes: the reply's header counts 41 for a body of 40 characters.
  std::string body = R"({"jsonrpc":"2.0","id":"é","result":null})";
  // The header is written out by hand instead of with frame(), so that the expected count does not
  // rest on the helper's own way of counting.
  expect_sessions({{"non-ASCII id", request(R"("é")", "x"), "Content-Length: 41\r\n\r\n" + body}});
}

}  // namespace
}  // namespace kelv::testing
