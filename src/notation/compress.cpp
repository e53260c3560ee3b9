// The compressor: parses the text and writes the tree back on one line, without comments,
// line breaks or blanks between tokens, each value trimmed. The walk keeps its own stack,
// so any nesting depth is safe.
#include "notation/conversions.h"

#include <memory_resource>
#include <vector>

#include "base/output_buffer.h"
#include "notation/write_rules.h"
#include "notation/parser.h"
#include "notation/trim.h"

namespace kelv {
namespace {

bool is_header(const Node& entry) { return entry.kind == NodeKind::schema || entry.kind == NodeKind::array_type; }

bool has_header(const Node& document) {
  return document.child_count > 0 && is_header(document.child_data[0]);
}

bool is_omitted_value(const Node& node) { return node.kind == NodeKind::scalar && node.token.text.empty(); }

// True when a schema's text would end in an unquoted value: after a "(" in a schema the
// lexer reads values, and a value runs on through a "}".
bool schema_ends_in_data_word(const Node& schema) {
  if (schema.child_count == 0) return false;
  const Node& field = schema.child_data[schema.child_count - 1];
  if (field.child_count == 0) return is_data_word(field.token.kind);
  const Node& type = field.child_data[0];
  return type.kind == NodeKind::scalar_type && is_data_word(type.token.kind);
}

// What comes before a node's first child, or all of a leaf.
void write_open(const Node& node, OutputBuffer& out) {
  switch (node.kind) {
    case NodeKind::schema: out.append('{'); break;
    case NodeKind::field:
    case NodeKind::scalar_type: out.append(node.token.text); break;
    case NodeKind::array_type:
    case NodeKind::array: out.append('['); break;
    case NodeKind::tuple: out.append('('); break;
    case NodeKind::scalar: out.append(trim_blanks(node.token.text)); break;
    case NodeKind::document: break;
  }
}

// What comes before child `index` of `node`.
void write_separator(const Node& node, std::uint32_t index, OutputBuffer& out) {
  switch (node.kind) {
    case NodeKind::field: out.append('@'); break;
    case NodeKind::schema:
    case NodeKind::tuple:
    case NodeKind::array:
      if (index > 0) out.append(',');
      break;
    case NodeKind::document:
      if (has_header(node)) {
        if (index > 0) out.append(index == 1 ? ':' : ',');
      } else if (index > 0 && entries_would_merge(node.child_data[index - 1], node.child_data[index])) {
        // Two entries on one line would read as one; a line feed keeps them apart.
        out.append('\n');
      }
      break;
    default: break;
  }
}

// What comes after a node's last child.
void write_close(const Node& node, OutputBuffer& out) {
  bool ends_omitted = node.child_count > 0 && is_omitted_value(node.child_data[node.child_count - 1]);
  switch (node.kind) {
    case NodeKind::schema:
      if (schema_ends_in_data_word(node)) out.append('\n');
      out.append('}');
      break;
    case NodeKind::array_type: out.append(']'); break;
    case NodeKind::tuple:
    case NodeKind::array:
      // A comma before the closer adds no value when read again; an omitted last value
      // needs one more to keep the count.
      if (ends_omitted) out.append(',');
      out.append(node.kind == NodeKind::tuple ? ')' : ']');
      break;
    case NodeKind::document:
      if (node.child_count == 1 && has_header(node)) out.append(':');
      break;
    default: break;
  }
}

struct Visit {
  const Node* node;
  std::uint32_t next_child;
};

void write_compact(const Node& root, OutputBuffer& out, std::pmr::memory_resource* memory) {
  std::pmr::vector<Visit> stack(memory);
  write_open(root, out);
  stack.push_back({&root, 0});
  while (!stack.empty() && !out.failed()) {
    Visit& visit = stack.back();
    if (visit.next_child == visit.node->child_count) {
      write_close(*visit.node, out);
      stack.pop_back();
      continue;
    }
    std::uint32_t index = visit.next_child++;
    const Node& child = visit.node->child_data[index];
    if (visit.node->kind == NodeKind::field && is_missing_type(child)) continue;
    write_separator(*visit.node, index, out);
    write_open(child, out);
    if (child.child_count > 0) {
      stack.push_back({&child, 0});
    } else {
      write_close(child, out);
    }
  }
}

}  // namespace

Result<std::pmr::string> compress(std::string_view text, std::pmr::memory_resource* memory) {
  auto document = parse(text, memory);
  if (!document.ok()) return document.error();
  OutputBuffer out(memory);
  // The compact text is rarely longer than its source; one allocation mostly suffices.
  out.reserve(text.size() + 16);
  try {
    write_compact(document->root(), out, memory);
  } catch (const std::bad_alloc&) {
    document->release();
    return Error::OutOfMemory;
  }
  document->release();
  return out.take();
}

}  // namespace kelv
