// The replies every handler shares (framing, result and internal-error responses) and
// the two params readers, which read whatever shape the client sent without failing.
#include "lsp/server.h"

#include <charconv>
#include <cstring>
#include <new>

#include "base/out_of_memory.h"
#include "base/output_buffer.h"
#include "json/json_writer.h"
#include "lsp/arena_json.h"
#include "lsp/streamed_result.h"

namespace kelv::lsp {
// The header is built in a stack buffer, so framing itself allocates nothing. "Content-Length: "
// is 16 characters, so the digits start at offset 16: a body of 5 bytes gives "Content-Length: 5"
// and the blank line, 21 bytes in all.
Status write_message(Server& server, std::string_view body) {
  char header[64] = "Content-Length: ";
  char* end = header + 16;
  // The limit keeps 4 bytes back for the line ends copied next. That leaves 44 for the digits, and
  // a 64-bit size needs at most 20, so the conversion cannot run out of room.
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
  reserve_estimate(out, size_hint);
  write_json(message, out);
  // Checked once, after the whole body is written and before any of it is framed, so a body cut
  // short by lack of memory never reaches the client.
  if (out.failed()) return Error::OutOfMemory;
  return write_message(server, out.view());
}

Status write_result(Server& server, const JsonValue& id, const JsonValue& result, MessageArena& arena,
                    std::size_t size_hint) {
  KELV_TRY {
    JsonValue response = arena_object(&arena, {{"jsonrpc", JsonValue::string("2.0")}, {"id", id}, {"result", result}});
    return write_json_message(server, response, arena, size_hint);
  } KELV_CATCH(const std::bad_alloc&) {
    // Handlers get a Status in place of the exception; handle_message answers a failed dispatch
    // with write_internal_error.
    return Error::OutOfMemory;
  }
}

Status write_internal_error(Server& server, const JsonValue& id, MessageArena& arena) {
  return write_error(server, id, ErrorCode::internal_error, "internal error", arena);
}

Status write_error(Server& server, const JsonValue& id, ErrorCode code, std::string_view message,
                   MessageArena& arena) {
  KELV_TRY {
    JsonValue error =
        arena_object(&arena, {{"code", JsonValue::integer(static_cast<std::int64_t>(code))}, {"message", JsonValue::string(message)}});
    JsonValue response = arena_object(&arena, {{"jsonrpc", JsonValue::string("2.0")}, {"id", id}, {"error", error}});
    return write_json_message(server, response, arena);
  } KELV_CATCH(const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

const JsonValue* text_document_with_uri(const JsonValue& params) {
  const JsonValue* text_document = params.get("textDocument");
  if (text_document == nullptr) return nullptr;
  const JsonValue* uri = text_document->get("uri");
  return uri != nullptr && uri->is_string() ? text_document : nullptr;
}

// handle_message compares this with diagnostics_due only while that is non-empty, so a change
// without a URI never passes for one of the due document.
std::string_view document_uri(const JsonValue& params) {
  const JsonValue* text_document = text_document_with_uri(params);
  // The second lookup needs no null check: text_document_with_uri returns non-null only when "uri"
  // is there and a string.
  return text_document != nullptr ? text_document->get("uri")->as_string() : std::string_view{};
}

namespace {

// Takes a pointer so that document_position and document_range can pass on a lookup that found
// nothing.
Position read_position(const JsonValue* given) {
  Position position;
  if (given == nullptr) return position;
  // Integers keep their low 32 bits, as the protocol's uinteger never exceeds them.
  if (const JsonValue* line = given->get("line"); line != nullptr && line->is_integer()) {
    // The cast wraps and does not clamp: -1 becomes 4294967295, and 4294967296 becomes 0.
    position.line = static_cast<std::uint32_t>(line->as_integer());
  }
  if (const JsonValue* character = given->get("character"); character != nullptr && character->is_integer()) {
    position.character = static_cast<std::uint32_t>(character->as_integer());
  }
  return position;
}

}  // namespace

Position read_position(const JsonValue& given) { return read_position(&given); }

Position document_position(const JsonValue& params) { return read_position(params.get("position")); }

std::optional<Span> document_range(const JsonValue& params) {
  const JsonValue* range = params.get("range");
  if (range == nullptr || !range->is_object()) return std::nullopt;
  // A range object lacking "start" or "end" still gives a Span, with 0, 0 for the missing one.
  return Span{read_position(range->get("start")), read_position(range->get("end"))};
}

// Only UTF-16 columns use the line index, so clients with another encoding never cause it to be
// built.
ColumnConverter client_columns(const Server& server, const OpenDocument& open) {
  if (server.client.position_encoding != PositionEncoding::utf16) {
    return ColumnConverter(server.client.position_encoding, open.text, nullptr);
  }
  return ColumnConverter(PositionEncoding::utf16, open.text, &line_index(open));
}

// Only the column changes; the line number is the same in every encoding. On a line that begins
// with é, UTF-16 column 1 becomes byte column 2.
Position byte_position(ColumnConverter& columns, Position client) {
  return {client.line, columns.to_bytes(client.line, client.character)};
}

Span byte_range(ColumnConverter& columns, Span client) {
  return {byte_position(columns, client.start), byte_position(columns, client.end)};
}

// Nothing is converted here, so byte columns must be turned into the client's units beforehand.
JsonValue position_json(std::pmr::memory_resource* memory, std::int64_t line, std::int64_t character) {
  return arena_object(memory, {{"line", JsonValue::integer(line)}, {"character", JsonValue::integer(character)}});
}

}  // namespace kelv::lsp
