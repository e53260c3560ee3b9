// "textDocument/references": every value of the column under the cursor, in the whole
// text, with the field's name first when the client asks for the declaration. A long text
// has a value per tuple, so the locations are written straight as text.
#include <new>

#include "base/out_of_memory.h"
#include "json/json_writer.h"
#include "lsp/field_columns.h"
#include "lsp/handlers.h"
#include "lsp/node_span.h"
#include "lsp/position_request.h"
#include "lsp/range_json.h"
#include "lsp/streamed_result.h"

namespace kelv::lsp {
namespace {

bool include_declaration(const JsonValue& params) {
  const JsonValue* context = params.get("context");
  const JsonValue* include = context != nullptr ? context->get("includeDeclaration") : nullptr;
  return include != nullptr && include->kind() == JsonKind::boolean && include->as_bool();
}

// The URI's JSON text is written once and copied into every location. The declaration lies
// in the header and the values follow the text, so the spans come in text order.
void write_locations(std::string_view uri_json, const Span* declaration, std::span<const Node> values,
                     ColumnConverter& columns, OutputBuffer& out) {
  constexpr std::size_t kLocationBytes = 100;  // a location's JSON without its URI, about
  reserve_estimate(out, 2 + (values.size() + 1) * (kLocationBytes + uri_json.size()));
  out.append('[');
  auto append_location = [&](const Span& span) {
    out.append(R"({"uri":)");
    out.append(uri_json);
    out.append(R"(,"range":)");
    append_range_json(out, client_span(columns, span));
    out.append('}');
  };
  if (declaration != nullptr) append_location(*declaration);
  if (values.empty()) {
    out.append(']');
    return;
  }
  LineCursor lines(*values[0].tree());
  for (std::size_t i = 0; i < values.size() && !out.failed(); ++i) {
    if (declaration != nullptr || i > 0) out.append(',');
    append_location(node_span(values[i], lines));
  }
  out.append(']');
}

}  // namespace

Status handle_references(Server& server, const JsonValue& id, const JsonValue& params, MessageArena& arena) {
  KELV_TRY {
    auto request = read_position_request(server, params);
    if (!request) return request.error();
    if (!request->document) return write_result(server, id, JsonValue{}, arena);
    ColumnTarget target = column_target_at(*request->document, request->position, &arena);
    if (target.kind == TargetKind::none || !target.field.valid()) return write_result(server, id, JsonValue{}, arena);
    auto values = column_values(*request->document, target.path, {}, &arena);
    Span declaration = field_name_span(target);
    const Span* declared = include_declaration(params) ? &declaration : nullptr;
    OutputBuffer uri_json(&arena);
    write_json_string(request->uri, uri_json);
    if (uri_json.failed()) return Error::OutOfMemory;
    return write_streamed_result(
        server, id, [&](OutputBuffer& out) { write_locations(uri_json.view(), declared, values, request->columns, out); }, arena);
  } KELV_CATCH(const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace kelv::lsp
