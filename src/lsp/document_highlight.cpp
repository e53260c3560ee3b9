// "textDocument/documentHighlight": the column under the cursor. The field's name is where
// the column is written (kind Write) and its values in the tuples near the cursor are where
// it is read (kind Read); a column of a long text is only shown where the editor looks.
#include <new>

#include "lsp/arena_json.h"
#include "lsp/field_columns.h"
#include "lsp/handlers.h"
#include "lsp/node_span.h"
#include "lsp/position_request.h"
#include "lsp/range_json.h"

namespace kelv::lsp {
namespace {

// The lines either side of the cursor whose values are highlighted.
constexpr std::uint32_t kNeighbourhoodLines = 200;

// The protocol's DocumentHighlightKind.
constexpr int kRead = 2;
constexpr int kWrite = 3;

LineWindow neighbourhood(std::uint32_t line) {
  std::uint32_t first = line > kNeighbourhoodLines ? line - kNeighbourhoodLines : 0;
  std::uint32_t last = line < UINT32_MAX - kNeighbourhoodLines ? line + kNeighbourhoodLines : UINT32_MAX;
  return {first, last};
}

JsonValue highlight_json(std::pmr::memory_resource* memory, const Span& span, int kind) {
  return arena_object(memory, {{"range", range_json(memory, span)}, {"kind", JsonValue::integer(kind)}});
}

JsonValue highlights_json(const Document& document, const ColumnTarget& target, std::uint32_t line,
                          std::pmr::memory_resource* memory) {
  if (target.kind == TargetKind::none || !target.field.valid()) return JsonValue{};
  auto values = column_values(document, target.path, neighbourhood(line), memory);
  std::span<JsonValue> items = arena_array_of<JsonValue>(memory, values.size() + 1);
  items[0] = highlight_json(memory, token_span(target.field.token()), kWrite);
  for (std::size_t i = 0; i < values.size(); ++i) items[i + 1] = highlight_json(memory, node_span(values[i]), kRead);
  return JsonValue::array(items);
}

}  // namespace

Status handle_document_highlight(Server& server, const JsonValue& id, const JsonValue& params, MessageArena& arena) {
  try {
    auto request = read_position_request(server, params);
    if (!request) return request.error();
    if (!request->document) return write_result(server, id, JsonValue{}, arena);
    ColumnTarget target = column_target_at(*request->document, request->position, &arena);
    return write_result(server, id, highlights_json(*request->document, target, request->position.line, &arena),
                        arena);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace kelv::lsp
