// The read loop run in-process, with scripted input and a scripted output, for what the
// real binary cannot be made to show: input arriving in pieces, failing handlers and
// failing writes, and the document store after each notification.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "json/json_reader.h"
#include "lsp/transport.h"
#include "support/lsp_messages.h"

namespace kelv::lsp {
namespace {

using kelv::testing::did_change;
using kelv::testing::did_close;
using kelv::testing::did_open;
using kelv::testing::frame;
using kelv::testing::notification;
using kelv::testing::request;

// A notification has no id to echo, so the error response to a failed one carries a null id;
// -32603 is the internal error code of JSON-RPC.
constexpr std::string_view kInternalErrorForNotification =
    R"({"jsonrpc":"2.0","id":null,"error":{"code":-32603,"message":"internal error"}})";

// Feeds `input` to the loop at most `piece` bytes per read; collects everything written.
struct Session {
  Server server;
  // Holds whole messages, header then body, and only those that were not refused, so a test can
  // compare it with a plain concatenation of frames.
  std::string output;
  // Bodies that contain this text fail to be written, with BrokenPipe; their header is
  // then dropped too, as if the whole message had been refused.
  std::string failing_text;
  // The header seen but not yet paired with its body. Empty means that the next write may begin a
  // new message.
  std::string pending_header;

  // The callback captures this session by pointer, so a Session has to stay where it was built;
  // the tests use each one as a local and never copy or move it.
  Session() {
    server.write_bytes = [this](std::string_view bytes) -> Status {
      // Relies on header and body coming in separate writes. Once a header is held, the next write
      // counts as the body whatever it starts with.
      if (pending_header.empty() && bytes.starts_with("Content-Length: ")) {
        pending_header = bytes;
        return {};
      }
      std::string header = std::move(pending_header);
      // A moved-from string has no guaranteed content, and the test for a new header needs it
      // empty. Clearing before the refusal below also keeps a refused message's header from being
      // joined to the next body.
      pending_header.clear();
      // Without the check for an empty text every body would be refused, since find of an empty
      // string succeeds at position 0.
      if (!failing_text.empty() && bytes.find(failing_text) != std::string_view::npos) return Error::BrokenPipe;
      output.append(header).append(bytes);
      return {};
    };
  }

  // The reader consumes the by-value view through a reference, so it must not outlive this call.
  // Running out of input is what makes serve return.
  void run(std::string_view input, std::size_t piece = 4096) {
    InputReader reader([&input, piece](char* buffer, std::size_t capacity) -> Result<std::size_t> {
      // With 7 bytes left and a piece of 3, the reads give 3, 3 and 1 bytes, then 0, which stands
      // for the end of the input.
      std::size_t count = std::min({capacity, piece, input.size()});
      input.copy(buffer, count);
      input.remove_prefix(count);
      return count;
    });
    serve(server, reader);
  }
};

TEST(ServerLoop, ReadsMessagesThatArriveAByteAtATime) {
  // The middle message ends its header lines with bare line feeds and has no method or id. It must
  // be consumed without a reply, or the request after it would be misread. The other two check
  // that a number id and a string id come back in their own form.
  std::string input = request("1", "x") + "Content-Length: 2\n\n{}" + request("\"two\"", "y");
  // A piece of 1 splits the header name, the length and the body across reads; 4096 delivers the
  // whole input in one read if the buffer has room.
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
    Session session;
    session.run(input, piece);
    EXPECT_EQ(session.output, frame(R"({"jsonrpc":"2.0","id":1,"result":null})") +
                                  frame(R"({"jsonrpc":"2.0","id":"two","result":null})"))
        << "piece " << piece;
  }
}

TEST(ServerLoop, EndsOnAReadFailure) {
  Session session;
  std::string first = request("1", "x");
  bool gave = false;
  // The first read delivers a complete request and any later one fails. The reply shows that a
  // message already read is still answered, and the test finishing shows that the loop gives up
  // instead of retrying.
  InputReader reader([&](char* buffer, std::size_t) -> Result<std::size_t> {
    if (gave) return Error::InputOutput;
    gave = true;
    first.copy(buffer, first.size());
    return first.size();
  });
  serve(session.server, reader);
  EXPECT_EQ(session.output, frame(R"({"jsonrpc":"2.0","id":1,"result":null})"));
}

TEST(ServerLoop, AnswersAFailedReplyWithTheInternalError) {
  struct Case {
    const char* name;
    std::string input;
    std::string output;
  };
  const Case cases[] = {
      {"string id", request(R"("abc")", "initialize"),
       frame(R"({"jsonrpc":"2.0","id":"abc","error":{"code":-32603,"message":"internal error"}})")},
      {"notification", frame(R"({"method":"initialize"})"), frame(kInternalErrorForNotification)},
      {"diagnostics of an open", did_open("file:///a.kelv", "{a}:(1)"), frame(kInternalErrorForNotification)},
  };
  for (const Case& c : cases) {
    Session session;
    // The initialize result and the diagnostics fail; the null result after them does not.
    session.failing_text = c.input.find("didOpen") != std::string::npos ? "publishDiagnostics" : "capabilities";
    ::testing::internal::CaptureStderr();
    // The trailing request shows that the loop survives the failure. The internal error body
    // contains neither failing text, so it gets through where the first reply did not.
    session.run(c.input + request("9", "unknown"));
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(session.output, c.output + frame(R"({"jsonrpc":"2.0","id":9,"result":null})")) << c.name;
    // Exactly one line is logged: the refused reply. Sending the error response in its place
    // succeeds and adds nothing.
    EXPECT_EQ(log, "error: dispatch error: error.BrokenPipe\n") << c.name;
  }
}

TEST(ServerLoop, GoesOnWhenTheErrorResponseFailsToo) {
  Session session;
  session.failing_text = "jsonrpc";  // every write fails
  ::testing::internal::CaptureStderr();
  session.run(request("1", "x") + request("2", "y"));
  // Each request has two writes refused, its null result and then the error response, yet logs one
  // line: the second failure is silent, and the next request is still read.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "error: dispatch error: error.BrokenPipe\nerror: dispatch error: error.BrokenPipe\n");
  EXPECT_EQ(session.output, "");
}

TEST(ServerLoop, KeepsTheStoredTextWhenPublishingFails) {
  Session session;
  session.failing_text = "publishDiagnostics";
  ::testing::internal::CaptureStderr();
  // The text has to be stored before the diagnostics are published, and a failed publish must not
  // roll it back.
  session.run(did_open("file:///a.kelv", "{a}"));
  (void)::testing::internal::GetCapturedStderr();
  const OpenDocument* stored = find_document(session.server.documents, "file:///a.kelv");
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->text, "{a}");
}

