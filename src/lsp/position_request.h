// The document and position that a position request (hover, completion, cursor
// information) names, with the parse of the document's current text.
#pragma once

#include "lsp/server.h"
#include "notation/document.h"

namespace kelv::lsp {

struct PositionRequest {
  const Document* document = nullptr;  // nullptr when no such document is open
  Position position;
};

// Fails only with OutOfMemory.
Result<PositionRequest> read_position_request(const Server& server, const JsonValue& params);

}  // namespace kelv::lsp
