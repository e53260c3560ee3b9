// The hover texts: Markdown describing the node whose own token lies under the mouse. The
// dash in the schema and null texts is U+2014, spelled out as its UTF-8 bytes.
#include "lsp/hover_text.h"

#include "base/blanks.h"
#include "notation/schema_checks.h"

namespace kelv::lsp {
namespace {

void append_schema_text(Node schema, bool whole_names, OutputBuffer& out) {
  out.append("**Schema** \xE2\x80\x94 ");
  out.append_unsigned(whole_names ? written_field_count(schema) : schema.child_count());
  out.append(" field(s)\n\n");
  for (WrittenFields fields(schema, !whole_names); !fields.empty();) {
    WrittenField field = fields.next();
    out.append("- `");
    out.append(field.name);
    out.append('`');
    // Nested objects and arrays show only the field's name.
    if (names_scalar_type(field.type)) {
      out.append(" @ ");
      out.append(field.type.text());
    }
    out.append('\n');
  }
}

// The schema whose own field `field` is: found down from the root through the children that
// hold it, since nodes keep no parent.
Node schema_of(Node field) {
  Node at(field.tree(), 0);
  while (at.valid() && at.index() < field.index()) {
    Node child = at.last_child_starting_by(field.start_offset()).node;
    if (!child.valid() || child.index() > field.index() || child.subtree_end() <= field.index()) return {};
    if (child == field) return at.kind() == NodeKind::schema ? at : Node{};
    at = child;
  }
  return {};
}

// The field as written that `field` is, or is a piece of.
WrittenField written_field_of(Node field) {
  Node schema = schema_of(field);
  if (!schema.valid()) return field_as_read(field);
  return written_field_holding(schema, field).field;
}

void append_field_text(Node node, bool whole_names, OutputBuffer& out) {
  WrittenField field = whole_names ? written_field_of(node) : field_as_read(node);
  out.append("**Field** `");
  out.append(field.name);
  out.append('`');
  if (!field.type.valid()) return;
  Node type = field.type;
  if (names_scalar_type(type)) {
    out.append(" @ `");
    out.append(type.text());
    out.append('`');
    return;
  }
  switch (type.kind()) {
    case NodeKind::schema: out.append(" @ nested object"); break;
    case NodeKind::array_type: out.append(" @ object array"); break;
    default: break;
  }
}

// Names are compared whole and by case. Any other name falls through to the last lines and is
// shown without a description, so an unfamiliar type still gets a hover.
void append_type_text(Node type, OutputBuffer& out) {
  std::string_view name = type.text();
  if (name == "int") return out.append("**Type** `int`\n\nInteger value (e.g., `42`, `-100`)");
  if (name == "float") return out.append("**Type** `float`\n\nFloating-point value (e.g., `3.14`)");
  if (name == "str") return out.append("**Type** `str`\n\nString value (quoted or unquoted)");
  if (name == "bool") return out.append("**Type** `bool`\n\nBoolean: `true` or `false`");
  out.append("**Type** `");
  out.append(name);
  out.append('`');
}

void append_scalar_text(Node scalar, OutputBuffer& out) {
  // Only the token's kind and text are read below, never its line or column.
  const Token token = scalar.unplaced_token();
  auto quote = [&](std::string_view title, std::string_view text) {
    out.append(title);
    out.append(" `");
    out.append(text);
    out.append('`');
  };
  switch (token.kind) {
    // The content of a quoted string is left out, while numbers, booleans and bare strings are
    // repeated in the hover.
    case TokenKind::string: return out.append("**Quoted String**");
    case TokenKind::number: return quote("**Number**", token.text);
    case TokenKind::boolean: return quote("**Boolean**", token.text);
    default: break;
  }
  // An omitted value is a scalar with empty text.
  std::string_view text = strip_blanks(token.text);
  // The space after `\x94` has to stay: a hex escape takes in every hex digit that follows, and
  // the "e" of "empty" is one.
  if (text.empty()) return out.append("**Null** \xE2\x80\x94 empty value");
  quote("**String**", text);
}

}  // namespace

void append_hover_text(const std::optional<Node>& node, OutputBuffer& out, bool whole_names) {
  if (!node) return;
  switch (node->kind()) {
    case NodeKind::schema: return append_schema_text(*node, whole_names, out);
    case NodeKind::field: return append_field_text(*node, whole_names, out);
    case NodeKind::scalar_type: return append_type_text(*node, out);
    case NodeKind::tuple: return out.append("**Data Tuple** `(...)`\n\nOrdered values matching the schema fields.");
    case NodeKind::array: return out.append("**Array** `[...]`");
    case NodeKind::scalar: return append_scalar_text(*node, out);
    case NodeKind::document:
    case NodeKind::array_type: return;
  }
}

}  // namespace kelv::lsp
