// "workspace/executeCommand": the conversions on request. kelv.compress and kelv.toJSON
// convert an open document named by its URI; kelv.fromJSON converts the JSON text it is
// given. The converted text goes back to the caller only; no document changes.
#include <new>

#include "base/out_of_memory.h"
#include "lsp/converted_text.h"
#include "lsp/handlers.h"
#include "notation/conversions.h"

namespace kelv::lsp {
namespace {

// The first argument: a string as it is, an object's "uri" string, else the empty text.
std::string_view command_argument(const JsonValue& params) {
  const JsonValue* arguments = params.get("arguments");
  if (arguments == nullptr || !arguments->is_array() || arguments->items().empty()) return {};
  const JsonValue& first = arguments->items()[0];
  if (first.is_string()) return first.as_string();
  const JsonValue* uri = first.get("uri");
  return uri != nullptr && uri->is_string() ? uri->as_string() : std::string_view{};
}

using Conversion = Result<std::pmr::string> (*)(std::string_view, std::pmr::memory_resource*);

Result<std::pmr::string> convert_document(const Server& server, std::string_view uri, Conversion conversion,
                                          std::pmr::memory_resource* memory) {
  const OpenDocument* open = find_document(server.documents, uri);
  if (open == nullptr) return Error::Unexpected;  // answered as null, like a failed conversion
  return conversion(open->text, memory);
}

Result<std::pmr::string> run_command(const Server& server, std::string_view command, std::string_view argument,
                                     std::pmr::memory_resource* memory) {
  if (command == kCompressCommand) return convert_document(server, argument, compress, memory);
  if (command == kToJsonCommand) return convert_document(server, argument, to_json, memory);
  if (command == kFromJsonCommand && !argument.empty()) return from_json(argument, memory);
  return Error::Unexpected;
}

}  // namespace

Status handle_execute_command(Server& server, const JsonValue& id, const JsonValue& params, MessageArena& arena) {
  KELV_TRY {
    const JsonValue* command = params.get("command");
    if (command == nullptr || !command->is_string()) return write_result(server, id, JsonValue{}, arena);
    auto converted = run_command(server, command->as_string(), command_argument(params), &arena);
    JsonValue text = converted_text_or_null(converted);
    std::size_t size_hint = text.is_string() ? kEnvelopeBytes + text.as_string().size() : 0;
    return write_result(server, id, text, arena, size_hint);
  } KELV_CATCH(const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace kelv::lsp
