// "textDocument/completion": a fixed set of proposals chosen by the node under the cursor,
// the document skeletons, the field placeholder, the type names or the booleans. The editor
// filters them against what has been typed.
#include <new>
#include <span>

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

// The insert texts hold tab stops, yet no insertTextFormat is sent: clients insert them as written.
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
  switch (node->kind) {
    case NodeKind::tuple:
    case NodeKind::array:
    case NodeKind::scalar: return kBooleans;
    case NodeKind::schema:
    case NodeKind::field: return kField;
    case NodeKind::scalar_type: return kTypes;
    default: return kSkeletons;
  }
}

JsonValue item_json(const CompletionItem& item, std::pmr::memory_resource* memory) {
  JsonObjectBuilder object(memory);
  object.put("label", JsonValue::string(item.label));
  object.put("kind", JsonValue::integer(item.kind));
  object.put("detail", JsonValue::string(item.detail));
  object.put("insertText", JsonValue::string(item.insert_text));
  return object.finish();
}

}  // namespace

Status handle_completion(Server& server, const JsonValue& id, const JsonValue& params, MessageArena& arena) {
  try {
    auto request = read_position_request(server, params);
    if (!request) return request.error();
    if (!request->document) return write_result(server, id, JsonValue::array({}), arena);
    auto [line, character] = request->position;
    auto items = items_for(node_at(*request->document, line, character));

    JsonArrayBuilder result(&arena);
    for (const CompletionItem& item : items) result.append(item_json(item, &arena));
    return write_result(server, id, result.finish(), arena);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace kelv::lsp
