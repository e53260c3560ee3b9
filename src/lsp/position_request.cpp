// Reads a position request's document and position.
#include "lsp/position_request.h"

namespace kelv::lsp {

Result<PositionRequest> read_position_request(const Server& server, const JsonValue& params) {
  PositionRequest request;
  const OpenDocument* open = find_document(server.documents, document_uri(params));
  if (open == nullptr) return request;
  request.position = document_position(params);
  auto document = parsed_document(*open);
  if (!document) return document.error();
  request.document = *document;
  return request;
}

}  // namespace kelv::lsp
