// The document and position that a position request (hover, completion, cursor
// information) names, with the stored text parsed afresh in the message arena.
#pragma once

#include <optional>

#include "lsp/server.h"
#include "notation/document.h"

namespace kelv::lsp {

struct PositionRequest {
  std::optional<Document> document;  // empty when no such document is open
  Position position;
  std::string_view text;  // the stored text the document was parsed from
  std::string_view uri;
};

// Fails only with OutOfMemory.
Result<PositionRequest> read_position_request(const Server& server, const JsonValue& params, MessageArena& arena);

}  // namespace kelv::lsp
