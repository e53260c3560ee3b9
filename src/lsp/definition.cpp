// "textDocument/definition": from a value to the field of the header it fills, since a
// value's field is given only by its position in the tuple. A tuple that an object schema
// describes (a top-level object, an element of an array of objects) leads to that schema;
// a field name leads to itself.
#include <new>
#include <optional>

#include "base/out_of_memory.h"
#include "lsp/field_columns.h"
#include "lsp/handlers.h"
#include "lsp/node_span.h"
#include "lsp/position_request.h"
#include "lsp/range_json.h"

namespace kelv::lsp {
namespace {

// The span of the field or schema the target leads to, or nullopt.
std::optional<Span> definition_span(const ColumnTarget& target, const PositionRequest& request) {
  switch (target.kind) {
    case TargetKind::field_name: return target.field.valid() ? field_name_span(target) : token_span(target.node.token());
    case TargetKind::value:
      if (target.object_schema.valid()) return closed_span(target.object_schema, request.text);
      if (target.field.valid()) return field_name_span(target);
      return std::nullopt;
    case TargetKind::none: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

Status handle_definition(Server& server, const JsonValue& id, const JsonValue& params, MessageArena& arena) {
  KELV_TRY {
    auto request = read_position_request(server, params);
    if (!request) return request.error();
    if (!request->document) return write_result(server, id, JsonValue{}, arena);
    ColumnTarget target = column_target_at(*request->document, request->position, &arena);
    std::optional<Span> span = definition_span(target, *request);
    if (!span) return write_result(server, id, JsonValue{}, arena);
    return write_result(server, id, location_json(&arena, request->uri, client_span(request->columns, *span)), arena);
  } KELV_CATCH(const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace kelv::lsp