TEST(ServerLoop, KeepsOneEntryPerUriByteForByte) {
  Session session;
  session.failing_text = "publishDiagnostics";  // only the store matters here
  ::testing::internal::CaptureStderr();
  session.run(did_open("file:///a.kelv", "one") + did_open("file:///a.kelv", "two") +
              did_open("file:///A.kelv", "upper") + did_open("file:///%61.kelv", "escaped") +
              did_change("file:///new.kelv", "created by a change") + did_close("file:///missing.kelv") +
              did_close("file:///A.kelv"));
  (void)::testing::internal::GetCapturedStderr();
  const DocumentStore& store = session.server.documents;
  // Four URIs get an entry: a, A, %61 and new. Reopening a replaces its text, closing A removes
  // one, and closing the missing URI does nothing, which leaves three. The escaped form of a stays
  // separate because URIs are compared undecoded.
  EXPECT_EQ(store.size(), 3u);
  ASSERT_NE(find_document(store, "file:///a.kelv"), nullptr);
  EXPECT_EQ(find_document(store, "file:///a.kelv")->text, "two");
  EXPECT_EQ(find_document(store, "file:///a.kelv")->uri, "file:///a.kelv");
  EXPECT_EQ(find_document(store, "file:///A.kelv"), nullptr);
  ASSERT_NE(find_document(store, "file:///%61.kelv"), nullptr);
  EXPECT_EQ(find_document(store, "file:///%61.kelv")->text, "escaped");
  ASSERT_NE(find_document(store, "file:///new.kelv"), nullptr);
  EXPECT_EQ(find_document(store, "file:///new.kelv")->text, "created by a change");
}

