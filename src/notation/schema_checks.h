// The checks of a text against its own schema header, in one walk of the parsed tree: the
// field-name characters and the top-level tuple counts (errors), and, when asked, every
// value against the type its field declares, the counts of nested tuples and the field
// names a schema repeats (warnings). Each finding names its node and the type it breaks,
// so that the diagnostics, `--check`, hover and the quick fixes all read the same facts.
#pragma once

#include <compare>
#include <cstdint>
#include <memory_resource>
#include <span>
#include <string_view>
#include <vector>

#include "notation/document.h"
#include "notation/json_scalar.h"
#include "notation/parse_engine.h"
#include "notation/write_rules.h"

namespace kelv {

// The checks by name; `schema_check_code` gives the name a diagnostic carries.
enum class SchemaCheck : std::uint8_t {
  field_name,      // error: an unquoted field name with a byte no name may hold
  tuple_count,     // error: a top-level tuple whose values differ in number from the header's fields
  value_type,      // warning: a single value that its field's scalar type does not take
  value_shape,     // warning: a tuple, array or single value where the type wants another shape
  nested_count,    // warning: a nested tuple whose values differ in number from its schema's fields
  repeated_field,  // warning: a field name given before in the same schema
  more_warnings,   // information: how many warnings were left out
};

std::string_view schema_check_code(SchemaCheck check);

// What a value is, as its shape and its JSON conversion show it.
enum class FoundKind : std::uint8_t { null, integer, number, boolean, string, tuple, array, other };

struct SchemaFinding {
  SchemaCheck check = SchemaCheck::value_type;
  Node node;      // the name, tuple or value at fault
  Node field;     // the field whose type it breaks (for elements of arrays, the field that holds them)
  Node expected;  // value_type, value_shape: the type broken; counts: the schema; repeated_field: the first field
  FoundKind found = FoundKind::other;
  bool element = false;  // the node is an element of a typed array, not the field's own value
  std::uint32_t count = 0;           // counts: the tuple's values
  std::uint32_t expected_count = 0;  // counts: the schema's fields
  // field_name, for a flagged field of a name the parser read in pieces (see BadName):
  // `field` is the stretch's first field and `expected` the field that ends the name; with
  // `whole`, the finding stands for the whole name and `node` is its first field.
  bool whole = false;
};

// Which findings a walk keeps. Findings whose token does not reach into the window of byte
// offsets are not kept; warnings past the limit are counted only.
struct SchemaCheckOptions {
  bool warnings = false;
  std::uint32_t from_offset = 0;
  std::uint32_t to_offset = UINT32_MAX;
  std::size_t warning_limit = SIZE_MAX;
  // Set to fill `SchemaFindings::columns`: the whole data is walked for it, whatever the window.
  bool columns = false;
  // Set to report each field name the parser read in pieces once, whole, in place of its
  // pieces; the rows of a header whose own fields hold such a name are then not counted, and
  // a nested schema holding one is not held against its tuples.
  bool whole_names = false;
};

// One bit per FoundKind.
using FoundKinds = std::uint8_t;
inline constexpr FoundKinds found_bit(FoundKind kind) { return static_cast<FoundKinds>(1u << static_cast<unsigned>(kind)); }

// A line and column of the text, ordered line first.
struct LineColumn {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  friend auto operator<=>(const LineColumn&, const LineColumn&) = default;
};

struct SchemaFindings {
  std::pmr::vector<SchemaFinding> errors;    // in the order of the text's headers and tuples
  std::pmr::vector<SchemaFinding> warnings;  // in text order, at most the limit
  std::size_t warnings_left_out = 0;
  // With whole names: the start of each piece whose parser failure the name's one finding
  // stands for, in text order.
  std::pmr::vector<LineColumn> hidden;
  // With `columns`: for each scalar type of the document's first header, what the values
  // held against it are, by the type's node index less `columns_base`.
  std::uint32_t columns_base = 0;
  std::pmr::vector<FoundKinds> columns;

  explicit SchemaFindings(std::pmr::memory_resource* memory)
      : errors(memory), warnings(memory), hidden(memory), columns(memory) {}

  // The kinds of the values held against a scalar type; 0 for a type outside the table.
  FoundKinds column_of(Node type) const {
    std::uint32_t at = type.index() - columns_base;
    return type.index() >= columns_base && at < columns.size() ? columns[at] : 0;
  }
};

// One walk of the document: the header's names once per header, then each top-level tuple
// with everything nested in it. Iterative: nesting costs stack memory, not call depth.
// Throws std::bad_alloc.
SchemaFindings check_schema(Node root, const SchemaCheckOptions& options, std::pmr::memory_resource* memory);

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

// Whether `field` is a piece the parser recovered from, in place of a name.
bool is_stray_field(Node field);

// A field of a schema as the user wrote it: one field node, or the stretch of fields that a
// name read in pieces made (see BadName). Its type is the one the name has once it is quoted:
// the type node of the stretch's last field when the name runs to it (`e-mail@int`), or the
// type name written after a stray "@" (`名前@int`), whose field node then stands for the
// type; none otherwise.
struct WrittenField {
  Node first;             // its first field node
  Node last;              // its last
  Node name_end;          // the field node whose token ends the name
  std::string_view name;  // the name as written
  Node type;
  bool pieces = false;    // a name read in pieces
};

// A field node that stands for itself, as the parser read it.
WrittenField field_as_read(Node field);

// Whether a field's type is a type name: a scalar type node, or the field node that stands
// for one after the "@" of a name read in pieces.
inline bool names_scalar_type(Node type) {
  return type.valid() && (type.kind() == NodeKind::scalar_type || type.token_kind() == TokenKind::type_name);
}

// The fields of a schema itself (nested schemas are not looked into) as written, in order,
// one at a time. Stretches with an unterminated string or comment are no names: they
// swallow the rest of the text. A field that stands alone costs two token kinds to tell.
class WrittenFields {
 public:
  WrittenFields() = default;
  // With `pieces_apart`, every field node stands for itself, as the parser read it.
  explicit WrittenFields(Node schema, bool pieces_apart = false)
      : rest_(schema.children()), plain_end_(pieces_apart ? UINT32_MAX : 0) {}

