// The diagnostics that follow every open and change: the parser's failures plus two
// checks of the schema (field-name characters and tuple value counts), published as one
// textDocument/publishDiagnostics notification, empty when the text is clean.
#pragma once

#include <algorithm>
#include <memory_resource>
#include <span>
#include <string_view>
#include <vector>

#include "notation/document.h"
#include "notation/parse_engine.h"
#include "notation/write_rules.h"
#include "lsp/node_span.h"
#include "lsp/server.h"

namespace kelv::lsp {

// The schema a field's type leads into, as the field-name check follows it: a nested
// object, or the element of an array type when that element is an object. Arrays of
// arrays are not looked into. No node (not `valid()`) when there is none.
Node nested_schema(Node field);

// A field name that the parser read in pieces: characters that cannot stand in a name
// unquoted (a hyphen, the bytes of a non-ASCII character) made stray fields of their own
// next to the parts around them, as in `e-mail` or `名前`. The stretch is the fields that
// stood side by side, as the writers keep them; the name is its part before a stray "@",
// which with what follows it is the name's type once the name is quoted.
struct BadName {
  Node first;              // the stretch's first field
  Node last;               // its last field
  Node name_end;           // the field whose name ends the name
  std::string_view text;   // the name as written
};

// The bad names among the fields of `schema` itself (nested schemas are not looked into), in
// text order. Stretches with an unterminated string or comment are none: they swallow the
// rest of the text.
template <class Visit>
void for_each_bad_name(Node schema, Visit visit);

// The name written as one quoted field name that reads back as exactly these bytes and
// converts to that JSON key: quotes and backslashes escaped, control bytes as \u00XX.
std::string_view quoted_name(std::string_view name, std::pmr::memory_resource* memory);

// Whether `field` is a piece the parser recovered from, in place of a name.
bool is_stray_field(Node field);

template <class Visit>
void for_each_bad_name(Node schema, Visit visit) {
  std::string_view text = schema.tree()->text;
  BadName name;
  Node previous;
  bool in_name = false;  // no stray "@" met yet in the stretch
  bool stray = false;    // the name holds a stray piece
  bool open_end = false;  // the stretch holds an unterminated string or comment
  auto finish = [&] {
    if (!name.first.valid() || !stray || open_end || !name.name_end.valid()) return;
    std::uint32_t start = name.first.start_offset();
    name.last = previous;
    name.text = text.substr(start, name.name_end.unplaced_token().end_offset() - start);
    visit(name);
  };
  for (Node field : schema.children()) {
    if (field.kind() != NodeKind::field) continue;
    // A typed field ends its stretch: what stands directly after its type is a new name.
    if (!previous.valid() || previous.has_children() || !joins_previous_field(text, previous, field)) {
      finish();
      name = BadName{field, field, Node{}, {}};
      in_name = true;
      stray = false;
      open_end = false;
    }
    if (field.token_kind() == TokenKind::at) in_name = false;
    if (in_name) {
      name.name_end = field;
      stray = stray || is_stray_field(field);
    }
    if (field.token_kind() == TokenKind::invalid) {
      std::string_view piece = field.text();
      open_end = open_end || piece.starts_with('"') || piece.starts_with("/*");
    }
    previous = field;
  }
  finish();
}

// The range of a bad name, from its first byte to the end of its last piece.
Span name_span(const BadName& name);

// Walks `schema` and the schemas nested in it, in text order: `on_bad_name` for each bad
// name, `on_field` for each field that is no piece of one. Throws std::bad_alloc.
template <class OnBadName, class OnField>
void walk_field_names(Node schema, std::pmr::memory_resource* memory, OnBadName on_bad_name, OnField on_field) {
  std::pmr::vector<Node> pending(memory);          // schemas still to walk, the next last
  std::pmr::vector<std::uint32_t> pieces(memory);  // tree indexes of the fields of bad names
  pending.push_back(schema);
  while (!pending.empty()) {
    Node at = pending.back();
    pending.pop_back();
    pieces.clear();
    for_each_bad_name(at, [&](const BadName& name) {
      on_bad_name(name);
      for (Node piece : Children(at.tree(), name.first.index(), name.last.subtree_end())) pieces.push_back(piece.index());
    });
    std::size_t nested_from = pending.size();
    for (Node field : at.children()) {
      if (field.kind() != NodeKind::field) continue;
      if (!std::binary_search(pieces.begin(), pieces.end(), field.index())) on_field(field);
      if (Node nested = nested_schema(field); nested.valid()) pending.push_back(nested);
    }
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(nested_from), pending.end());
  }
}

// Whether the fields of `schema` itself hold a bad name.
bool has_bad_name(Node schema);

// How field names the parser read in pieces are reported.
enum class NameReport : std::uint8_t {
  pieces,  // a failure per piece, from the parser and from the name check
  whole,   // one failure per name, naming all of it and how to write it; its header's rows
           // are not counted against the fields the pieces made
};

// The failures of the two schema checks over the top-level entries of `root`, in the
// order found, allocated in `memory`. Throws std::bad_alloc when the list cannot grow.
// With whole names, `hidden` gets the start of each piece whose parser failure the name's
// one failure stands for.
std::pmr::vector<ParseFailure> check_schema(Node root, std::pmr::memory_resource* memory,
                                            NameReport names = NameReport::pieces,
                                            std::pmr::vector<Point>* hidden = nullptr);

// Every diagnostic of a parsed text, in the order they are published: the parser's
// failures, then those of the schema checks. The server and `--check` both list exactly
// these (`--check` with whole names, as for a client that declares its diagnostics). The parser's list is the document's own, not copied: a broken text can hold
// millions of failures; those that a whole name's failure stands for are passed over.
struct Diagnostics {
  std::span<const ParseFailure> parsed;
  std::pmr::vector<ParseFailure> checked;
  std::pmr::vector<Point> hidden;  // starts of parser failures not published, in text order

  std::size_t size() const { return parsed.size() - hidden.size() + checked.size(); }
  template <class Visit>
  void for_each(Visit visit) const {
    std::size_t next_hidden = 0;
    for (const ParseFailure& failure : parsed) {
      Point start{failure.line, failure.column};
      while (next_hidden < hidden.size() && hidden[next_hidden] < start) ++next_hidden;
      if (next_hidden < hidden.size() && hidden[next_hidden] == start && failure.message == kExpectedFieldName) {
        ++next_hidden;
        continue;
      }
      visit(failure);
    }
    for (const ParseFailure& failure : checked) visit(failure);
  }
};

// The diagnostics of `document`; the checks' list and messages are allocated in `memory`,
// an arena, since the messages are never freed one by one. Throws std::bad_alloc when the
// list cannot grow.
Diagnostics diagnostics_of(const Document& document, std::pmr::memory_resource* memory,
                           NameReport names = NameReport::pieces);

// Runs the checks over the document's current parse and sends the notification for its
// URI. Returns OutOfMemory or the write error when no complete notification could be sent.
Status publish_diagnostics(Server& server, const OpenDocument& open, MessageArena& arena);

// Publishes the diagnostics that are due (see Server::diagnostics_due), if any, for the
// document's current text; nothing when it has been closed since.
Status publish_due_diagnostics(Server& server, MessageArena& arena);

// Sends the notification with no diagnostics for `uri`, which clears what the editor lists.
Status publish_no_diagnostics(Server& server, std::string_view uri, MessageArena& arena);

}  // namespace kelv::lsp
