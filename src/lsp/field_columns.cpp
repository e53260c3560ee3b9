// The value-to-field link. A lookup descends from the root along the one child that can
// hold the position, as the node tokens follow the text; the column walk follows the field
// path from each tuple, entering only the values on that path. Both are iterative.
#include "lsp/field_columns.h"

#include <algorithm>

#include "lsp/node_span.h"
#include "notation/schema_checks.h"

namespace kelv::lsp {
namespace {

// The object schema that the header gives every top-level tuple; no node when none.
Node header_schema(Node root) {
  if (!root.has_children()) return {};
  Node header = root.first_child();
  if (header.kind() == NodeKind::schema) return header;
  if (header.kind() == NodeKind::array_type && header.has_children() &&
      header.first_child().kind() == NodeKind::schema) {
    return header.first_child();
  }
  return {};
}

bool is_header(Node root, Node entry) {
  return entry == root.first_child() && (entry.kind() == NodeKind::schema || entry.kind() == NodeKind::array_type);
}

// One node on the way down, with what the schema says of it.
struct Step {
  Node node;
  Node type;   // the schema-side node describing the node; schema-side nodes describe themselves
  Node field;  // the field the node fills (data) or lies in (schema side)
  bool linked;  // whether the path so far leads from the header
  Node name_end{};  // the field node that ends the name of `field`
};

// The step into `child`, the child at `index` of `from.node`, pushing a field onto `path`
// where one begins.
Step step_into(const Step& from, Node child, std::uint32_t index, std::pmr::vector<FieldStep>& path) {
  Node node = from.node;
  Step next{child, {}, from.field, from.linked, from.name_end};
  switch (node.kind()) {
    case NodeKind::schema: {
      next.type = child;
      auto [written, place] = child.kind() == NodeKind::field ? written_field_holding(node, child) : PlacedField{};
      next.field = written.first;
      next.name_end = written.name_end;
      // An inline object written as data describes nothing: its schema is no schema-side node.
      next.linked = from.linked && next.field.valid() && from.type == node;
      if (next.linked) path.push_back({next.field, place, written.type});
      return next;
    }
    case NodeKind::field:
    case NodeKind::array_type: next.type = child; return next;
    case NodeKind::tuple: {
      const bool object = from.type.valid() && from.type.kind() == NodeKind::schema;
      WrittenField field = object ? written_field_at(from.type, index) : WrittenField{};
      next.field = field.first;
      next.name_end = field.name_end;
      next.type = field.type;
      next.linked = from.linked && next.field.valid();
      if (next.linked) path.push_back({next.field, index, field.type});
      return next;
    }
    case NodeKind::array: {
      // The elements of a typed array fill the array's own field.
      const bool typed = from.type.valid() && from.type.kind() == NodeKind::array_type && from.type.has_children();
      next.type = typed ? from.type.first_child() : Node{};
      if (!typed) next.field = Node{};
      next.linked = from.linked && typed;
      return next;
    }
    default: return next;
  }
}

bool is_value(Node node) {
  return node.kind() == NodeKind::tuple || node.kind() == NodeKind::array || node.kind() == NodeKind::scalar;
}

// The offset where a line begins; past the text for lines after the last.
std::uint64_t line_start(const Tree& tree, std::uint64_t line) {
  return line < tree.line_starts.size() ? tree.line_starts[static_cast<std::size_t>(line)] : UINT64_MAX;
}

// A text window as the byte offsets where tokens start inside it: [start, end).
struct ByteWindow {
  std::uint64_t start;
  std::uint64_t end;

