// "kelv/cursorInfo": the value path, type label and span of the data value at a position,
// for editor extensions that show where the cursor stands in the data.
#include <new>

#include "base/out_of_memory.h"
#include "lsp/cursor.h"
#include "lsp/handlers.h"
#include "lsp/position_request.h"

namespace kelv::lsp {
namespace {

JsonValue cursor_info_json(const CursorInfo& info, ColumnConverter& columns, std::pmr::memory_resource* memory) {
  const Span& span = info.span;
  JsonObjectBuilder object(memory);
  object.put("path", JsonValue::string(info.path));
  object.put("type", JsonValue::string(info.type));
  object.put("line", JsonValue::integer(span.start.line));
  object.put("character", JsonValue::integer(columns.to_client(span.start.line, span.start.character)));
  object.put("endLine", JsonValue::integer(span.end.line));
  object.put("endCharacter", JsonValue::integer(columns.to_client(span.end.line, span.end.character)));
  return object.finish();
}

}  // namespace

Status handle_cursor_info(Server& server, const JsonValue& id, const JsonValue& params, MessageArena& arena) {
  KELV_TRY {
    auto request = read_position_request(server, params);
    if (!request) return request.error();
    if (!request->document) return write_result(server, id, JsonValue{}, arena);
    auto [line, character] = request->position;
    // The status bar names the value as the hover does for this client.
    auto info = cursor_info(*request->document, line, character, &arena, server.client.hover);
    if (!info) return info.error();
    if (!info->found) return write_result(server, id, JsonValue{}, arena);
    ColumnConverter columns = client_columns(server, *request->open);
    return write_result(server, id, cursor_info_json(*info, columns, &arena), arena);
  } KELV_CATCH(const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace kelv::lsp
