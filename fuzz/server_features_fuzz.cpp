// Fuzzes every feature request on documents made of fuzzer bytes: the input is cut into
// a document text (opened, then changed to a second text) and positions, and each request
// (hover, completion, formatting, semantic tokens, inlay hints, cursor information and
// every command) runs at each position through the transport and dispatcher. Half the
// inputs come from a client that declares everything it can, so that the navigation
// requests and the ranges of hints and tokens run too, in UTF-16 columns, and its change
// is a ranged one followed by colouring edits.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/output_buffer.h"
#include "fuzz/fuzz_support.h"
#include "json/json_writer.h"
#include "lsp/transport.h"

namespace {

using kelv::fuzz::frame;

std::string quoted(std::string_view text) {
  kelv::OutputBuffer out;
  kelv::write_json_string(text, out);
  return std::string(out.view());
}

struct Cut {
  bool declaring_client = false;
  std::string_view first_text;
  std::string_view second_text;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> positions;
};

// The first byte gives the number of positions (up to 7), 4 bytes each, and the kind of
// client; the rest is the first text, then, after a 0xFF byte, the text it is changed to.
Cut cut(std::string_view input) {
  Cut result;
  std::size_t count = input.empty() ? 0 : static_cast<std::uint8_t>(input[0]) % 8;
  result.declaring_client = !input.empty() && (static_cast<std::uint8_t>(input[0]) & 8) != 0;
  if (!input.empty()) input.remove_prefix(1);
  for (std::size_t i = 0; i < count && input.size() >= 4; ++i) {
    auto byte = [&](std::size_t at) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(input[at])); };
    // Mostly small lines and columns, sometimes far past the text.
    std::uint32_t line = byte(0) < 240 ? byte(0) % 16 : byte(0) << 24;
    std::uint32_t column = byte(1) < 250 ? byte(1) % 64 + byte(2) : 0xFFFFFFFFu - byte(3);
    result.positions.emplace_back(line, column);
    input.remove_prefix(4);
  }
  if (result.positions.empty()) result.positions.emplace_back(0, 0);
  std::size_t split = input.find('\xff');
  result.first_text = input.substr(0, split);
  if (split != std::string_view::npos) result.second_text = input.substr(split + 1);
  return result;
}

