// "textDocument/formatting": the whole document pretty-printed, sent as one edit that
// replaces everything from the first line to one line past the last.
#include <algorithm>
#include <new>

#include "lsp/converted_text.h"
#include "lsp/handlers.h"
#include "notation/conversions.h"

namespace kelv::lsp {
namespace {

// One edit over the whole of `text`: a text with N line feeds has lines 0 to N, so the end
// at line N + 1 covers the last line whatever it holds. The editor's options play no part.
JsonValue whole_text_edit(std::string_view text, JsonValue new_text, std::pmr::memory_resource* memory) {
  auto line_feeds = static_cast<std::int64_t>(std::count(text.begin(), text.end(), '\n'));
  // Column 0 is the same in every encoding.
  JsonObjectBuilder range(memory);
  range.put("start", position_json(memory, 0, 0));
  range.put("end", position_json(memory, line_feeds + 1, 0));
  JsonObjectBuilder edit(memory);
  edit.put("range", range.finish());
  edit.put("newText", new_text);
  JsonArrayBuilder edits(memory);
  edits.append(edit.finish());
  return edits.finish();
}

}  // namespace

Status handle_formatting(Server& server, const JsonValue& id, const JsonValue& params, MessageArena& arena) {
  try {
    const OpenDocument* open = find_document(server.documents, document_uri(params));
    if (open == nullptr) return write_result(server, id, JsonValue{}, arena);
    auto formatted = format(open->text, &arena);
    JsonValue new_text = converted_text_or_null(formatted);
    if (new_text.is_null()) return write_result(server, id, JsonValue{}, arena);
    std::size_t size_hint = kEnvelopeBytes + new_text.as_string().size();
    return write_result(server, id, whole_text_edit(open->text, new_text, &arena), arena, size_hint);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace kelv::lsp
