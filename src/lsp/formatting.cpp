// "textDocument/formatting": the whole document pretty-printed, sent as one edit that
// replaces everything from the first line to one line past the last. The pretty text goes
// into the reply as it is made, escaped on the way: a large document's layout and its
// reply, tens of MiB each, are never both held.
#include <algorithm>
#include <new>

#include "base/out_of_memory.h"
#include "lsp/converted_text.h"
#include "lsp/escaped_text.h"
#include "lsp/handlers.h"
#include "lsp/streamed_result.h"
#include "notation/comment_placement.h"
#include "notation/conversions.h"

namespace kelv::lsp {
namespace {

// The pretty text is handed to the reply in pieces of this size.
constexpr std::size_t kLayoutChunk = std::size_t{64} * 1024;

// The edit's opening up to the newText string's first byte. A text with N line feeds has
// lines 0 to N, so the end at line N + 1 covers the last line whatever it holds; column 0
// is the same in every encoding. The editor's options play no part.
void write_edit_opening(std::string_view text, OutputBuffer& out) {
  auto line_feeds = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
  out.append(R"([{"range":{"start":{"line":0,"character":0},"end":{"line":)");
  out.append_unsigned(line_feeds + 1);
  out.append(R"(,"character":0}},"newText":")");
}

// The edit, or null when the text cannot be formatted: a failed layout, or one that is not
// valid UTF-8. False for null.
bool write_edit(const OpenDocument& open, const Document& document, OutputBuffer& reply,
                std::pmr::memory_resource* memory) {
  const std::size_t start = reply.size();
  // A layout adds indentation and line feeds, escaped in the reply: deep texts take
  // several times their size. Room that is not written costs no memory.
  reserve_estimate(reply, 4 * open.text.size() + 256);
  write_edit_opening(open.text, reply);
  EscapedText escaped(reply);
  Status formatted = Error::OutOfMemory;
  KELV_TRY {
    // Only the comments, which the kept parse drops, take a pass of the lexer.
    std::pmr::vector<KeptComment> comments = collect_comments(open.text, memory);
    OutputBuffer layout(memory, escaped, kLayoutChunk);
    formatted = format_parsed_into(open.text, document, comments, layout, memory);
  } KELV_CATCH(const std::bad_alloc&) {
  }
  if (!formatted.ok() || !escaped.valid()) {
    reply.truncate(start);
    reply.append("null");
    return false;
  }
  reply.append(R"("}])");
  return true;
}

}  // namespace

Status handle_formatting(Server& server, const JsonValue& id, const JsonValue& params, MessageArena& arena) {
  const OpenDocument* open = find_document(server.documents, document_uri(params));
  if (open == nullptr) return write_result(server, id, JsonValue{}, arena);
  auto document = parsed_document(*open);
  if (!document) return write_result(server, id, JsonValue{}, arena);  // as a failed layout
  bool edited = false;
  Status written = write_streamed_result(
      server, id, [&](OutputBuffer& reply) { edited = write_edit(*open, **document, reply, &arena); }, arena);
  // A reply past the output bound fails as such, unless the layout failed anyway: then the
  // answer is null, as for any failed layout.
  if (!written.ok() && written.error() == Error::OutOfMemory && !edited) {
    return write_result(server, id, JsonValue{}, arena);
  }
  return written;
}

}  // namespace kelv::lsp
