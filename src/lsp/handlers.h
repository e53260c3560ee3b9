// The feature handlers, one row each in the dispatcher's method table. Each reads its
// params, computes its result in the message arena and replies with write_result.
#pragma once

#include <string_view>

#include "lsp/server.h"

namespace kelv::lsp {

using Handler = Status (*)(Server& server, const JsonValue& id, const JsonValue& params, MessageArena& arena);

// This signature matches `Handler` exactly, as do those below, so the method table can hold each
// one as a plain function pointer; a changed parameter list has to change in the alias and in all
// of them. A hover over a document that isn't open, or over nothing to describe, is answered with
// null, not an error.
Status handle_hover(Server& server, const JsonValue& id, const JsonValue& params, MessageArena& arena);
Status handle_completion(Server& server, const JsonValue& id, const JsonValue& params, MessageArena& arena);
// A document that doesn't parse is answered with null here, where folding ranges and inlay hints
// return the parse error.
Status handle_formatting(Server& server, const JsonValue& id, const JsonValue& params, MessageArena& arena);
Status handle_semantic_tokens(Server& server, const JsonValue& id, const JsonValue& params, MessageArena& arena);
Status handle_semantic_tokens_range(Server& server, const JsonValue& id, const JsonValue& params,
                                    MessageArena& arena);
Status handle_semantic_tokens_delta(Server& server, const JsonValue& id, const JsonValue& params,
                                    MessageArena& arena);
// A document that isn't open gets an empty array, not the null that hover and formatting give.
Status handle_inlay_hints(Server& server, const JsonValue& id, const JsonValue& params, MessageArena& arena);
Status handle_cursor_info(Server& server, const JsonValue& id, const JsonValue& params, MessageArena& arena);
// The commands that "workspace/executeCommand" runs.
inline constexpr std::string_view kCompressCommand = "kelv.compress";
inline constexpr std::string_view kToJsonCommand = "kelv.toJSON";
inline constexpr std::string_view kFromJsonCommand = "kelv.fromJSON";
// The initialize result announces this array in this order and takes its length from it, so a
// command left out here is never offered to clients.
inline constexpr std::string_view kCommandNames[] = {kCompressCommand, kToJsonCommand, kFromJsonCommand};
Status handle_execute_command(Server& server, const JsonValue& id, const JsonValue& params, MessageArena& arena);
Status handle_definition(Server& server, const JsonValue& id, const JsonValue& params, MessageArena& arena);
Status handle_document_highlight(Server& server, const JsonValue& id, const JsonValue& params, MessageArena& arena);
Status handle_references(Server& server, const JsonValue& id, const JsonValue& params, MessageArena& arena);
Status handle_document_symbols(Server& server, const JsonValue& id, const JsonValue& params, MessageArena& arena);
// A client limit of 0 counts as none declared, and the folds are then unbounded.
Status handle_folding_ranges(Server& server, const JsonValue& id, const JsonValue& params, MessageArena& arena);
Status handle_selection_ranges(Server& server, const JsonValue& id, const JsonValue& params, MessageArena& arena);
Status handle_rename(Server& server, const JsonValue& id, const JsonValue& params, MessageArena& arena);
Status handle_code_actions(Server& server, const JsonValue& id, const JsonValue& params, MessageArena& arena);

}  // namespace kelv::lsp
