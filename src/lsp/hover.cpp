// "textDocument/hover": the value path and type label of the data under the mouse as a
// header line, then the description of the node whose token the mouse touches.
#include <new>

#include "lsp/cursor.h"
#include "lsp/handlers.h"
#include "lsp/hover_text.h"
#include "lsp/position_request.h"

namespace kelv::lsp {

Status handle_hover(Server& server, const JsonValue& id, const JsonValue& params, MessageArena& arena) {
  try {
    auto request = read_position_request(server, params);
    if (!request) return request.error();
    if (!request->document) return write_result(server, id, JsonValue{}, arena);
    const Document& document = *request->document;
    auto [line, character] = request->position;
    auto info = cursor_info(document, line, character, &arena);
    if (!info) return info.error();

    OutputBuffer text(&arena);
    if (info->found) {
      text.append('`');
      text.append(info->type);
      text.append(" | ");
      text.append(info->path);
      text.append("`\n\n");
    }
    std::size_t header_size = text.size();
    append_hover_text(node_at(document, line, character), text);
    if (text.size() == header_size && info->found) text.truncate(header_size - 2);  // the header alone
    auto value = text.take();
    if (!value) return value.error();
    if (value->empty()) return write_result(server, id, JsonValue{}, arena);

    JsonObjectBuilder contents(&arena);
    contents.put("kind", JsonValue::string("markdown"));
    contents.put("value", JsonValue::string(*value));
    JsonObjectBuilder result(&arena);
    result.put("contents", contents.finish());
    return write_result(server, id, result.finish(), arena);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace kelv::lsp
