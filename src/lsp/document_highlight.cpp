// "textDocument/documentHighlight": the column under the cursor. The field's name is where
// the column is written (kind Write) and its values in the tuples near the cursor are where
// it is read (kind Read); a column of a long text is only shown where the editor looks,
// bounded by lines and, for texts with long lines, by bytes.
#include <new>

#include "base/out_of_memory.h"
#include "lsp/arena_json.h"
#include "lsp/field_columns.h"
#include "lsp/handlers.h"
#include "lsp/node_span.h"
#include "lsp/position_request.h"
#include "lsp/range_json.h"

namespace kelv::lsp {
namespace {

// The lines, and the bytes, either side of the cursor whose values are highlighted.
constexpr std::uint32_t kNeighbourhoodLines = 200;
constexpr std::uint32_t kNeighbourhoodBytes = 64 * 1024;

// The protocol's DocumentHighlightKind.
constexpr int kRead = 2;
constexpr int kWrite = 3;

std::uint32_t below(std::uint32_t at, std::uint32_t distance) { return at > distance ? at - distance : 0; }
std::uint32_t above(std::uint32_t at, std::uint32_t distance) {
  return at < UINT32_MAX - distance ? at + distance : UINT32_MAX;
}

// Around the cursor's line and the start of the token under it.
TextWindow neighbourhood(std::uint32_t line, std::uint32_t offset) {
  return {below(line, kNeighbourhoodLines), above(line, kNeighbourhoodLines), below(offset, kNeighbourhoodBytes),
          above(offset, kNeighbourhoodBytes)};
}

JsonValue highlight_json(std::pmr::memory_resource* memory, ColumnConverter& columns, const Span& span, int kind) {
  return arena_object(memory, {{"range", range_json(memory, client_span(columns, span))}, {"kind", JsonValue::integer(kind)}});
}

// The field comes first and lies in the header, before the values, which follow the text:
// the spans come in text order.
JsonValue highlights_json(const Document& document, const ColumnTarget& target, std::uint32_t line,
                          ColumnConverter& columns, std::pmr::memory_resource* memory) {
  if (target.kind == TargetKind::none || !target.field.valid()) return JsonValue{};
  auto values = column_values(document, target.path, neighbourhood(line, target.node.start_offset()), memory);
  std::span<JsonValue> items = arena_array_of<JsonValue>(memory, values.size() + 1);
  items[0] = highlight_json(memory, columns, field_name_span(target), kWrite);
  LineCursor lines(*document.root().tree());
  for (std::size_t i = 0; i < values.size(); ++i) {
    items[i + 1] = highlight_json(memory, columns, node_span(values[i], lines), kRead);
  }
  return JsonValue::array(items);
}

}  // namespace

Status handle_document_highlight(Server& server, const JsonValue& id, const JsonValue& params, MessageArena& arena) {
  KELV_TRY {
    auto request = read_position_request(server, params);
    if (!request) return request.error();
    if (!request->document) return write_result(server, id, JsonValue{}, arena);
    ColumnTarget target = column_target_at(*request->document, request->position, &arena);
    return write_result(server, id, highlights_json(*request->document, target, request->position.line,
                                                        request->columns, &arena),
                        arena);
  } KELV_CATCH(const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace kelv::lsp
