// The state of one language-server run, the open-document store, and the operations that
// every handler shares: reading the document and position from params, and replying.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory_resource>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/json_value.h"
#include "lsp/client_capabilities.h"
#include "lsp/document_store.h"

namespace kelv::lsp {

// The scratch memory of one incoming message, released as a whole after it is handled.
using MessageArena = std::pmr::monotonic_buffer_resource;

struct Server {
  DocumentStore documents;
  ClientCapabilities client;  // as declared in the last initialize
  bool shutdown_requested = false;
  // Where framed messages go: standard output in the real server, a string in unit tests.
  std::function<Status(std::string_view bytes)> write_bytes;
};

// Frames `body` with its Content-Length header and writes both in full.
Status write_message(Server& server, std::string_view body);
// Writes `message` as compact JSON in the arena and frames it: OutOfMemory or the write error.
// A good `size_hint` spares the arena the buffer's doublings, which it would never reclaim.
Status write_json_message(Server& server, const JsonValue& message, MessageArena& arena, std::size_t size_hint = 0);
// {"jsonrpc":"2.0","id":<id>,"result":<result>}; every handler replies through this.
Status write_result(Server& server, const JsonValue& id, const JsonValue& result, MessageArena& arena);
// {"jsonrpc":"2.0","id":<id>,"error":{"code":-32603,"message":"internal error"}}
Status write_internal_error(Server& server, const JsonValue& id, MessageArena& arena);

// params.textDocument.uri, or the empty text when any part is missing or of another kind.
std::string_view document_uri(const JsonValue& params);

struct Position {
  std::uint32_t line = 0;
  std::uint32_t character = 0;  // a byte column
};
// params.position; missing or ill-typed parts read as 0 (integers keep their low 32 bits).
Position document_position(const JsonValue& params);

}  // namespace kelv::lsp
