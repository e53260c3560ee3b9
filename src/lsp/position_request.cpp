// Reads a position request's document and position, parsing the stored text afresh.
#include "lsp/position_request.h"

#include "notation/parser.h"

namespace kelv::lsp {

Result<PositionRequest> read_position_request(const Server& server, const JsonValue& params, MessageArena& arena) {
  PositionRequest request;
  request.uri = document_uri(params);
  const OpenDocument* open = find_document(server.documents, request.uri);
  if (open == nullptr) return request;
  request.position = document_position(params);
  request.text = open->text;
  auto document = parse(open->text, &arena);
  if (!document) return document.error();
  request.document.emplace(std::move(*document));
  return request;
}

}  // namespace kelv::lsp
