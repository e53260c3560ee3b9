// "textDocument/rename" on a field name. Data is positional, so a field is renamed in its
// schema alone and no value changes. A name that would not read back as one clean field
// name is refused with an error the editor shows, rather than breaking the schema.
#include <new>

#include "base/out_of_memory.h"
#include "lsp/arena_json.h"
#include "lsp/field_columns.h"
#include "lsp/handlers.h"
#include "lsp/node_span.h"
#include "lsp/position_request.h"
#include "lsp/range_json.h"
#include "notation/field_names.h"

namespace kelv::lsp {
namespace {

// "Cannot rename to '<name>': ..." in the arena.
std::string_view refusal(std::string_view name, std::pmr::memory_resource* memory) {
  return arena_text(memory, {"Cannot rename to '", name,
                             "': a field name is made of ASCII letters, digits and '_', and is not int, float, str "
                             "or bool"});
}

std::string_view new_name(const JsonValue& params) {
  const JsonValue* name = params.get("newName");
  return name != nullptr && name->is_string() ? name->as_string() : std::string_view{};
}

// {"changes":{<uri>:[{"range","newText"}]}}
JsonValue single_edit_json(std::pmr::memory_resource* memory, std::string_view uri, const Span& span,
                           std::string_view new_text) {
  JsonValue edit =
      arena_object(memory, {{"range", range_json(memory, span)}, {"newText", JsonValue::string(new_text)}});
  JsonValue changes = arena_object(memory, {{uri, arena_array(memory, {edit})}});
  return arena_object(memory, {{"changes", changes}});
}

}  // namespace

Status handle_rename(Server& server, const JsonValue& id, const JsonValue& params, MessageArena& arena) {
  KELV_TRY {
    auto request = read_position_request(server, params);
    if (!request) return request.error();
    if (!request->document) return write_result(server, id, JsonValue{}, arena);
    ColumnTarget target = column_target_at(*request->document, request->position, &arena);
    if (target.kind != TargetKind::field_name) return write_result(server, id, JsonValue{}, arena);
    std::string_view name = new_name(params);
    if (!is_bare_field_name(name)) return write_error(server, id, ErrorCode::request_failed, refusal(name, &arena), arena);
    Span span = client_span(request->columns, token_span(target.node.token()));
    JsonValue edit = single_edit_json(&arena, request->uri, span, name);
    return write_result(server, id, edit, arena);
  } KELV_CATCH(const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace kelv::lsp
