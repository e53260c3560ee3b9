// Placeholder until the feature is built: answers as for a document that is not open.
#include "lsp/handlers.h"

namespace kelv::lsp {

Status handle_completion(Server& server, const JsonValue& id, const JsonValue&, MessageArena& arena) {
  return write_result(server, id, JsonValue::array({}), arena);
}

}  // namespace kelv::lsp
