// The value-to-field link. A lookup descends from the root along the one child that can
// hold the position, as the node tokens follow the text; the column walk follows the field
// path from each tuple, entering only the values on that path. Both are iterative.
#include "lsp/field_columns.h"

#include <algorithm>

#include "lsp/node_span.h"

namespace kelv::lsp {
namespace {

const Node* field_type(const Node& field) { return field.child_count > 0 ? &field.children()[0] : nullptr; }

// The object schema that the header gives every top-level tuple, or nullptr.
const Node* header_schema(const Node& root) {
  if (root.child_count == 0) return nullptr;
  const Node& header = root.children()[0];
  if (header.kind == NodeKind::schema) return &header;
  if (header.kind == NodeKind::array_type && header.child_count > 0 &&
      header.children()[0].kind == NodeKind::schema) {
    return &header.children()[0];
  }
  return nullptr;
}

bool is_header(const Node& root, const Node& entry) {
  return &entry == &root.children()[0] && (entry.kind == NodeKind::schema || entry.kind == NodeKind::array_type);
}

// One node on the way down, with what the schema says of it.
struct Step {
  const Node* node;
  const Node* type;   // the schema-side node describing the node; schema-side nodes describe themselves
  const Node* field;  // the field the node fills (data) or lies in (schema side)
  bool linked;        // whether the path so far leads from the header
};

// The step into child `index` of `from.node`, pushing a field onto `path` where one begins.
Step step_into(const Step& from, std::uint32_t index, std::pmr::vector<FieldStep>& path) {
  const Node& node = *from.node;
  const Node& child = node.children()[index];
  Step next{&child, nullptr, from.field, from.linked};
  switch (node.kind) {
    case NodeKind::schema:
      next.type = &child;
      next.field = child.kind == NodeKind::field ? &child : nullptr;
      // An inline object written as data describes nothing: its schema is no schema-side node.
      next.linked = from.linked && next.field != nullptr && from.type == &node;
      if (next.linked) path.push_back({next.field, index});
      return next;
    case NodeKind::field:
    case NodeKind::array_type: next.type = &child; return next;
    case NodeKind::tuple: {
      const Node* schema = from.type != nullptr && from.type->kind == NodeKind::schema ? from.type : nullptr;
      const Node* field = schema != nullptr && index < schema->child_count ? &schema->children()[index] : nullptr;
      next.field = field != nullptr && field->kind == NodeKind::field ? field : nullptr;
      next.type = next.field != nullptr ? field_type(*next.field) : nullptr;
      next.linked = from.linked && next.field != nullptr;
      if (next.linked) path.push_back({next.field, index});
      return next;
    }
    case NodeKind::array: {
      // The elements of a typed array fill the array's own field.
      const bool typed = from.type != nullptr && from.type->kind == NodeKind::array_type && from.type->child_count > 0;
      next.type = typed ? &from.type->children()[0] : nullptr;
      if (!typed) next.field = nullptr;
      next.linked = from.linked && typed;
      return next;
    }
    default: return next;
  }
}

bool is_value(const Node& node) {
  return node.kind == NodeKind::tuple || node.kind == NodeKind::array || node.kind == NodeKind::scalar;
}

bool starts_before(const Token& token, const TextWindow& window) {
  return token.line < window.first_line || token.start_offset < window.first_offset;
}

bool starts_after(const Token& token, const TextWindow& window) {
  return token.line > window.last_line || token.start_offset > window.last_offset;
}

// The children whose subtrees may reach into the window: a child starting after it cannot,
// nor can one whose next sibling starts before it.
std::span<const Node> children_in(std::span<const Node> children, const TextWindow& window) {
  auto first = std::partition_point(children.begin(), children.end(),
                                    [&](const Node& child) { return starts_before(child.token, window); });
  if (first != children.begin()) --first;
  auto last = std::partition_point(first, children.end(),
                                   [&](const Node& child) { return !starts_after(child.token, window); });
  return {first, last};
}

}  // namespace

ColumnTarget column_target_at(const Document& document, Position position, std::pmr::memory_resource* memory) {
  ColumnTarget target{.path = std::pmr::vector<FieldStep>(memory)};
  const Point point{position.line, position.character};
  const Node& root = document.root();
  std::uint32_t count = children_starting_by(root.children(), point);
  if (count == 0) return target;
  const Node& entry = root.children()[count - 1];
  const Node* header = header_schema(root);
  Step step{&entry, &entry, nullptr, header != nullptr};
  if (!is_header(root, entry)) {
    step.type = entry.kind == NodeKind::tuple ? header : nullptr;
    step.linked = step.type != nullptr;
  }
  std::size_t path_length = 0;
  for (;;) {
    const Node& node = *step.node;
    if (token_holds(node.token, point)) {
      target.node = &node;
      target.kind = node.kind == NodeKind::field ? TargetKind::field_name
                    : is_value(node)             ? TargetKind::value
                                                 : TargetKind::none;
      target.field = step.field;
      const bool object = node.kind == NodeKind::tuple && step.type != nullptr && step.type->kind == NodeKind::schema;
      target.object_schema = object ? step.type : nullptr;
      path_length = step.linked ? target.path.size() : 0;
    }
    std::uint32_t next = children_starting_by(node.children(), point);
    if (next == 0) break;
    step = step_into(step, next - 1, target.path);
  }
  target.path.resize(path_length);
  if (target.kind == TargetKind::none) target.field = nullptr;
  return target;
}

std::pmr::vector<const Node*> column_values(const Document& document, std::span<const FieldStep> path,
                                            TextWindow window, std::pmr::memory_resource* memory) {
  std::pmr::vector<const Node*> values(memory);
  const Node* schema = header_schema(document.root());
  if (schema == nullptr || path.empty()) return values;
  struct Pending {
    const Node* data;
    const Node* type;     // the schema-side node describing `data`
    std::uint32_t depth;  // the step of `path` that the tuples at this level take
  };
  std::pmr::vector<Pending> pending(memory);
  auto top = document.root().children().subspan(1);
  for (const Node& entry : children_in(top, window)) {
    if (entry.kind != NodeKind::tuple) continue;
    pending.push_back({&entry, schema, 0});
    while (!pending.empty()) {
      Pending at = pending.back();
      pending.pop_back();
      if (at.data->kind == NodeKind::tuple && at.type->kind == NodeKind::schema) {
        const FieldStep& step = path[at.depth];
        if (step.index >= at.data->child_count) continue;
        const Node& value = at.data->children()[step.index];
        if (at.depth + 1 == path.size()) {
          if (!starts_before(value.token, window) && !starts_after(value.token, window)) values.push_back(&value);
        } else if (const Node* type = field_type(*step.field)) {
          pending.push_back({&value, type, at.depth + 1});
        }
      } else if (at.data->kind == NodeKind::array && at.type->kind == NodeKind::array_type &&
                 at.type->child_count > 0) {
        auto elements = children_in(at.data->children(), window);
        for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
          pending.push_back({&*it, &at.type->children()[0], at.depth});
        }
      }
    }
  }
  return values;
}

}  // namespace kelv::lsp
