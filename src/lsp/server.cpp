// The replies every handler shares (framing, result and internal-error responses) and
// the two params readers, which read whatever shape the client sent without failing.
#include "lsp/server.h"

#include <charconv>
#include <cstring>
#include <new>

#include "base/output_buffer.h"
#include "json/json_writer.h"
#include "lsp/arena_json.h"

namespace kelv::lsp {
Status write_message(Server& server, std::string_view body) {
  char header[64] = "Content-Length: ";
  char* end = header + 16;
  end = std::to_chars(end, header + sizeof header - 4, body.size()).ptr;
  std::memcpy(end, "\r\n\r\n", 4);
  end += 4;
  Status written = server.write_bytes(std::string_view(header, static_cast<std::size_t>(end - header)));
  if (!written.ok()) return written;
  return server.write_bytes(body);
}

// The text is framed from the buffer in place: handing it over would copy it once more.
Status write_json_message(Server& server, const JsonValue& message, MessageArena& arena, std::size_t size_hint) {
  OutputBuffer out(&arena);
  out.reserve(size_hint);
  write_json(message, out);
  if (out.failed()) return Error::OutOfMemory;
  return write_message(server, out.view());
}

Status write_result(Server& server, const JsonValue& id, const JsonValue& result, MessageArena& arena) {
  try {
    JsonValue response = arena_object(&arena, {{"jsonrpc", JsonValue::string("2.0")}, {"id", id}, {"result", result}});
    return write_json_message(server, response, arena);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

Status write_internal_error(Server& server, const JsonValue& id, MessageArena& arena) {
  return write_error(server, id, -32603, "internal error", arena);
}

Status write_error(Server& server, const JsonValue& id, std::int64_t code, std::string_view message,
                   MessageArena& arena) {
  try {
    JsonValue error =
        arena_object(&arena, {{"code", JsonValue::integer(code)}, {"message", JsonValue::string(message)}});
    JsonValue response = arena_object(&arena, {{"jsonrpc", JsonValue::string("2.0")}, {"id", id}, {"error", error}});
    return write_json_message(server, response, arena);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

std::string_view document_uri(const JsonValue& params) {
  const JsonValue* text_document = params.get("textDocument");
  if (text_document == nullptr) return {};
  const JsonValue* uri = text_document->get("uri");
  if (uri == nullptr || !uri->is_string()) return {};
  return uri->as_string();
}

Position document_position(const JsonValue& params) {
  const JsonValue* given = params.get("position");
  return given != nullptr ? read_position(*given) : Position{};
}

Position read_position(const JsonValue& given) {
  Position position;
  // Integers keep their low 32 bits, as the protocol's uinteger never exceeds them.
  if (const JsonValue* line = given.get("line"); line != nullptr && line->is_integer()) {
    position.line = static_cast<std::uint32_t>(line->as_integer());
  }
  if (const JsonValue* character = given.get("character"); character != nullptr && character->is_integer()) {
    position.character = static_cast<std::uint32_t>(character->as_integer());
  }
  return position;
}

}  // namespace kelv::lsp
