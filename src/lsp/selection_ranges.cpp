// "textDocument/selectionRange": for each position, the ranges a smart selection grows
// through: the token under it, then each enclosing node with its closing bracket (a value,
// its tuple, the enclosing tuples; a field name, the field with its type, the schema), then
// the whole text.
#include <algorithm>
#include <new>

#include "base/out_of_memory.h"
#include "lsp/arena_json.h"
#include "lsp/handlers.h"
#include "lsp/node_span.h"
#include "lsp/range_json.h"

namespace kelv::lsp {
namespace {

// The innermost levels a chain keeps below the whole text; a selection grown further by
// hand in a text nested deeper than this jumps to the whole text.
constexpr std::size_t kMaxLevels = 1000;

// The nodes from the root down along the last child that starts by `point`.
std::pmr::vector<Node> descent(Node root, Position point, std::pmr::memory_resource* memory) {
  std::pmr::vector<Node> path(memory);
  path.push_back(root);
  for (;;) {
    Node child = last_child_starting_by(path.back(), point);
    if (!child.valid()) return path;
    path.push_back(child);
  }
}

// The ranges from the innermost outward, each holding the point and larger than the last.
std::pmr::vector<Span> selection_chain(Node root, std::string_view text, Position point,
                                       std::pmr::memory_resource* memory) {
  std::pmr::vector<Node> path = descent(root, point, memory);
  std::pmr::vector<Span> chain(memory);
  auto add = [&](const Span& span) {
    if (span_holds(span, point) && (chain.empty() || chain.back() != span)) chain.push_back(span);
  };
  std::size_t first = path.size() > kMaxLevels ? path.size() - kMaxLevels : 1;
  if (path.size() > 1) add(token_span(path.back().token()));
  // From the bottom up; a node whose last child lies on the path closes behind that child
  // (the last child's subtree ends where its parent's does).
  TextPoint below{};
  for (std::size_t i = path.size(); i-- > first;) {
    Node node = path[i];
    const bool closes_child = i + 1 < path.size() && path[i + 1].subtree_end() == node.subtree_end();
    TextPoint end = closes_child ? closed_end(node, below, text) : closed_end_point(node, text);
    Token token = node.token();
    add({{token.line, token.column}, end});
    below = end;
  }
  TextPoint end = text_end(root, text);
  Span whole{{0, 0}, end};
  if (chain.empty() || chain.back() != whole) chain.push_back(whole);
  return chain;
}

JsonValue chain_json(std::span<const Span> chain, std::pmr::memory_resource* memory) {
  JsonValue parent;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    parent = it == chain.rbegin() ? arena_object(memory, {{"range", range_json(memory, *it)}})
                                  : arena_object(memory, {{"range", range_json(memory, *it)}, {"parent", parent}});
  }
  return parent;
}

}  // namespace

Status handle_selection_ranges(Server& server, const JsonValue& id, const JsonValue& params, MessageArena& arena) {
  const OpenDocument* open = find_document(server.documents, document_uri(params));
  const JsonValue* positions = params.get("positions");
  if (open == nullptr || positions == nullptr || !positions->is_array()) {
    return write_result(server, id, JsonValue{}, arena);
  }
  KELV_TRY {
    auto document = parsed_document(*open);
    if (!document) return document.error();
    ColumnConverter columns = client_columns(server, *open);
    std::size_t count = positions->items().size();
    std::pmr::vector<Position> points(count, &arena);
    std::pmr::vector<ColumnRef> refs(&arena);
    for (std::size_t i = 0; i < count; ++i) {
      Position position = read_position(positions->items()[i]);
      points[i] = {position.line, position.character};
      if (!columns.identity()) refs.push_back({points[i].line, &points[i].character});
    }
    columns.to_bytes(refs);
    // Every chain is gathered before any is converted, so that the client's columns are
    // counted once for the whole reply, however many positions share a long line.
    std::pmr::vector<std::pmr::vector<Span>> chains(&arena);
    chains.reserve(count);
    ClientSpans client(columns, &arena);
    for (const Position& point : points) {
      chains.push_back(selection_chain((*document)->root(), open->text, point, &arena));
      for (Span& span : chains.back()) client.add(span);
    }
    client.convert();
    std::span<JsonValue> items = arena_array_of<JsonValue>(&arena, count);
    for (std::size_t i = 0; i < count; ++i) items[i] = chain_json(chains[i], &arena);
    return write_result(server, id, JsonValue::array(items), arena);
  } KELV_CATCH(const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace kelv::lsp
