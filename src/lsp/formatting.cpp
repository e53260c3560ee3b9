// "textDocument/formatting": the whole document pretty-printed, sent as one edit that
// replaces everything from the first line to one line past the last.
#include <algorithm>
#include <new>

#include "lsp/converted_text.h"
#include "lsp/handlers.h"
#include "notation/comment_placement.h"
#include "notation/conversions.h"
#include "platform/large_page_memory.h"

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

// The pretty text from the parse the server keeps of this version: only the comments,
// which the parse drops, take a pass of the lexer. Null on failure, as a failed format.
Result<std::pmr::string> formatted_text(const OpenDocument& open, std::pmr::memory_resource* memory) {
  auto document = parsed_document(open);
  if (!document) return document.error();
  try {
    std::pmr::vector<KeptComment> comments = collect_comments(open.text, memory);
    return format_parsed(open.text, **document, comments, memory);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace

Status handle_formatting(Server& server, const JsonValue& id, const JsonValue& params, MessageArena& arena) {
  try {
    const OpenDocument* open = find_document(server.documents, document_uri(params));
    if (open == nullptr) return write_result(server, id, JsonValue{}, arena);
    // The pretty text of a large document takes tens of MiB, written once.
    platform::LargePageMemory memory(&arena);
    auto pretty = formatted_text(*open, &memory);  // the reply's newText points into it
    ConvertedText formatted = converted_text(pretty);
    if (formatted.text.is_null()) return write_result(server, id, JsonValue{}, arena);
    std::size_t size_hint = kEnvelopeBytes + formatted.json_size;
    return write_result(server, id, whole_text_edit(open->text, formatted.text, &arena), arena, size_hint);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace kelv::lsp
