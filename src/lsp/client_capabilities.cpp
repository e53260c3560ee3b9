// Reads the client capabilities that decide which providers the server announces.
#include "lsp/client_capabilities.h"

#include <algorithm>
#include <string_view>

namespace kelv::lsp {
namespace {

const JsonValue* object_member(const JsonValue* object, std::string_view key) {
  if (object == nullptr) return nullptr;
  const JsonValue* member = object->get(key);
  return member != nullptr && member->is_object() ? member : nullptr;
}

bool true_member(const JsonValue* object, std::string_view key) {
  if (object == nullptr) return false;
  const JsonValue* member = object->get(key);
  return member != nullptr && member->kind() == JsonKind::boolean && member->as_bool();
}

}  // namespace

ClientCapabilities read_client_capabilities(const JsonValue& params) {
  ClientCapabilities declared;
  const JsonValue* text_document = object_member(object_member(&params, "capabilities"), "textDocument");
  if (text_document == nullptr) return declared;
  declared.definition = object_member(text_document, "definition") != nullptr;
  declared.document_highlight = object_member(text_document, "documentHighlight") != nullptr;
  declared.references = object_member(text_document, "references") != nullptr;
  const JsonValue* symbols = object_member(text_document, "documentSymbol");
  declared.document_symbol = symbols != nullptr;
  declared.hierarchical_symbols = true_member(symbols, "hierarchicalDocumentSymbolSupport");
  const JsonValue* folding = object_member(text_document, "foldingRange");
  declared.folding_range = folding != nullptr;
  if (const JsonValue* limit = folding != nullptr ? folding->get("rangeLimit") : nullptr;
      limit != nullptr && limit->is_integer() && limit->as_integer() > 0) {
    declared.folding_range_limit = static_cast<std::uint32_t>(std::min<std::int64_t>(limit->as_integer(), UINT32_MAX));
  }
  declared.selection_range = object_member(text_document, "selectionRange") != nullptr;
  declared.rename = object_member(text_document, "rename") != nullptr;
  declared.code_action = object_member(object_member(text_document, "codeAction"), "codeActionLiteralSupport") != nullptr;
  return declared;
}

}  // namespace kelv::lsp