  bool empty() const { return rest_.empty(); }
  // Only when not empty.
  WrittenField next();

 private:
  Children rest_;
  std::uint32_t plain_end_ = 0;  // fields before this node index stand each for itself
};

// How many fields `schema` holds as written.
std::uint32_t written_field_count(Node schema);

// The field as written at `place` among those of `schema`; no `first` past the last.
WrittenField written_field_at(Node schema, std::uint32_t place);

// The field as written that a field node of `schema` is, or is a piece of, with its place.
struct PlacedField {
  WrittenField field;
  std::uint32_t place = 0;
};
PlacedField written_field_holding(Node schema, Node field);

// The bad names among the fields of `schema` itself, in text order.
template <class Visit>
void for_each_bad_name(Node schema, Visit visit) {
  for (WrittenFields fields(schema); !fields.empty();) {
    WrittenField field = fields.next();
    if (field.pieces) visit(BadName{field.first, field.last, field.name_end, field.name});
  }
}

// Whether the fields of `schema` itself hold a bad name.
bool has_bad_name(Node schema);

// The name written as one quoted field name that reads back as exactly these bytes and
// converts to that JSON key: quotes and backslashes escaped, control bytes as \u00XX.
// Throws std::bad_alloc.
std::string_view quoted_name(std::string_view name, std::pmr::memory_resource* memory);

// A failure with its check, or none for the parser's own.
struct ListedDiagnostic {
  ParseFailure failure;
  bool checked = false;
  SchemaCheck check = SchemaCheck::field_name;
};

// Every diagnostic of a parsed text, in the order they are listed: the parser's failures,
// the errors of the schema checks, and with warnings, the first kWarningLimit warnings and
// one note of how many more there are. The server and `--check` both list exactly these.
// The parser's list is the document's own, not copied: a broken text can hold millions of
// failures.
// With warnings, a field name the parser read in pieces is one diagnostic that names all of
// it, and the parser's failures for its pieces are passed over.
struct Diagnostics {
  static constexpr std::size_t kWarningLimit = 1000;

  std::span<const ParseFailure> parsed;
  std::pmr::vector<ListedDiagnostic> checked;
  std::pmr::vector<LineColumn> hidden;  // starts of parser failures not listed, in text order

  std::size_t size() const { return parsed.size() - hidden.size() + checked.size(); }
  template <class Visit>
  void for_each(Visit visit) const {
    std::size_t next_hidden = 0;
    for (const ParseFailure& failure : parsed) {
      LineColumn start{failure.line, failure.column};
      while (next_hidden < hidden.size() && hidden[next_hidden] < start) ++next_hidden;
      if (next_hidden < hidden.size() && hidden[next_hidden] == start && failure.message == kExpectedFieldName) {
        ++next_hidden;
        continue;
      }
      visit(ListedDiagnostic{failure});
    }
    for (const ListedDiagnostic& diagnostic : checked) visit(diagnostic);
  }
};

// The diagnostics of `document`; the check list and messages are allocated in `memory`, an
// arena, since the messages are never freed one by one. Throws std::bad_alloc when the list
// cannot grow.
Diagnostics diagnostics_of(const Document& document, bool warnings, std::pmr::memory_resource* memory);

// The findings of the schema checks that the diagnostics of `document` list, allocated in `memory`.
SchemaFindings listed_findings(const Document& document, bool warnings, std::pmr::memory_resource* memory);

// The note that `left_out` more warnings are not listed, placed at the last warning listed.
ListedDiagnostic more_warnings_note(const ParseFailure& last, std::size_t left_out, std::pmr::memory_resource* memory);


// The message of a finding, allocated in `memory` (a short fixed text when that fails).
std::string_view finding_message(const SchemaFinding& finding, std::pmr::memory_resource* memory);
// The name as written, of a finding that stands for a whole name.
std::string_view whole_name_text(const SchemaFinding& finding);
// The finding as a diagnostic: its message, its node's range and its check's severity.
ListedDiagnostic finding_diagnostic(const SchemaFinding& finding, std::pmr::memory_resource* memory);

// Makes the diagnostics of `findings` one at a time, in the order they are listed, and hands
// each to `visit` as soon as it is made; its message is allocated in `memory`. A caller that
// writes each one out can release that memory in between, holding no list at all.
template <class Visit>
void for_each_finding_diagnostic(const SchemaFindings& findings, std::pmr::memory_resource* memory, Visit visit) {
  ParseFailure last;
  for (const auto* list : {&findings.errors, &findings.warnings}) {
    for (const SchemaFinding& finding : *list) {
      ListedDiagnostic diagnostic = finding_diagnostic(finding, memory);
      last = diagnostic.failure;
      visit(diagnostic);
    }
  }
  if (findings.warnings_left_out > 0) visit(more_warnings_note(last, findings.warnings_left_out, memory));
}

}  // namespace kelv
