// "textDocument/hover": the value path and type label of the data under the mouse as a
// header line, then the description of the node whose token the mouse touches, and for a
// client that declares hover, what its type expects when the value breaks it, and why a
// value has no path.
#include <new>
#include <optional>

#include "base/out_of_memory.h"
#include "lsp/cursor.h"
#include "lsp/handlers.h"
#include "lsp/hover_text.h"
#include "lsp/position_request.h"
#include "notation/schema_checks.h"

namespace kelv::lsp {
namespace {

// The breach of its type by the value under the mouse, from the checks of its entry alone.
void append_breach(const Document& document, const std::optional<Node>& node, OutputBuffer& text,
                   std::pmr::memory_resource* memory) {
  if (!node || (node->kind() != NodeKind::scalar && node->kind() != NodeKind::tuple && node->kind() != NodeKind::array)) {
    return;
  }
  SchemaCheckOptions options;
  options.warnings = true;
  options.whole_names = true;  // as the diagnostics of a client that takes the warnings
  options.from_offset = node->start_offset();
  options.to_offset = node->start_offset();
  SchemaFindings findings = check_schema(document.root(), options, memory);
  for (const SchemaFinding& finding : findings.warnings) {
    if (finding.node != *node || finding.check == SchemaCheck::repeated_field) continue;
    text.append("\n\n**Type mismatch** \xE2\x80\x94 ");
    text.append(finding_message(finding, memory));
    return;
  }
}

// Where the value stands in the data: its type and path, or, for a client that declares
// hover, why it has none.
void append_header_line(const CursorInfo& info, bool explain, OutputBuffer& text) {
  if (info.found) {
    text.append('`');
    text.append(info.type);
    text.append(" | ");
    text.append(info.path);
    text.append("`\n\n");
  } else if (info.beyond_fields && explain) {
    text.append("This value stands beyond the header's ");
    text.append_unsigned(info.header_fields);
    text.append(info.header_fields == 1 ? " field\n\n" : " fields\n\n");
  }
}

}  // namespace

Status handle_hover(Server& server, const JsonValue& id, const JsonValue& params, MessageArena& arena) {
  KELV_TRY {
    auto request = read_position_request(server, params);
    if (!request) return request.error();
    if (!request->document) return write_result(server, id, JsonValue{}, arena);
    const Document& document = *request->document;
    auto [line, character] = request->position;
    auto info = cursor_info(document, line, character, &arena, server.client.hover);
    if (!info) return info.error();

    OutputBuffer text(&arena);
    append_header_line(*info, server.client.hover, text);
    std::size_t header_size = text.size();
    std::optional<Node> node = node_at(document, line, character);
    append_hover_text(node, text, server.client.hover);
    if (text.size() == header_size && header_size != 0) text.truncate(header_size - 2);  // the header alone
    if (server.client.hover) append_breach(document, node, text, &arena);
    auto value = text.take();
    if (!value) return value.error();
    if (value->empty()) return write_result(server, id, JsonValue{}, arena);

    JsonObjectBuilder contents(&arena);
    contents.put("kind", JsonValue::string("markdown"));
    contents.put("value", JsonValue::string(*value));
    JsonObjectBuilder result(&arena);
    result.put("contents", contents.finish());
    return write_result(server, id, result.finish(), arena);
  } KELV_CATCH(const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace kelv::lsp
