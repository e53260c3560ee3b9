// The method table and the rows that this layer answers itself: the lifecycle and the
// open, change and close notifications that keep the document store.
#include "lsp/dispatch.h"

#include <new>
#include <exception>
#include <stdexcept>

#include "base/out_of_memory.h"
#include "lsp/arena_json.h"
#include "lsp/diagnostics.h"
#include "lsp/handlers.h"
#include "lsp/initialize_result.h"
#include "platform/platform.h"

namespace kelv::lsp {
namespace {

// The client's capabilities are read afresh on every initialize: the last one counts.
Status handle_initialize(Server& server, const JsonValue& id, const JsonValue& params, MessageArena& arena) {
  server.client = read_client_capabilities(params);
  return write_result(server, id, initialize_result(&arena, server.client), arena);
}

Status handle_initialized(Server&, const JsonValue&, const JsonValue&, MessageArena&) { return {}; }

Status handle_shutdown(Server& server, const JsonValue& id, const JsonValue&, MessageArena& arena) {
  server.shutdown_requested = true;  // stays set even if the reply fails
  return write_result(server, id, JsonValue{}, arena);
}

[[noreturn]] Status handle_exit(Server&, const JsonValue&, const JsonValue&, MessageArena&) {
  platform::exit_now(0);
}

// The member as a string, or the empty text when it is missing or of another kind.
std::string_view string_or_empty(const JsonValue& object, std::string_view key) {
  const JsonValue* member = object.get(key);
  return member != nullptr && member->is_string() ? member->as_string() : std::string_view{};
}

Status handle_did_open(Server& server, const JsonValue&, const JsonValue& params, MessageArena& arena) {
  const JsonValue* text_document = text_document_with_uri(params);
  if (text_document == nullptr) return {};
  std::string_view uri = text_document->get("uri")->as_string();
  std::string_view text = string_or_empty(*text_document, "text");
  return publish_diagnostics(server, server.documents.store(uri, text, &server.message_buffer), arena);
}

// A change's range, when it is an object; its positions read as given, clamped later.
std::optional<EditPosition> edit_position(const JsonValue* position) {
  if (position == nullptr || !position->is_object()) return std::nullopt;
  auto number = [position](std::string_view key) -> std::int64_t {
    const JsonValue* member = position->get(key);
    return member != nullptr && member->is_integer() ? member->as_integer() : 0;
  };
  return EditPosition{number("line"), number("character")};
}

TextChange text_change(const JsonValue& change) {
  TextChange read{std::nullopt, std::nullopt, string_or_empty(change, "text")};
  const JsonValue* range = change.get("range");
  if (range == nullptr || !range->is_object()) return read;
  read.start = edit_position(range->get("start"));
  read.end = edit_position(range->get("end"));
  if (!read.start || !read.end) read.start = read.end = EditPosition{};
  return read;
}

bool is_ranged(const JsonValue& change) {
  const JsonValue* range = change.get("range");
  return range != nullptr && range->is_object();
}

// A client that declared synchronization sends edits, applied in order; the last whole
// text among them stands for everything before it. Its diagnostics are due rather than
// sent: the read loop publishes them once no further change of this document is waiting.
Status apply_changes(Server& server, std::string_view uri, std::span<const JsonValue> changes) {
  std::size_t from = 0;
  for (std::size_t i = changes.size(); i-- > 0;) {
    if (changes[i].is_object() && !is_ranged(changes[i])) {
      server.documents.store(uri, string_or_empty(changes[i], "text"), &server.message_buffer);
      from = i + 1;
      break;
    }
  }
  for (const JsonValue& change : changes.subspan(from)) {
    if (change.is_object()) server.documents.edit(uri, server.client.position_encoding, text_change(change));
  }
  server.diagnostics_due = uri;
  return {};
}

// Without declared synchronization every change carries the full text, so only the last one
// counts.
Status handle_did_change(Server& server, const JsonValue&, const JsonValue& params, MessageArena& arena) {
  const JsonValue* text_document = text_document_with_uri(params);
  if (text_document == nullptr) return {};
  const JsonValue* changes = params.get("contentChanges");
  if (changes == nullptr || !changes->is_array() || changes->items().empty()) return {};
  std::string_view uri = text_document->get("uri")->as_string();
  if (server.client.document_sync) return apply_changes(server, uri, changes->items());
  const JsonValue& last = changes->items().back();
  if (!last.is_object()) return {};
  std::string_view text = string_or_empty(last, "text");
  return publish_diagnostics(server, server.documents.store(uri, text, &server.message_buffer), arena);
}

// A client that declared diagnostics is told that a closed document has none, since some
// (VS Code) keep listing a closed file's problems otherwise; any other client clears its own
// marks and hears nothing.
Status handle_did_close(Server& server, const JsonValue&, const JsonValue& params, MessageArena& arena) {
  std::string_view uri = document_uri(params);
  bool was_open = server.documents.find(uri) != nullptr;
  server.documents.remove(uri);
  if (!was_open || !server.client.publish_diagnostics) return {};
  return publish_no_diagnostics(server, uri, arena);
}

// Methods that only clients declaring a capability are told of; to any other client they
// are unknown, as they always were.
template <bool ClientCapabilities::*flag>
bool declared(const ClientCapabilities& client) {
  return client.*flag;
}

struct MethodRow {
  std::string_view method;
  Handler handler;
  bool (*offered)(const ClientCapabilities&) = nullptr;  // nullptr: to every client
};

// Compared in this order; the first equal name wins.
constexpr MethodRow kMethodTable[] = {
    {"initialize", handle_initialize},
    {"initialized", handle_initialized},
    {"shutdown", handle_shutdown},
    {"exit", handle_exit},
    {"textDocument/didOpen", handle_did_open},
    {"textDocument/didChange", handle_did_change},
    {"textDocument/didClose", handle_did_close},
    {"textDocument/hover", handle_hover},
    {"textDocument/completion", handle_completion},
    {"textDocument/formatting", handle_formatting},
    {"textDocument/semanticTokens/full", handle_semantic_tokens},
    {"textDocument/semanticTokens/range", handle_semantic_tokens_range, declared<&ClientCapabilities::semantic_tokens_range>},
    {"textDocument/semanticTokens/full/delta", handle_semantic_tokens_delta, declared<&ClientCapabilities::semantic_tokens_delta>},
    {"textDocument/inlayHint", handle_inlay_hints},
    {"kelv/cursorInfo", handle_cursor_info},
    {"workspace/executeCommand", handle_execute_command},
    {"textDocument/definition", handle_definition, declared<&ClientCapabilities::definition>},
    {"textDocument/documentHighlight", handle_document_highlight, declared<&ClientCapabilities::document_highlight>},
    {"textDocument/references", handle_references, declared<&ClientCapabilities::references>},
    {"textDocument/documentSymbol", handle_document_symbols, declared<&ClientCapabilities::document_symbol>},
    {"textDocument/foldingRange", handle_folding_ranges, declared<&ClientCapabilities::folding_range>},
    {"textDocument/selectionRange", handle_selection_ranges, declared<&ClientCapabilities::selection_range>},
    {"textDocument/rename", handle_rename, declared<&ClientCapabilities::rename>},
    {"textDocument/codeAction", handle_code_actions, declared<&ClientCapabilities::code_action>},
};

// Any other method: a request gets a null result, a notification nothing.
Status handle_unknown_method(Server& server, const JsonValue& id, const JsonValue&, MessageArena& arena) {
  if (id.is_null()) return {};
  return write_result(server, id, JsonValue{}, arena);
}

Handler find_handler(std::string_view method, const ClientCapabilities& client) {
  for (const MethodRow& row : kMethodTable) {
    if (row.method != method) continue;
    return row.offered == nullptr || row.offered(client) ? row.handler : handle_unknown_method;
  }
  return handle_unknown_method;
}

}  // namespace

Status dispatch(Server& server, std::string_view method, const JsonValue& id, const JsonValue& params,
                MessageArena& arena) {
  KELV_TRY {
    return find_handler(method, server.client)(server, id, params, arena);
  } KELV_CATCH(const std::bad_alloc&) {
    return Error::OutOfMemory;
  } KELV_CATCH(const std::length_error&) {  // a container asked for more than it can ever hold
    return Error::OutOfMemory;
  } KELV_CATCH(const std::exception&) {
    // No handler throws anything else on purpose; should one, the editor gets the internal
    // error and the server goes on rather than ending the session.
    return Error::Unexpected;
  }
}

}  // namespace kelv::lsp