  bool holds(Node node) const { return node.start_offset() >= start && node.start_offset() < end; }
};

ByteWindow bytes_of(const Tree& tree, const TextWindow& window) {
  return {std::max(line_start(tree, window.first_line), std::uint64_t{window.first_offset}),
          std::min(line_start(tree, std::uint64_t{window.last_line} + 1), std::uint64_t{window.last_offset} + 1)};
}

// The children of `node` after its first `skip` whose subtrees may reach into the window,
// in text order: a child starting after it cannot, nor can one whose next sibling starts
// before it. The walk begins at the last child starting before the window.
void children_in(Node node, std::uint32_t skip, ByteWindow window, std::pmr::vector<Node>& out) {
  if (!node.has_children()) return;
  IndexedChild from{node.first_child(), 0};
  if (window.start > 0) {
    auto last_before = static_cast<std::uint32_t>(std::min<std::uint64_t>(window.start - 1, UINT32_MAX));
    IndexedChild before = node.last_child_starting_by(last_before);
    if (before.node.valid()) from = before;
  }
  if (from.place < skip) {
    from.node = node.child_at(skip);
    if (!from.node.valid()) return;
  }
  Node before;  // the last child starting before the window
  for (Node child : node.children_from(from.node)) {
    if (child.start_offset() < window.start) {
      before = child;
      continue;
    }
    if (before.valid()) {
      out.push_back(before);
      before = {};
    }
    if (child.start_offset() >= window.end) return;
    out.push_back(child);
  }
  if (before.valid()) out.push_back(before);
}

// The last child whose token starts by the point, with its index; no node when none does.
IndexedChild last_child_by(Node node, Position point) {
  return node.last_child_starting_by(node.tree()->offset_of(point.line, point.character));
}

}  // namespace

ColumnTarget column_target_at(const Document& document, Position position, std::pmr::memory_resource* memory) {
  ColumnTarget target{.path = std::pmr::vector<FieldStep>(memory)};
  const Position point = position;
  Node root = document.root();
  Node entry = last_child_by(root, point).node;
  if (!entry.valid()) return target;
  Node header = header_schema(root);
  Step step{entry, entry, {}, header.valid()};
  if (!is_header(root, entry)) {
    step.type = entry.kind() == NodeKind::tuple ? header : Node{};
    step.linked = step.type.valid();
  }
  std::size_t path_length = 0;
  for (;;) {
    Node node = step.node;
    if (token_holds(node.token(), point)) {
      target.node = node;
      target.kind = node.kind() == NodeKind::field ? TargetKind::field_name
                    : is_value(node)               ? TargetKind::value
                                                   : TargetKind::none;
      target.field = step.field;
      target.field_name_end = step.name_end;
      const bool object =
          node.kind() == NodeKind::tuple && step.type.valid() && step.type.kind() == NodeKind::schema;
      target.object_schema = object ? step.type : Node{};
      path_length = step.linked ? target.path.size() : 0;
    }
    IndexedChild child = last_child_by(node, point);
    if (!child.node.valid()) break;
    step = step_into(step, child.node, child.place, target.path);
  }
  target.path.resize(path_length);
  if (target.kind == TargetKind::none) target.field = Node{};
  return target;
}

Span field_name_span(const ColumnTarget& target) {
  Span span = token_span(target.field.token());
  if (target.field_name_end.valid() && !(target.field_name_end == target.field)) {
    Token end = target.field_name_end.token();
    span.end = {end.end_line(), end.end_column()};
  }
  return span;
}

std::pmr::vector<Node> column_values(const Document& document, std::span<const FieldStep> path, TextWindow window,
                                     std::pmr::memory_resource* memory) {
  std::pmr::vector<Node> values(memory);
  Node schema = header_schema(document.root());
  if (!schema.valid() || path.empty()) return values;
  const ByteWindow bytes = bytes_of(*schema.tree(), window);
  struct Pending {
    Node data;
    Node type;            // the schema-side node describing `data`
    std::uint32_t depth;  // the step of `path` that the tuples at this level take
  };
  std::pmr::vector<Pending> pending(memory);
  std::pmr::vector<Node> top(memory);
  std::pmr::vector<Node> elements(memory);
  children_in(document.root(), 1, bytes, top);
  for (Node entry : top) {
    if (entry.kind() != NodeKind::tuple) continue;
    pending.push_back({entry, schema, 0});
    while (!pending.empty()) {
      Pending at = pending.back();
      pending.pop_back();
      if (at.data.kind() == NodeKind::tuple && at.type.kind() == NodeKind::schema) {
        const FieldStep& step = path[at.depth];
        Node value = at.data.child_at(step.index);
        if (!value.valid()) continue;
        if (at.depth + 1 == path.size()) {
          if (bytes.holds(value)) values.push_back(value);
        } else if (Node type = step.type; type.valid()) {
          pending.push_back({value, type, at.depth + 1});
        }
      } else if (at.data.kind() == NodeKind::array && at.type.kind() == NodeKind::array_type &&
                 at.type.has_children()) {
        elements.clear();
        children_in(at.data, 0, bytes, elements);
        for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
          pending.push_back({*it, at.type.first_child(), at.depth});
        }
      }
    }
  }
  return values;
}

}  // namespace kelv::lsp
