// The formatting reply of a large document, whose pretty text goes into the reply in
// pieces: the same bytes as one JSON string of the whole pretty text, with characters cut
// by the pieces' ends kept whole, and null when the pretty text is not valid UTF-8, however
// late the fault comes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "json/json_writer.h"
#include "lsp/handlers.h"
#include "notation/conversions.h"
#include "support/lsp_messages.h"

namespace kelv::lsp {
namespace {

using testing::frame;
using testing::result_body;

std::string formatting_reply(std::string_view text) {
  Server server;
  std::string written;
  server.write_bytes = [&written](std::string_view bytes) {
    written += bytes;
    return Status{};
  };
  server.documents.store("u", text);
  MessageArena arena(std::pmr::new_delete_resource());
  const JsonMember uri{"uri", JsonValue::string("u")};
  const JsonMember document{"textDocument", JsonValue::object({&uri, 1})};
  EXPECT_TRUE(handle_formatting(server, JsonValue::integer(1), JsonValue::object({&document, 1}), arena).ok());
  return written;
}

// The reply as one JSON string of the whole pretty text gives it.
std::string edit_reply(std::string_view text) {
  auto pretty = format(text, std::pmr::new_delete_resource());
  EXPECT_TRUE(pretty.ok());
  OutputBuffer new_text;
  write_json_string(*pretty, new_text);
  auto lines = std::count(text.begin(), text.end(), '\n') + 1;
  std::string edits = R"([{"range":{"start":{"line":0,"character":0},"end":{"line":)";
  edits += std::to_string(lines);
  edits += R"(,"character":0}},"newText":)";
  edits += new_text.view();
  edits += "}]";
  return frame(result_body("1", edits));
}

// Rows of characters of every length and bytes JSON escapes, long enough to fill many
// pieces, so that their ends fall inside characters.
std::string large_text() {
  std::string text = "{name, note, n@int}: /* rows */\n";
  const char* const kValues[] = {"\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80x", "\"q\\\"uo\"", "plain"};
  for (int row = 0; text.size() < 400 * 1024; ++row) {
    text += '(';
    text += kValues[row % 5];
    text += ", ";
    text += kValues[(row / 5) % 5];
    text += ", ";
    text += std::to_string(row);
    text += "), /* \xC3\xA9 */\n";
  }
  return text;
}

TEST(FormattingReply, IsOneJsonStringOfTheWholePrettyText) {
  const std::string text = large_text();
  EXPECT_EQ(formatting_reply(text), edit_reply(text));
  EXPECT_EQ(formatting_reply("{a}:(1)"), edit_reply("{a}:(1)"));
}

TEST(FormattingReply, IsNullWhenThePrettyTextIsNotValidUtf8) {
  const std::string null_reply = frame(result_body("1", "null"));
  // A lone first byte of a character, written as it stood, is no character.
  EXPECT_EQ(formatting_reply("{\xC3}:(1)"), null_reply);
  // The same fault after many pieces of valid text were escaped into the reply.
  std::string late = large_text();
  late += "{\xC3}:(1)\n";
  EXPECT_EQ(formatting_reply(late), null_reply);
}

}  // namespace
}  // namespace kelv::lsp
