// "textDocument/hover": the value path and type label of the data under the mouse as a
// header line, then the description of the node whose token the mouse touches.
#include <new>

#include "lsp/cursor.h"
#include "lsp/handlers.h"
#include "lsp/hover_text.h"
#include "notation/parser.h"

namespace kelv::lsp {

Status handle_hover(Server& server, const JsonValue& id, const JsonValue& params, MessageArena& arena) {
  try {
    const OpenDocument* open = find_document(server.documents, document_uri(params));
    if (open == nullptr) return write_result(server, id, JsonValue{}, arena);
    Position position = document_position(params);
    auto document = parse(open->text, &arena);
    if (!document) return document.error();
    auto info = cursor_info(*document, position.line, position.character, &arena);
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
    append_hover_text(node_at(*document, position.line, position.character), text);
    if (text.size() == header_size && info->found) text.truncate(header_size - 2);  // the header alone
    document->release();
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
