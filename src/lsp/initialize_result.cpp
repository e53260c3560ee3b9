// Builds the initialize result. The base members and their order are fixed, since clients
// that declare nothing must keep getting the same bytes; what a declaring client gets on top
// comes after them, one line per capability.
#include "lsp/initialize_result.h"

#include <initializer_list>
#include <string_view>

#include "base/version.h"
#include "lsp/arena_json.h"
#include "lsp/handlers.h"
#include "lsp/semantic_tokens.h"

namespace kelv::lsp {
namespace {

// Turns a braced list into a JSON array held in `memory`. The list's own storage ends with the
// calling expression, so the items are built in the arena and not pointed at in place. The callers
// pass string literals, whose characters outlive any reply.
JsonValue string_array(std::pmr::memory_resource* memory, std::initializer_list<std::string_view> texts) {
  std::span<JsonValue> items = arena_array_of<JsonValue>(memory, texts.size());
  std::size_t at = 0;
  for (std::string_view text : texts) items[at++] = JsonValue::string(text);
  return JsonValue::array(items);
}

// The colours in the order of their enum, whose values are the indexes the tokens carry.
JsonValue token_type_legend(std::pmr::memory_resource* memory) {
  // The loop casts each index from 0 up to the count into the enum, so the enum's values must run
  // from 0 without gaps. A gap or a changed order would shift the names against the indexes in the
  // token data, and clients would colour tokens wrongly.
  std::span<JsonValue> names = arena_array_of<JsonValue>(memory, kSemanticTokenTypeCount);
  for (std::uint32_t at = 0; at < kSemanticTokenTypeCount; ++at) {
    names[at] = JsonValue::string(semantic_token_type_name(static_cast<SemanticTokenType>(at)));
  }
  return JsonValue::array(names);
}

// The legend is the same for every client; only the forms of the requests differ. `full` is plain
// `true` for a client that declares nothing, and an object with `delta` for one that can take
// deltas.
JsonValue semantic_tokens_provider(std::pmr::memory_resource* memory, const ClientCapabilities& client) {
  JsonValue legend = arena_object(
      memory, {{"tokenTypes", token_type_legend(memory)}, {"tokenModifiers", JsonValue::array({})}});
  JsonObjectBuilder provider(memory);
  provider.put("legend", legend);
  provider.put("full", client.semantic_tokens_delta ? arena_object(memory, {{"delta", JsonValue::boolean(true)}})
                                                    : JsonValue::boolean(true));
  // Left out altogether, not put as false, so that the base result keeps its bytes.
  if (client.semantic_tokens_range) provider.put("range", JsonValue::boolean(true));
  return provider.finish();
}

// Takes names and count from `kCommandNames`, so a command added there is announced without a
// change here.
JsonValue execute_command_provider(std::pmr::memory_resource* memory) {
  std::span<JsonValue> names = arena_array_of<JsonValue>(memory, std::size(kCommandNames));
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = JsonValue::string(kCommandNames[i]);
  return arena_object(memory, {{"commands", JsonValue::array(names)}});
}

// The navigation providers.
void put_navigation_providers(JsonObjectBuilder& capabilities, const ClientCapabilities& client,
                              std::pmr::memory_resource* memory) {
  // Each provider hangs on its own flag alone, and the order of these lines is the order of the
  // members in the reply. A client that declares none of them gets nothing from this method.
  if (client.definition) capabilities.put("definitionProvider", JsonValue::boolean(true));
  if (client.references) capabilities.put("referencesProvider", JsonValue::boolean(true));
  if (client.document_highlight) capabilities.put("documentHighlightProvider", JsonValue::boolean(true));
  if (client.document_symbol) capabilities.put("documentSymbolProvider", JsonValue::boolean(true));
  if (client.folding_range) capabilities.put("foldingRangeProvider", JsonValue::boolean(true));
  if (client.selection_range) capabilities.put("selectionRangeProvider", JsonValue::boolean(true));
  if (client.rename) capabilities.put("renameProvider", JsonValue::boolean(true));
  if (client.code_action) {
    // An object instead of `true`, so the client learns which kind of action to ask for.
    capabilities.put("codeActionProvider", arena_object(memory, {{"codeActionKinds", string_array(memory, {"quickfix"})}}));
  }
}

JsonValue text_document_sync(std::pmr::memory_resource* memory) {
  return arena_object(memory, {{"openClose", JsonValue::boolean(true)}, {"change", JsonValue::integer(2)}});
}

// Every value but `utf16` comes out as "utf-8", `unannounced` included; the caller has to rule
// that one out first, as `capabilities_json` does.
std::string_view encoding_name(PositionEncoding encoding) {
  return encoding == PositionEncoding::utf16 ? "utf-16" : "utf-8";
}

// Puts the base members first, then the optional ones. Two base members change form in place for a
// declaring client: `textDocumentSync` turns from a number into an object, and
// `semanticTokensProvider` gains entries. New optional members belong after the base ones and
// behind a flag.
JsonValue capabilities_json(std::pmr::memory_resource* memory, const ClientCapabilities& client) {
  JsonObjectBuilder capabilities(memory);
  // Full texts (1) unless the client declares synchronization: then ranged edits (2).
  capabilities.put("textDocumentSync", client.document_sync ? text_document_sync(memory) : JsonValue::integer(1));
  capabilities.put("completionProvider",
                   arena_object(memory, {{"triggerCharacters", string_array(memory, {":", "{", "[", "(", ","})}}));
  capabilities.put("hoverProvider", JsonValue::boolean(true));
  capabilities.put("documentFormattingProvider", JsonValue::boolean(true));
  capabilities.put("inlayHintProvider", JsonValue::boolean(true));
  capabilities.put("semanticTokensProvider", semantic_tokens_provider(memory, client));
  // Only for clients that declared the matching capability.
  if (client.position_encoding != PositionEncoding::unannounced) {
    // Tells the client which unit its columns are counted in. A client that never announced
    // encodings gets no such member.
    capabilities.put("positionEncoding", JsonValue::string(encoding_name(client.position_encoding)));
  }
  if (client.execute_command) capabilities.put("executeCommandProvider", execute_command_provider(memory));
  put_navigation_providers(capabilities, client, memory);
  return capabilities.finish();
}

}  // namespace

// Wraps the capabilities and the server's name and version into one object, built in `memory`. The
// result is good only as long as that memory is, so the reply has to be written before the arena
// is reused.
JsonValue initialize_result(std::pmr::memory_resource* memory, const ClientCapabilities& client) {
  JsonValue server_info =
      arena_object(memory, {{"name", JsonValue::string("lsp-kelv")}, {"version", JsonValue::string(kVersion)}});
  return arena_object(memory, {{"capabilities", capabilities_json(memory, client)}, {"serverInfo", server_info}});
}

}  // namespace kelv::lsp
