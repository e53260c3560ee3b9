// "textDocument/completion": a fixed set of proposals chosen by the node under the cursor,
// the document skeletons, the field placeholder, the type names or the booleans. The editor
// filters them against what has been typed. Inside data, a client that declares completion
// gets what the field at the cursor takes, since a comma typed in a row opens the list.
#include <new>
#include <span>

#include "base/out_of_memory.h"
#include "lsp/cursor.h"
#include "lsp/handlers.h"
#include "lsp/position_request.h"
#include "notation/schema_checks.h"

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

// Tuples and arrays nested deeper than this around the cursor get no proposals: the walk
// down to the cursor counts the brackets still open at each level, and stays short.
constexpr std::uint32_t kSlotDepthLimit = 1000;

// How many tuples and arrays close behind the last token of `node`'s subtree: those on the
// chain of last children from `node` down, counted up to `limit`.
std::uint32_t open_containers(Node node, std::uint32_t limit) {
  std::uint32_t count = 0;
  while (is_data_container(node) && count < limit) {
    ++count;
    if (!node.has_children()) break;
    node = node.last_child();
  }
  return count;
}

// The type that the values at `slot` of `container` take, from the schema-side node that
// describes the container: a tuple's field as written, an array's element type; none where
// no header says.
Node slot_type(Node container, Node schema, std::uint32_t slot) {
  if (!schema.valid()) return {};
  if (container.kind() == NodeKind::tuple && schema.kind() == NodeKind::schema) {
    return written_field_at(schema, slot).type;  // none for a value beyond the header's fields
  }
  if (container.kind() == NodeKind::array && schema.kind() == NodeKind::array_type && schema.has_children()) {
    return schema.first_child();
  }
  return {};
}

// The data slot the cursor stands in: inside a tuple or data array, the value whose place
// the commas before the cursor give.
struct DataSlot {
  bool in_data = false;
  Node type;  // what the slot's values take; none when no header says
};

// What stands between the last node before the cursor and the cursor is no node: blanks,
// comments, commas and the closing brackets of that node's own tuples and arrays. Counted
// from `from`, with `open` of those still to close: the commas that pass to later slots.
struct GapScan {
  bool closes_container = false;  // a closer beyond `open`: the cursor is past the container
  std::uint32_t commas = 0;
  std::uint32_t open = 0;         // left open at the cursor: the cursor is inside the node
};

GapScan scan_gap(std::string_view text, std::uint32_t from, std::uint32_t to, std::uint32_t open) {
  GapScan scan{false, 0, open};
  for (std::uint32_t at = from; at < to; ++at) {
    char byte = text[at];
    if (byte == '/' && at + 1 < to && text[at + 1] == '*') {
      std::size_t close = text.find("*/", at + 2);
      if (close == std::string_view::npos || close + 2 > to) return scan;  // the cursor is in the comment
      at = static_cast<std::uint32_t>(close + 1);
    } else if (byte == ')' || byte == ']') {
      if (scan.open == 0) {
        scan.closes_container = true;
        return scan;
      }
      --scan.open;
    } else if (byte == ',' && scan.open == 0) {
      ++scan.commas;
    }
  }
  return scan;
}

DataSlot data_slot_at(const Document& document, std::uint32_t offset) {
  Node root = document.root();
  if (offset == 0 || !root.has_children()) return {};
  std::string_view text = root.tree()->text;
  Node container = root.last_child_starting_by(offset - 1).node;
  if (!container.valid() || !is_data_container(container)) return {};
  Node schema;
  if (container.kind() == NodeKind::tuple) {
    if (std::uint32_t header = root.tree()->header_before(container.index()); header != 0) {
      schema = object_schema(Node(root.tree(), header));
    }
  }
  // Down through the tuples and arrays that hold the cursor, each time from the last value
  // that starts before it.
  for (std::uint32_t depth = 0; depth <= kSlotDepthLimit; ++depth) {
    IndexedChild last = container.has_children() ? container.last_child_starting_by(offset - 1) : IndexedChild{};
    std::uint32_t from = container.start_offset() + 1;
    std::uint32_t slot = 0;
    std::uint32_t open = 0;
    if (last.node.valid()) {
      slot = last.place;
      from = last.node.last_descendant().unplaced_token().end_offset();
      if (last.node.kind() == NodeKind::scalar && last.node.text().empty()) {
        from = last.node.start_offset();  // an omitted value stands on the comma after its gap
      } else if (from >= offset) {
        // The cursor is on that value: on a single one, or inside a tuple or array.
        if (!is_data_container(last.node)) return {true, slot_type(container, schema, slot)};
        schema = slot_type(container, schema, slot);
        container = last.node;
        continue;
      } else {
        open = open_containers(last.node, kSlotDepthLimit + 1);
      }
    }
    GapScan gap = scan_gap(text, from, offset, open);
    if (gap.closes_container) return {};
    if (gap.open == 0) return {true, slot_type(container, schema, slot + gap.commas)};
    schema = slot_type(container, schema, slot);
    container = last.node;
  }
  return {};
}

bool takes_booleans(Node type) { return names_scalar_type(type) && type.text() == "bool"; }

// For a client that declares completion: in data, the booleans where the field at the cursor
// is a bool and nothing elsewhere; the skeletons only where no entry stands before the
// cursor, since they begin a text; in a header, as for every client.
std::span<const CompletionItem> declared_items_for(const Document& document, std::uint32_t line,
                                                   std::uint32_t character) {
  std::optional<Node> node = node_at(document, line, character);
  if (node && (node->kind() == NodeKind::schema || node->kind() == NodeKind::field ||
               node->kind() == NodeKind::scalar_type)) {
    return items_for(node);
  }
  std::uint32_t offset = document.root().tree()->offset_of(line, character);
  DataSlot slot = data_slot_at(document, offset);
  if (slot.in_data) return takes_booleans(slot.type) ? std::span<const CompletionItem>(kBooleans) : std::span<const CompletionItem>{};
  Node root = document.root();
  bool entry_before = offset > 0 && root.has_children() && root.last_child_starting_by(offset - 1).node.valid();
  return entry_before ? std::span<const CompletionItem>{} : std::span<const CompletionItem>(kSkeletons);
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
    auto items = server.client.completion == SnippetMode::unmarked
                     ? items_for(node_at(*request->document, line, character))
                     : declared_items_for(*request->document, line, character);

    JsonArrayBuilder result(&arena);
    for (const CompletionItem& item : items) result.append(item_json(item, server.client.completion, &arena));
    return write_result(server, id, result.finish(), arena);
  } KELV_CATCH(const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace kelv::lsp
