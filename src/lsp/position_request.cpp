// Reads a position request's document and position.
#include "lsp/position_request.h"

#include <new>

#include "base/out_of_memory.h"

namespace kelv::lsp {

Result<PositionRequest> read_position_request(const Server& server, const JsonValue& params) {
  PositionRequest request;
  request.uri = document_uri(params);
  const OpenDocument* open = find_document(server.documents, request.uri);
  // A document that is not open is no error: the request goes back with `open` and `document` null
  // and only `uri` filled in, and handle_references and handle_rename test `document` before using
  // the rest.
  if (open == nullptr) return request;
  request.text = open->text;
  auto document = parsed_document(*open);
  if (!document) return document.error();
  // The converter has to be in place first, because byte_position turns the client's character
  // into bytes through it.
  KELV_TRY {
    request.columns = client_columns(server, *open);
    request.position = byte_position(request.columns, document_position(params));
  } KELV_CATCH(const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  request.open = open;
  request.document = *document;
  return request;
}

}  // namespace kelv::lsp
