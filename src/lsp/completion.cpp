// "textDocument/completion": a fixed set of proposals chosen by the node under the cursor,
// the document skeletons, the field placeholder, the type names or the booleans. The editor
// filters them against what has been typed.
#include <new>
#include <span>

#include "base/out_of_memory.h"
#include "lsp/cursor.h"
#include "lsp/handlers.h"
#include "lsp/position_request.h"

namespace kelv::lsp {
namespace {

struct CompletionItem {
  std::string_view label;
  int kind;  // the protocol's completion item kind
  std::string_view detail;
  std::string_view insert_text;
};

constexpr int kSnippet = 15;
constexpr int kValue = 12;
constexpr int kVariable = 6;
constexpr int kKeyword = 14;

// The insert texts hold tab stops. A client that declares nothing gets them without an
// insertTextFormat, as it always has; a declaring client gets them marked as snippets, or,
// when it takes no snippets, without the tab stops.
constexpr CompletionItem kSkeletons[] = {
    {"{schema}:(data)", kSnippet, "Single object", "{$1}:($2)"},
    {"[{schema}]:(data)", kSnippet, "Object array", "[{$1}]:($2)"},
    {"[values]", kSnippet, "Plain array", "[$1]"},
};
constexpr CompletionItem kBooleans[] = {
    {"true", kValue, "Boolean true", "true"},
    {"false", kValue, "Boolean false", "false"},
};
constexpr CompletionItem kField[] = {
    {"field", kVariable, "Add a field", "field"},
};
constexpr CompletionItem kTypes[] = {
    {"int", kKeyword, "Integer type", "int"},
    {"float", kKeyword, "Float type", "float"},
    {"str", kKeyword, "String type", "str"},
    {"bool", kKeyword, "Boolean type", "bool"},
    {"{...}", kKeyword, "Nested object schema", "{$1}"},
    {"[...]", kKeyword, "Array type", "[$1]"},
};

std::span<const CompletionItem> items_for(const std::optional<Node>& node) {
  if (!node) return kSkeletons;
  switch (node->kind()) {
    case NodeKind::tuple:
    case NodeKind::array:
    case NodeKind::scalar: return kBooleans;
    case NodeKind::schema:
    case NodeKind::field: return kField;
    case NodeKind::scalar_type: return kTypes;
    default: return kSkeletons;
  }
}

constexpr int kSnippetFormat = 2;  // the protocol's InsertTextFormat.Snippet

bool has_tab_stops(std::string_view text) { return text.find('$') != std::string_view::npos; }

// The text with every tab stop ($ and its number) left out. Throws std::bad_alloc.
std::string_view without_tab_stops(std::string_view text, std::pmr::memory_resource* memory) {
  char* plain = static_cast<char*>(memory->allocate(text.size(), 1));
  std::size_t size = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '$') {
      plain[size++] = text[at];
      continue;
    }
    while (at + 1 < text.size() && text[at + 1] >= '0' && text[at + 1] <= '9') ++at;
  }
  return {plain, size};
}

JsonValue item_json(const CompletionItem& item, SnippetMode mode, std::pmr::memory_resource* memory) {
  bool snippet = has_tab_stops(item.insert_text);
  JsonObjectBuilder object(memory);
  object.put("label", JsonValue::string(item.label));
  object.put("kind", JsonValue::integer(item.kind));
  object.put("detail", JsonValue::string(item.detail));
  if (snippet && mode == SnippetMode::plain_text) {
    object.put("insertText", JsonValue::string(without_tab_stops(item.insert_text, memory)));
  } else {
    object.put("insertText", JsonValue::string(item.insert_text));
  }
  if (snippet && mode == SnippetMode::snippet) object.put("insertTextFormat", JsonValue::integer(kSnippetFormat));
  return object.finish();
}

}  // namespace

Status handle_completion(Server& server, const JsonValue& id, const JsonValue& params, MessageArena& arena) {
  KELV_TRY {
    auto request = read_position_request(server, params);
    if (!request) return request.error();
    if (!request->document) return write_result(server, id, JsonValue::array({}), arena);
    auto [line, character] = request->position;
    auto items = items_for(node_at(*request->document, line, character));

    JsonArrayBuilder result(&arena);
    for (const CompletionItem& item : items) result.append(item_json(item, server.client.completion, &arena));
    return write_result(server, id, result.finish(), arena);
  } KELV_CATCH(const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace kelv::lsp
