// The hover texts: Markdown describing the node whose own token lies under the mouse. The
// dash in the schema and null texts is U+2014, spelled out as its UTF-8 bytes.
#include "lsp/hover_text.h"

#include "base/blanks.h"

namespace kelv::lsp {
namespace {

// Writes the field count, then one list line per field. A schema with the field `id` typed `int`
// and a nested `tags` gives "1. Schema" style no numbering, just "- `id` @ int" and "- `tags`".
void append_schema_text(Node schema, OutputBuffer& out) {
  out.append("**Schema** \xE2\x80\x94 ");
  out.append_unsigned(schema.child_count());
  out.append(" field(s)\n\n");
  for (Node field : schema.children()) {
    out.append("- `");
    out.append(field.text());
    out.append('`');
    // Nested objects and arrays show only the field's name.
    if (field.has_children() && field.first_child().kind() == NodeKind::scalar_type) {
      // Only the type's name follows the field here, without the backticks that a hover on the
      // field itself puts around it.
      out.append(" @ ");
      out.append(field.first_child().text());
    }
    out.append('\n');
  }
}

void append_field_text(Node field, OutputBuffer& out) {
  out.append("**Field** `");
  out.append(field.text());
  out.append('`');
  // A field without a type has no child, so the text ends after its name; `first_child` below
  // relies on this check.
  if (!field.has_children()) return;
  Node type = field.first_child();
  switch (type.kind()) {
    case NodeKind::schema: out.append(" @ nested object"); break;
    case NodeKind::array_type: out.append(" @ object array"); break;
    case NodeKind::scalar_type:
      out.append(" @ `");
      out.append(type.text());
      out.append('`');
      break;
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

// `handle_hover` compares the text's size before and after this call, and cuts the blank line
// after its header when nothing was added. A node without a description must therefore append
// nothing at all, not even a line feed.
void append_hover_text(const std::optional<Node>& node, OutputBuffer& out) {
  if (!node) return;
  switch (node->kind()) {
    case NodeKind::schema: return append_schema_text(*node, out);
    case NodeKind::field: return append_field_text(*node, out);
    case NodeKind::scalar_type: return append_type_text(*node, out);
    case NodeKind::tuple: return out.append("**Data Tuple** `(...)`\n\nOrdered values matching the schema fields.");
    case NodeKind::array: return out.append("**Array** `[...]`");
    case NodeKind::scalar: return append_scalar_text(*node, out);
    // These kinds are named instead of left to a default, so a compiler that checks switches over
    // enums can point out a kind added later.
    case NodeKind::document:
    case NodeKind::array_type: return;
  }
}

}  // namespace kelv::lsp
