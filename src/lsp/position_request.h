// The document and position that a position request (hover, completion, cursor
// information) names: the parse of the document's current text, and the position in bytes.
#pragma once

#include "lsp/server.h"
#include "notation/document.h"

namespace kelv::lsp {

struct PositionRequest {
  const OpenDocument* open = nullptr;  // nullptr when no such document is open
  const Document* document = nullptr;
  Position position;  // in bytes, whatever the client counts
  std::string_view text;  // the stored text the document was parsed from
  std::string_view uri;
  // The document's columns as the client counts them, for the positions of the reply.
  ColumnConverter columns{PositionEncoding::unannounced, {}, nullptr};
};

// Fails only with OutOfMemory.
Result<PositionRequest> read_position_request(const Server& server, const JsonValue& params);

}  // namespace kelv::lsp
