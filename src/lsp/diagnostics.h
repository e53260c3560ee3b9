// The diagnostics that follow every open and change: the parser's failures and the schema
// checks' findings, published as one textDocument/publishDiagnostics notification, empty
// when the text is clean. A client that declares publishDiagnostics also gets the checks'
// warnings, and a "code" on each finding of a check.
#pragma once

#include "lsp/server.h"

namespace kelv::lsp {

// Runs the checks over the document's current parse and sends the notification for its
// URI. Returns OutOfMemory or the write error when no complete notification could be sent.
Status publish_diagnostics(Server& server, const OpenDocument& open, MessageArena& arena);

// Publishes the diagnostics that are due (see Server::diagnostics_due), if any, for the
// document's current text; nothing when it has been closed since.
Status publish_due_diagnostics(Server& server, MessageArena& arena);

// Sends the notification with no diagnostics for `uri`, which clears what the editor lists.
Status publish_no_diagnostics(Server& server, std::string_view uri, MessageArena& arena);

}  // namespace kelv::lsp