// The whole input stream; `replies` counts the messages the server must write for it.
std::string messages_for(const Cut& cut, std::size_t* replies) {
  const std::string uri = "\"file:///a.kelv\"";
  const std::string document = "{\"textDocument\":{\"uri\":" + uri + "}";
  constexpr std::string_view kEverything =
      R"({"general":{"positionEncodings":["utf-16"]},"workspace":{"executeCommand":{}},)"
      R"("textDocument":{"synchronization":{},"publishDiagnostics":{},"hover":{},"definition":{},"documentHighlight":{},"references":{},)"
      R"("documentSymbol":{"hierarchicalDocumentSymbolSupport":true},"foldingRange":{"rangeLimit":50},)"
      R"("selectionRange":{},"rename":{},"codeAction":{"codeActionLiteralSupport":{}},"inlayHint":{},)"
      R"("semanticTokens":{"requests":{"range":true,"full":{"delta":true}}}}})";
  std::string stream = frame(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"capabilities":)" +
                             std::string(cut.declaring_client ? kEverything : "{}") + "}}");
  stream += frame("{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/didOpen\",\"params\":{\"textDocument\":{\"uri\":" + uri +
                  ",\"languageId\":\"kelv\",\"version\":1,\"text\":" + quoted(cut.first_text) + "}}}");
  int id = 1;
  *replies = 2;  // initialize and the diagnostics of the open
  auto request = [&](std::string_view method, const std::string& params) {
    ++*replies;
    stream += frame("{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id++) + ",\"method\":\"" + std::string(method) +
                    "\",\"params\":" + params + "}");
  };
  auto position_json = [](std::pair<std::uint32_t, std::uint32_t> at) {
    return "{\"line\":" + std::to_string(at.first) + ",\"character\":" + std::to_string(at.second) + "}";
  };
  // From the first position to the last: backwards too.
  const std::string range = "{\"start\":" + position_json(cut.positions.front()) +
                            ",\"end\":" + position_json(cut.positions.back()) + "}";
  auto navigation_requests = [&] {
    for (auto position : cut.positions) {
      std::string at = document + ",\"position\":" + position_json(position);
      request("textDocument/definition", at + "}");
      request("textDocument/documentHighlight", at + "}");
      request("textDocument/references", at + ",\"context\":{\"includeDeclaration\":true}}");
      request("textDocument/rename", at + ",\"newName\":\"renamed\"}");
      request("textDocument/selectionRange", document + ",\"positions\":[" + position_json(position) + "]}");
    }
    request("textDocument/documentSymbol", document + "}");
    request("textDocument/foldingRange", document + "}");
    request("textDocument/semanticTokens/range", document + ",\"range\":" + range + "}");
    request("textDocument/inlayHint", document + ",\"range\":" + range + "}");
    request("textDocument/codeAction", document + ",\"range\":" + range + ",\"context\":{\"diagnostics\":[]}}");
  };
  auto every_request = [&] {
    if (cut.declaring_client) navigation_requests();
    request("textDocument/formatting", document + ",\"options\":{\"tabSize\":4,\"insertSpaces\":true}}");
    request("textDocument/semanticTokens/full", document + "}");
    request("textDocument/inlayHint", document + ",\"range\":{\"start\":{\"line\":0,\"character\":0},"
                                                 "\"end\":{\"line\":100000,\"character\":0}}}");
    for (auto [line, column] : cut.positions) {
      std::string at = document + ",\"position\":{\"line\":" + std::to_string(line) +
                       ",\"character\":" + std::to_string(column) + "}}";
      request("textDocument/hover", at);
      request("textDocument/completion", at);
      request("kelv/cursorInfo", at);
    }
    for (const char* command : {"kelv.compress", "kelv.toJSON"}) {
      request("workspace/executeCommand", std::string("{\"command\":\"") + command + "\",\"arguments\":[" + uri + "]}");
    }
    request("workspace/executeCommand",
            "{\"command\":\"kelv.fromJSON\",\"arguments\":[" + quoted(cut.first_text) + "]}");
  };
  every_request();
  if (!cut.second_text.empty()) {
    // The declaring client sends the second text as a ranged change between the first and
    // last positions, and asks for the colouring as edits against the one it holds ("1").
    const std::string change = cut.declaring_client ? "{\"range\":" + range + ",\"text\":" + quoted(cut.second_text) + "}"
                                                    : "{\"text\":" + quoted(cut.second_text) + "}";
    stream += frame("{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/didChange\",\"params\":{\"textDocument\":{\"uri\":" +
                    uri + ",\"version\":2},\"contentChanges\":[" + change + "]}}");
    ++*replies;
    if (cut.declaring_client) request("textDocument/semanticTokens/full/delta", document + ",\"previousResultId\":\"1\"}");
    every_request();
  }
  stream += frame(R"({"jsonrpc":"2.0","id":999,"method":"shutdown"})");
  ++*replies;
  return stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Cut parts = cut(std::string_view(reinterpret_cast<const char*>(data), size));
  std::size_t replies = 0;
  std::string stream = messages_for(parts, &replies);
  std::string_view input = stream;
  kelv::lsp::Server server;
  kelv::fuzz::FramedSink sink(server);
  kelv::lsp::InputReader reader([&](char* buffer, std::size_t capacity) -> kelv::Result<std::size_t> {
    std::size_t count = std::min(capacity, input.size());
    std::memcpy(buffer, input.data(), count);
    input.remove_prefix(count);
    return count;
  });
  kelv::lsp::serve(server, reader);
  kelv::fuzz::check(server.shutdown_requested, "every message handled up to the shutdown");
  kelv::fuzz::check(sink.complete(), "no header without its body");
  kelv::fuzz::check(sink.messages() == replies, "one reply to each request, diagnostics for each change");
  return 0;
}
