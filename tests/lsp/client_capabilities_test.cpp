// What the server reads of a client's declared capabilities, and what a declaring client is
// told in return. A client that declares nothing, or declares in shapes the server does not
// know, is read as declaring nothing.
#include <gtest/gtest.h>

#include <memory_resource>
#include <string>

#include "json/json_reader.h"
#include "json/json_writer.h"
#include "lsp/client_capabilities.h"
#include "lsp/initialize_result.h"

namespace kelv::lsp {
namespace {

// Checks both directions of the capability exchange: JSON params are read into a
// ClientCapabilities, and a ClientCapabilities decides what the initialize reply contains. The
// reading tests go through one helper that parses into a local arena and returns the capabilities
// by value, after which the arena is gone. Params that fail to parse are reported as a test
// failure and read as a default client, so the remaining checks still run. The reply tests set
// fields directly instead of parsing, and compare the whole serialized text, so member order
// matters as well as content.
ClientCapabilities read(std::string_view params) {
  std::pmr::monotonic_buffer_resource memory;
  auto json = read_json(params, &memory);
  EXPECT_TRUE(json.ok()) << params;
  return json.ok() ? read_client_capabilities(*json) : ClientCapabilities{};
}

TEST(ClientCapabilities, AreReadFromTheirPlacesAndNothingElse) {
  struct Case {
    const char* params;
    PositionEncoding encoding;
    // Three states: unmarked without a completion object, plain_text when one is there, snippet
    // when its snippetSupport is the boolean true. The number 1 does not count as true and leaves
    // plain_text.
    SnippetMode completion;
    // An inlayHint object is enough for hints_in_range, while a bare true is not. For tokens_range
    // both true and an object count. split_tokens needs a declared semanticTokens without
    // multilineTokenSupport, so a client that never mentions semantic tokens gets false.
    bool hints_in_range, tokens_range, split_tokens, commands;
  };
  using enum PositionEncoding;
  using enum SnippetMode;
  // A positionEncodings array without utf-8 means utf16, even if it lists just utf-32 and a stray
  // number. A value that is not an array leaves the encoding unannounced. Where utf-8 is listed it
  // wins, although utf-16 comes first.
  const Case cases[] = {
      {R"({})", unannounced, unmarked, false, false, false, false},
      {R"({"capabilities":{}})", unannounced, unmarked, false, false, false, false},
      {R"({"capabilities":[]})", unannounced, unmarked, false, false, false, false},
      {R"({"capabilities":{"general":{"positionEncodings":["utf-16","utf-8"]}}})", utf8, unmarked, false, false,
       false, false},
      {R"({"capabilities":{"general":{"positionEncodings":["utf-16"]}}})", utf16, unmarked, false, false, false,
       false},
      {R"({"capabilities":{"general":{"positionEncodings":["utf-32", 8]}}})", utf16, unmarked, false, false, false,
       false},
      {R"({"capabilities":{"general":{"positionEncodings":"utf-8"}}})", unannounced, unmarked, false, false, false,
       false},
      {R"({"capabilities":{"textDocument":{"completion":{}}}})", unannounced, plain_text, false, false, false, false},
      {R"({"capabilities":{"textDocument":{"completion":{"completionItem":{"snippetSupport":true}}}}})", unannounced,
       snippet, false, false, false, false},
      {R"({"capabilities":{"textDocument":{"completion":{"completionItem":{"snippetSupport":1}}}}})", unannounced,
       plain_text, false, false, false, false},
      {R"({"capabilities":{"textDocument":{"inlayHint":{}}}})", unannounced, unmarked, true, false, false, false},
      {R"({"capabilities":{"textDocument":{"inlayHint":true}}})", unannounced, unmarked, false, false, false, false},
      {R"({"capabilities":{"textDocument":{"semanticTokens":{"requests":{"range":true}}}}})", unannounced, unmarked,
       false, true, true, false},
      {R"({"capabilities":{"textDocument":{"semanticTokens":{"requests":{"range":{}},"multilineTokenSupport":true}}}})",
       unannounced, unmarked, false, true, false, false},
      {R"({"capabilities":{"textDocument":{"semanticTokens":{"requests":{"range":false}}}}})", unannounced, unmarked,
       false, false, true, false},
      {R"({"capabilities":{"workspace":{"executeCommand":{"dynamicRegistration":false}}}})", unannounced, unmarked,
       false, false, false, true},
  };
  for (const Case& c : cases) {
    ClientCapabilities client = read(c.params);
    EXPECT_EQ(client.position_encoding, c.encoding) << c.params;
    EXPECT_EQ(client.completion, c.completion) << c.params;
    EXPECT_EQ(client.inlay_hints_in_range, c.hints_in_range) << c.params;
    EXPECT_EQ(client.semantic_tokens_range, c.tokens_range) << c.params;
    EXPECT_EQ(client.split_multiline_tokens, c.split_tokens) << c.params;
    EXPECT_EQ(client.execute_command, c.commands) << c.params;
  }
}

// The arena is declared first so that it outlives the buffer and the reply built on it; the
// returned string is a copy that needs neither.
std::string initialize_text(const ClientCapabilities& client) {
  std::pmr::monotonic_buffer_resource memory;
  OutputBuffer out(&memory);
  write_json(initialize_result(&memory, client), out);
  return std::string(out.view());
}

// Navigation is offered to a client that declares it, whichever way it counts columns.
TEST(ClientCapabilities, OfferNavigationWhateverTheClientCounts) {
  constexpr std::string_view navigation =
      R"("definition":{},"references":{},"documentHighlight":{},"documentSymbol":{},)"
      R"("foldingRange":{},"selectionRange":{},"rename":{},"codeAction":{"codeActionLiteralSupport":{}})";
  // A non-empty general part brings its own trailing comma, so that an empty one still leaves
  // valid JSON when the pieces are joined.
  const struct {
    std::string_view general;
    std::string_view text_document;
    bool offered;
  } cases[] = {
      {"", navigation, true},
      {R"("general":{"positionEncodings":["utf-8"]},)", navigation, true},
      {R"("general":{"positionEncodings":["utf-16"]},)", navigation, true},
      {R"("general":{"positionEncodings":["utf-16"]},)", "", false},
  };
  for (const auto& c : cases) {
    // With the last case this gives
    // {"capabilities":{"general":{"positionEncodings":["utf-16"]},"textDocument":{}}}: an encoding
    // is announced but no navigation, and every flag must stay false.
    std::string params = "{\"capabilities\":{" + std::string(c.general) + "\"textDocument\":{" +
                         std::string(c.text_document) + "}}}";
    ClientCapabilities client = read(params);
    for (bool flag : {client.definition, client.references, client.document_highlight, client.document_symbol,
                      client.folding_range, client.selection_range, client.rename, client.code_action}) {
      EXPECT_EQ(flag, c.offered) << params;
    }
  }
}

TEST(InitializeResult, AddsWhatAClientDeclaredAfterTheBaseMembers) {
  // Stops inside semanticTokensProvider, right after "full":true, so that a case can add "range"
  // there before closing the object. Each expectation therefore has to supply that closing brace
  // itself.
  const std::string base =
      R"({"capabilities":{"textDocumentSync":1,"completionProvider":{"triggerCharacters":[":","{","[","(",","]},)"
      R"("hoverProvider":true,"documentFormattingProvider":true,"inlayHintProvider":true,)"
      R"("semanticTokensProvider":{"legend":{"tokenTypes":["keyword","type","variable","string","number","comment",)"
      R"("operator","parameter"],"tokenModifiers":[]},"full":true)";
  // The leading brace closes "capabilities", so whatever stands between base and this text is
  // still a member of it.
  const std::string server_info = R"(},"serverInfo":{"name":"lsp-kelv","version":"0.1.0"}})";
  // A default client gets no range, no positionEncoding and no executeCommandProvider.
  EXPECT_EQ(initialize_text({}), base + "}" + server_info);
  ClientCapabilities commands;
  commands.execute_command = true;
  EXPECT_EQ(initialize_text(commands),
            base + R"(},"executeCommandProvider":{"commands":["kelv.compress","kelv.toJSON","kelv.fromJSON"]})" +
                server_info);
  ClientCapabilities ranges_in_utf16;
  ranges_in_utf16.semantic_tokens_range = true;
  ranges_in_utf16.position_encoding = PositionEncoding::utf16;
  // Two additions at different depths: "range" goes inside the semantic tokens provider,
  // "positionEncoding" after it among the capabilities.
  EXPECT_EQ(initialize_text(ranges_in_utf16), base + R"(,"range":true},"positionEncoding":"utf-16")" + server_info);
}

}  // namespace
}  // namespace kelv::lsp