TEST(ServerLoop, StoresWhatOpensAndChangesCarryAndIgnoresOtherShapes) {
  struct Case {
    const char* name;
    const char* method;  // "didOpen" or "didChange"
    std::string params;
    const char* stored;  // nullptr: no entry, and nothing said about it
  };
  // A missing or non-string text is stored as an empty text, whereas a missing or non-string uri,
  // or a last change that is not an object, stores nothing. Of several changes only the last
  // counts, taken as the full text.
  const Case cases[] = {
      {"open", "didOpen", R"({"textDocument":{"uri":"u","text":"{a}"}})", "{a}"},
      {"open without text", "didOpen", R"({"textDocument":{"uri":"u"}})", ""},
      {"open with null text", "didOpen", R"({"textDocument":{"uri":"u","text":null}})", ""},
      {"open without uri", "didOpen", R"({"textDocument":{"text":"{a}"}})", nullptr},
      {"open without textDocument", "didOpen", R"({"uri":"u","text":"{a}"})", nullptr},
      {"open with null params", "didOpen", "null", nullptr},
      {"last of three changes", "didChange",
       R"({"textDocument":{"uri":"u"},"contentChanges":[{"text":"1"},{"text":"2"},{"text":"3"}]})", "3"},
      {"ranges are not looked at", "didChange",
       R"({"textDocument":{"uri":"u"},"contentChanges":[{"range":{"start":{"line":0,"character":0}},"text":"x"}]})",
       "x"},
      {"change without text", "didChange", R"({"textDocument":{"uri":"u"},"contentChanges":[{}]})", ""},
      {"change text not a string", "didChange", R"({"textDocument":{"uri":"u"},"contentChanges":[{"text":5}]})", ""},
      {"empty changes", "didChange", R"({"textDocument":{"uri":"u"},"contentChanges":[]})", nullptr},
      {"last change not an object", "didChange",
       R"({"textDocument":{"uri":"u"},"contentChanges":[{"text":"1"},"2"]})", nullptr},
      {"changes not an array", "didChange", R"({"textDocument":{"uri":"u"},"contentChanges":{"text":"1"}})",
       nullptr},
      {"uri not a string", "didChange", R"({"textDocument":{"uri":1},"contentChanges":[{"text":"1"}]})", nullptr},
      {"textDocument not an object", "didChange", R"({"textDocument":"u","contentChanges":[{"text":"1"}]})",
       nullptr},
      {"params an array", "didChange", R"([{"textDocument":{"uri":"u"},"contentChanges":[{"text":"1"}]}])",
       nullptr},
  };
  for (const Case& c : cases) {
    Session session;
    session.failing_text = "publishDiagnostics";  // a stored text shows as a logged failure
    ::testing::internal::CaptureStderr();
    session.run(notification(std::string("textDocument/") + c.method, c.params));
    std::string log = ::testing::internal::GetCapturedStderr();
    const OpenDocument* stored = find_document(session.server.documents, "u");
    if (c.stored == nullptr) {
      EXPECT_EQ(stored, nullptr) << c.name;
      // An empty log shows that no publish was even attempted, which separates an ignored message
      // from one that stored an empty text.
      EXPECT_EQ(log, "") << c.name;
    } else {
      // Has to be an ASSERT, which leaves the test on null, because the next line dereferences the
      // pointer.
      ASSERT_NE(stored, nullptr) << c.name;
      EXPECT_EQ(stored->text, c.stored) << c.name;
    }
  }
}

// Texts too large for the message arena are decoded inside the message's own buffer,
// which the document keeps unless escapes make it much longer than the text.
TEST(ServerLoop, StoresLargeTextsDecodedInPlace) {
  // Each line is 18 bytes, of which the two quotes, the backslash and the line feed need escaping,
  // so the JSON form is only moderately longer than the text. The control characters below grow
  // from 100000 to 600000 bytes instead.
  std::string lines;
  while (lines.size() < 300000) lines += "(1, \"a\\b\", caf\xC3\xA9)\n";
  const std::string controls(100000, '\x01');  // six bytes each in JSON: copied out exactly
  const std::string cases[] = {lines, controls, lines + controls};
  for (const std::string& text : cases) {
    Session session;
    session.failing_text = "publishDiagnostics";
    ::testing::internal::CaptureStderr();
    // Covers both ways in: a change that replaces a short text and an open that creates an entry.
    // As u is checked after the message for v was handled, its text must not depend on memory that
    // a later message reuses.
    session.run(did_open("u", "{a}") + did_change("u", text) + did_open("v", text));
    (void)::testing::internal::GetCapturedStderr();
    for (std::string_view uri : {"u", "v"}) {
      const OpenDocument* stored = find_document(session.server.documents, uri);
      ASSERT_NE(stored, nullptr);
      // Comparing inside EXPECT_TRUE keeps a failure report to the uri and size instead of
      // printing hundreds of kilobytes.
      EXPECT_TRUE(stored->text == text) << uri << " " << text.size();
    }
  }
}

TEST(ParamsReaders, ReadUriAndPositionFromAnyShape) {
  struct Case {
    const char* params;
    std::string_view uri;
    std::uint32_t line;
    std::uint32_t character;
  };
  // Integers keep their low 32 bits: 4294967297 is 2^32 + 1 and gives 1, and -1 gives 4294967295.
  // Fractions, strings and missing members give 0, and a uri that is absent or not a string reads
  // as empty.
  const Case cases[] = {
      {R"({"textDocument":{"uri":"file:///x"},"position":{"line":3,"character":9}})", "file:///x", 3, 9},
      {R"({"position":{"line":4294967297,"character":-1}})", "", 1, 4294967295u},
      {R"({"position":{"line":2.5,"character":"7"}})", "", 0, 0},
      {R"({"position":{"character":5}})", "", 0, 5},
      {R"({"position":[1,2],"textDocument":{"uri":null}})", "", 0, 0},
      {R"({"textDocument":"file:///x"})", "", 0, 0},
      {"[]", "", 0, 0},
      {"null", "", 0, 0},
  };
  for (const Case& c : cases) {
    // Declared before the parsed value that is built in it, so that it is destroyed after it.
    std::pmr::monotonic_buffer_resource arena;
    auto params = read_json(c.params, &arena);
    ASSERT_TRUE(params.ok()) << c.params;
    EXPECT_EQ(document_uri(*params), c.uri) << c.params;
    Position position = document_position(*params);
    EXPECT_EQ(position.line, c.line) << c.params;
    EXPECT_EQ(position.character, c.character) << c.params;
  }
}

}  // namespace
}  // namespace kelv::lsp
