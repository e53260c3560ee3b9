// The state of one language-server run, the open-document store, and the operations that
// every handler shares: reading the document and position from params, and replying.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/json_value.h"
#include "lsp/client_capabilities.h"
#include "lsp/client_positions.h"
#include "lsp/document_store.h"
#include "lsp/protocol.h"

namespace kelv::lsp {

// The scratch memory of one incoming message, released as a whole after it is handled.
using MessageArena = std::pmr::monotonic_buffer_resource;

struct Server {
  DocumentStore documents;
  ClientCapabilities client;  // as declared in the last initialize
  bool shutdown_requested = false;
  // The URI of a changed document whose diagnostics are not sent yet: for a client that
  // declared synchronization, a run of its changes already waiting in the input is
  // published once, after the last. Empty when none are due.
  std::string diagnostics_due;
  // The id of the last semantic-tokens result sent with an id, for any document.
  std::uint64_t last_tokens_result = 0;
  // The body of the message being handled when it was too large for its arena; a didOpen
  // or didChange may take it over as the document's text.
  MessageBuffer message_buffer;
  // Where framed messages go: standard output in the real server, a string in unit tests.
  std::function<Status(std::string_view bytes)> write_bytes;
};

// Frames `body` with its Content-Length header and writes both in full.
Status write_message(Server& server, std::string_view body);
// Room for a response's members around a large text result (escapes may need more, which
// the buffer then grows for).
inline constexpr std::size_t kEnvelopeBytes = 256;

// Writes `message` as compact JSON in the arena and frames it: OutOfMemory or the write error.
// A good `size_hint` spares the arena the buffer's doublings, which it would never reclaim.
Status write_json_message(Server& server, const JsonValue& message, MessageArena& arena, std::size_t size_hint = 0);
// {"jsonrpc":"2.0","id":<id>,"result":<result>}; every handler replies through this. A
// result holding a large text is written with a `size_hint` of about its length.
Status write_result(Server& server, const JsonValue& id, const JsonValue& result, MessageArena& arena,
                    std::size_t size_hint = 0);
// {"jsonrpc":"2.0","id":<id>,"error":{"code":<code>,"message":<message>}}
Status write_error(Server& server, const JsonValue& id, ErrorCode code, std::string_view message,
                   MessageArena& arena);
// {"jsonrpc":"2.0","id":<id>,"error":{"code":-32603,"message":"internal error"}}
Status write_internal_error(Server& server, const JsonValue& id, MessageArena& arena);

// params.textDocument when it is an object with a string "uri", else nullptr.
const JsonValue* text_document_with_uri(const JsonValue& params);
// params.textDocument.uri, or the empty text when any part is missing or of another kind.
std::string_view document_uri(const JsonValue& params);

// params.position as the client sent it; missing or ill-typed parts read as 0 (integers
// keep their low 32 bits).
Position document_position(const JsonValue& params);
// A protocol Position object as the client sent it; anything but an object reads as 0, 0.
Position read_position(const JsonValue& position);
// params.range as the client sent it, or nullopt when it is not an object.
std::optional<Span> document_range(const JsonValue& params);

// The columns of `open` as the client counts them, for the positions of one request.
// Throws std::bad_alloc (the first UTF-16 request of a version indexes its lines).
ColumnConverter client_columns(const Server& server, const OpenDocument& open);
// A position or range the client sent, in bytes.
Position byte_position(ColumnConverter& columns, Position client);
Span byte_range(ColumnConverter& columns, Span client);

// {"line":<line>,"character":<character>}, the one shape of every position written, in the
// client's units already. Throws std::bad_alloc.
JsonValue position_json(std::pmr::memory_resource* memory, std::int64_t line, std::int64_t character);

}  // namespace kelv::lsp
