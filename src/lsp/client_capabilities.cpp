// Reading the client's declared capabilities. Only the members the server acts on are
// looked at; a member of an unexpected kind counts as not declared.
#include "lsp/client_capabilities.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace kelv::lsp {
namespace {

// The member at `path` below `value`, through objects only, or nullptr.
const JsonValue* member_at(const JsonValue& value, std::initializer_list<std::string_view> path) {
  // An empty path would return `value` itself. The pointer leads into the caller's tree and
  // nothing is copied, so it is good only while that tree lives.
  const JsonValue* at = &value;
  for (std::string_view key : path) {
    at = at->get(key);
    // Stopping here keeps the next round from calling `get` through a null pointer, so callers can
    // name a deep path without checking the levels above it.
    if (at == nullptr) return nullptr;
  }
  return at;
}

// A capability is declared by an object at its path (its members may all be optional).
bool declares(const JsonValue& capabilities, std::initializer_list<std::string_view> path) {
  const JsonValue* member = member_at(capabilities, path);
  // An empty object is enough: `"hover": {}` declares hover, while `"hover": true` does not.
  return member != nullptr && member->is_object();
}

// Takes a pointer so that a `member_at` result can be passed unchecked. The kind is tested before
// `as_bool`, so a 1 or the string "true" counts as false.
bool is_true(const JsonValue* member) {
  return member != nullptr && member->kind() == JsonKind::boolean && member->as_bool();
}

// The protocol's default is UTF-16, so a list without "utf-8" means UTF-16.
PositionEncoding read_position_encoding(const JsonValue& capabilities) {
  const JsonValue* encodings = member_at(capabilities, {"general", "positionEncodings"});
  if (encodings == nullptr || !encodings->is_array()) return PositionEncoding::unannounced;
  // The client's order of preference plays no part: ["utf-16", "utf-8"] still gives utf8. Items
  // that are not strings are passed over.
  for (const JsonValue& encoding : encodings->items()) {
    if (encoding.is_string() && encoding.as_string() == "utf-8") return PositionEncoding::utf8;
  }
  // Reached only when a list was sent, so an empty one also ends here, not at unannounced.
  return PositionEncoding::utf16;
}

SnippetMode read_completion(const JsonValue& capabilities) {
  // Keeps a silent client apart from one that declares completion without snippets: no
  // `completion` object gives unmarked, an empty one gives plain_text.
  if (!declares(capabilities, {"textDocument", "completion"})) return SnippetMode::unmarked;
  bool snippets = is_true(member_at(capabilities, {"textDocument", "completion", "completionItem", "snippetSupport"}));
  return snippets ? SnippetMode::snippet : SnippetMode::plain_text;
}

// "range" may be true or an object of options.
bool declares_semantic_tokens_range(const JsonValue& capabilities) {
  const JsonValue* range = member_at(capabilities, {"textDocument", "semanticTokens", "requests", "range"});
  return is_true(range) || (range != nullptr && range->is_object());
}

// "full" may be true or an object whose "delta" asks for edits against the last result.
bool declares_semantic_tokens_delta(const JsonValue& capabilities) {
  return is_true(member_at(capabilities, {"textDocument", "semanticTokens", "requests", "full", "delta"}));
}

bool splits_multiline_tokens(const JsonValue& capabilities) {
  // Without this check a client that declares no semantic tokens would read as one lacking
  // multiline support, and the result would be true.
  if (!declares(capabilities, {"textDocument", "semanticTokens"})) return false;
  return !is_true(member_at(capabilities, {"textDocument", "semanticTokens", "multilineTokenSupport"}));
}

std::uint32_t read_folding_range_limit(const JsonValue& capabilities) {
  const JsonValue* limit = member_at(capabilities, {"textDocument", "foldingRange", "rangeLimit"});
  // Zero and negative limits read as no limit. They must go before the cast below, which would
  // turn -1 into 4294967295.
  if (limit == nullptr || !limit->is_integer() || limit->as_integer() <= 0) return 0;
  // Clamped while still 64 bits wide: 4294967296 becomes 4294967295, where a bare cast would wrap
  // it to 0, the value for no limit.
  return static_cast<std::uint32_t>(std::min<std::int64_t>(limit->as_integer(), UINT32_MAX));
}

void read_navigation(const JsonValue& capabilities, ClientCapabilities& client) {
  client.definition = declares(capabilities, {"textDocument", "definition"});
  client.document_highlight = declares(capabilities, {"textDocument", "documentHighlight"});
  client.references = declares(capabilities, {"textDocument", "references"});
  client.document_symbol = declares(capabilities, {"textDocument", "documentSymbol"});
  // The path runs through `documentSymbol`, so this is true only when `document_symbol` is too.
  client.hierarchical_symbols =
      is_true(member_at(capabilities, {"textDocument", "documentSymbol", "hierarchicalDocumentSymbolSupport"}));
  client.folding_range = declares(capabilities, {"textDocument", "foldingRange"});
  client.folding_range_limit = read_folding_range_limit(capabilities);
  client.selection_range = declares(capabilities, {"textDocument", "selectionRange"});
  client.rename = declares(capabilities, {"textDocument", "rename"});
  // Asks for the nested object: a `codeAction` without `codeActionLiteralSupport` leaves this
  // false.
  client.code_action = declares(capabilities, {"textDocument", "codeAction", "codeActionLiteralSupport"});
}

}  // namespace

ClientCapabilities read_client_capabilities(const JsonValue& initialize_params) {
  const JsonValue* capabilities = initialize_params.get("capabilities");
  // The defaults returned here equal those of a client that sends an empty capabilities object.
  if (capabilities == nullptr || !capabilities->is_object()) return {};
  // Each field below is read from the capabilities alone, never from a field set earlier, so the
  // order of the assignments is free.
  ClientCapabilities client;
  client.position_encoding = read_position_encoding(*capabilities);
  client.completion = read_completion(*capabilities);
  client.inlay_hints_in_range = declares(*capabilities, {"textDocument", "inlayHint"});
  client.semantic_tokens_range = declares_semantic_tokens_range(*capabilities);
  client.semantic_tokens_delta = declares_semantic_tokens_delta(*capabilities);
  client.split_multiline_tokens = splits_multiline_tokens(*capabilities);
  client.semantic_tokens = declares(*capabilities, {"textDocument", "semanticTokens"});
  client.execute_command = declares(*capabilities, {"workspace", "executeCommand"});
  client.document_sync = declares(*capabilities, {"textDocument", "synchronization"});
  client.publish_diagnostics = declares(*capabilities, {"textDocument", "publishDiagnostics"});
  client.hover = declares(*capabilities, {"textDocument", "hover"});
  read_navigation(*capabilities, client);
  return client;
}

}  // namespace kelv::lsp
