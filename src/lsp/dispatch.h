// The dispatcher: routes every well-formed message by its method name to one row of the
// method table, answering the lifecycle methods and keeping the document store itself.
#pragma once

#include <memory_resource>
#include <string_view>

#include "lsp/server.h"

namespace kelv::lsp {

// Runs the first row whose method equals `method` byte for byte; a method outside the
// table is answered with a null result when it carries an id. An error name (including
// OutOfMemory for any allocation that failed) makes the caller log it and send the
// internal-error response. "exit" ends the process here and never returns.
Status dispatch(Server& server, std::string_view method, const JsonValue& id, const JsonValue& params,
                MessageArena& arena);

}  // namespace kelv::lsp
