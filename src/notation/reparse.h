// Keeping a parse up to date through an edit: the tuple the edit falls in is read again and
// put in place of its old nodes, and everything after it moves by the size of the edit. A
// keystroke in a row of a huge table then costs the row, not the table.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "notation/document.h"

namespace kelv {

// An edit of a text's bytes: the old bytes [start, start + removed) gave way to `inserted`
// new ones.
struct TextEdit {
  std::uint32_t start = 0;
  std::uint32_t removed = 0;
  std::uint32_t inserted = 0;
};

// Brings `document`, the parse of the text before `edit`, up to `text`, the text after it.
// That works when the edit lies in one top-level tuple, after its "(" and before the next
// entry, and the tuple read again ends where the old one ended, with the lexer in the same
// mode: the rest of the text then reads exactly as before, and the document becomes what
// `parse(text)` gives. Gives false otherwise; the document is then partly changed and must
// be dropped, and the text parsed anew. Fails only with OutOfMemory, after which the same
// holds.
Result<bool> reparse_edit(Document& document, std::string_view text, TextEdit edit);

}  // namespace kelv
