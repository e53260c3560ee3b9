// Reads a position request's document and position, parsing the stored text afresh.
#include "lsp/position_request.h"

#include "notation/parser.h"

namespace kelv::lsp {

Result<PositionRequest> read_position_request(const Server& server, const JsonValue& params, MessageArena& arena) {
  PositionRequest request;
  const OpenDocument* open = find_document(server.documents, document_uri(params));
  if (open == nullptr) return request;
  request.position = document_position(params);
  auto document = parse(open->text, &arena);
  if (!document) return document.error();
  request.document.emplace(std::move(*document));
  return request;
}

}  // namespace kelv::lsp
