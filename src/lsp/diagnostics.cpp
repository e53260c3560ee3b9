// Diagnostics for one version of a document, as one notification built in the message's
// arena from the cached parse.
#include "lsp/diagnostics.h"

#include <cstdint>
#include <new>

#include "base/out_of_memory.h"
#include "lsp/arena_json.h"
#include "notation/schema_checks.h"

namespace kelv::lsp {
namespace {

JsonValue diagnostic_json(std::pmr::memory_resource* memory, const ListedDiagnostic& diagnostic, bool with_code,
                          ColumnConverter& columns) {
  const ParseFailure& failure = diagnostic.failure;
  std::uint32_t start = columns.to_client(failure.line, failure.column);
  std::uint32_t end = columns.to_client(failure.end_line, failure.end_column);
  JsonValue range = arena_object(memory, {{"start", position_json(memory, failure.line, start)},
                                          {"end", position_json(memory, failure.end_line, end)}});
  JsonObjectBuilder object(memory);
  object.put("range", range);
  object.put("severity", JsonValue::integer(static_cast<int>(failure.severity) + 1));
  if (with_code && diagnostic.checked) object.put("code", JsonValue::string(schema_check_code(diagnostic.check)));
  object.put("message", JsonValue::string(failure.message));
  object.put("source", JsonValue::string("lsp-kelv"));
  return object.finish();
}

JsonValue diagnostics_notification(std::pmr::memory_resource* memory, std::string_view uri,
                                   std::span<const JsonValue> diagnostics) {
  JsonValue params = arena_object(memory, {{"uri", JsonValue::string(uri)}, {"diagnostics", JsonValue::array(diagnostics)}});
  // There is no id member, which is what makes this a notification that gets no reply.
  return arena_object(memory, {{"jsonrpc", JsonValue::string("2.0")},
                               {"method", JsonValue::string("textDocument/publishDiagnostics")},
                               {"params", params}});
}

JsonValue notification_json(std::pmr::memory_resource* memory, std::string_view uri, const Diagnostics& failures,
                            bool with_codes, ColumnConverter& columns) {
  std::span<JsonValue> diagnostics = arena_array_of<JsonValue>(memory, failures.size());
  std::size_t at = 0;
  failures.for_each([&](const ListedDiagnostic& diagnostic) {
    diagnostics[at++] = diagnostic_json(memory, diagnostic, with_codes, columns);
  });
  return diagnostics_notification(memory, uri, diagnostics);
}

Status send_diagnostics(Server& server, const OpenDocument& open, const Document& document, MessageArena& arena) {
  bool warnings = server.client.publish_diagnostics;
  Diagnostics failures = diagnostics_of(document, warnings, &arena);
  ColumnConverter columns = client_columns(server, open);
  std::string_view uri = open.uri;
  JsonValue notification = notification_json(&arena, uri, failures, warnings, columns);
  // A diagnostic takes some 130 bytes plus its message (and its code).
  std::size_t size_hint = 128 + uri.size();
  failures.for_each([&](const ListedDiagnostic& diagnostic) { size_hint += 150 + diagnostic.failure.message.size(); });
  return write_json_message(server, notification, arena, size_hint);
}

}  // namespace

Status publish_diagnostics(Server& server, const OpenDocument& open, MessageArena& arena) {
  KELV_TRY {
    auto document = parsed_document(open);
    if (!document.ok()) return document.error();
    return send_diagnostics(server, open, **document, arena);
  } KELV_CATCH(const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

Status publish_due_diagnostics(Server& server, MessageArena& arena) {
  if (server.diagnostics_due.empty()) return {};
  // Taken out before publishing, so a failed send is not tried again on the next call.
  std::string uri = std::move(server.diagnostics_due);
  // A moved-from string has unspecified contents; clearing it makes the empty test above hold next
  // time.
  server.diagnostics_due.clear();
  const OpenDocument* open = find_document(server.documents, uri);
  return open != nullptr ? publish_diagnostics(server, *open, arena) : Status{};
}

Status publish_no_diagnostics(Server& server, std::string_view uri, MessageArena& arena) {
  KELV_TRY {
    return write_json_message(server, diagnostics_notification(&arena, uri, {}), arena, 128 + uri.size());
  } KELV_CATCH(const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace kelv::lsp
