// The diagnostics that follow every open and change: the parser's failures plus two
// checks of the schema (field-name characters and tuple value counts), published as one
// textDocument/publishDiagnostics notification, empty when the text is clean.
#pragma once

#include <memory_resource>
#include <span>
#include <string_view>

#include "notation/document.h"
#include "lsp/server.h"

namespace kelv::lsp {

// The schema a field's type leads into, as the field-name check follows it: a nested
// object, or the element of an array type when that element is an object. Arrays of
// arrays are not looked into. No node (not `valid()`) when there is none.
Node nested_schema(Node field);

// The failures of the two schema checks over the top-level entries of `root`, in the
// order found, allocated in `memory`. Throws std::bad_alloc when the list cannot grow.
std::pmr::vector<ParseFailure> check_schema(Node root, std::pmr::memory_resource* memory);

// Every diagnostic of a parsed text, in the order they are published: the parser's
// failures, then those of the schema checks. The server and `--check` both list exactly
// these. The parser's list is the document's own, not copied: a broken text can hold
// millions of failures.
struct Diagnostics {
  std::span<const ParseFailure> parsed;
  std::pmr::vector<ParseFailure> checked;

  std::size_t size() const { return parsed.size() + checked.size(); }
  template <class Visit>
  void for_each(Visit visit) const {
    for (const ParseFailure& failure : parsed) visit(failure);
    for (const ParseFailure& failure : checked) visit(failure);
  }
};

// The diagnostics of `document`; the checks' list and messages are allocated in `memory`,
// an arena, since the messages are never freed one by one. Throws std::bad_alloc when the
// list cannot grow.
Diagnostics diagnostics_of(const Document& document, std::pmr::memory_resource* memory);

// Runs the checks over the document's current parse and sends the notification for its
// URI. Returns OutOfMemory or the write error when no complete notification could be sent.
Status publish_diagnostics(Server& server, const OpenDocument& open, MessageArena& arena);

// Publishes the diagnostics that are due (see Server::diagnostics_due), if any, for the
// document's current text; nothing when it has been closed since.
Status publish_due_diagnostics(Server& server, MessageArena& arena);

// Sends the notification with no diagnostics for `uri`, which clears what the editor lists.
Status publish_no_diagnostics(Server& server, std::string_view uri, MessageArena& arena);

}  // namespace kelv::lsp
