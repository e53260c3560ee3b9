// "textDocument/inlayHint": puts the field name before each value of a tuple, since data
// tuples are positional and say nothing of which field a value fills.
#include "lsp/inlay_hints.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "base/out_of_memory.h"
#include "json/json_writer.h"
#include "lsp/handlers.h"
#include "lsp/streamed_result.h"
#include "notation/schema_checks.h"

namespace kelv::lsp {
namespace {

// One pending step of the walk: either the values of a tuple paired with fields, or the
// elements of an array whose tuples each take the schema of `fields`.
// Both ranges shrink from the front as the walk goes.
struct Frame {
  WrittenFields fields;
  Children values;
  bool array_elements = false;
  Node schema;  // of the elements
};

// Whether (line, column) comes before `position`.
bool before(std::uint32_t line, std::uint32_t column, Position position) {
  return line < position.line || (line == position.line && column < position.character);
}

bool inside(const Token& token, const Span& range) {
  return !before(token.line, token.column, range.start) && !before(range.end.line, range.end.character, {token.line, token.column});
}

// The byte offsets that tokens inside a range start between: a token starting before
// `first` lies before the range, one starting after `last` behind it.
struct ByteBounds {
  std::uint32_t first = 0;
  std::uint32_t last = UINT32_MAX;
};

class HintWalker {
 public:
  HintWalker(HintList& hints, const std::optional<Span>& range, ByteBounds bounds, bool whole_names)
      : hints_(hints), range_(range), bounds_(bounds), whole_names_(whole_names),
        stack_(hints.get_allocator().resource()) {}

  // Hints for tuple `tuple` paired with the fields of schema-side node `schema`.
  void hint_tuple(Node schema, Node tuple) {
    push_tuple(object_schema(schema), tuple);
    while (!stack_.empty()) step();
  }

 private:
  // The first child of `holder` whose subtree may hold a token inside the range: the last
  // one starting before the range, since those before it end before it too.
  IndexedChild first_reaching(Node holder) const {
    if (bounds_.first > 0) {
      IndexedChild last_before = holder.last_child_starting_by(bounds_.first - 1);
      if (last_before.node.valid()) return last_before;
    }
    return {holder.first_child(), 0};
  }

  // The values from the first that may reach the range, each with the field at its place.
  void push_tuple(Node schema, Node tuple) {
    if (tuple.kind() != NodeKind::tuple || !schema.valid() || !schema.has_children() || !tuple.has_children()) return;
    IndexedChild from = first_reaching(tuple);
    WrittenFields fields(schema, !whole_names_);
    for (std::uint32_t place = 0; place < from.place && !fields.empty(); ++place) fields.next();
    if (fields.empty()) return;  // more values than fields: none of these pairs
    stack_.push_back({fields, tuple.children_from(from.node), false, {}});
  }

  void push_elements(Node schema, Node array) {
    if (!schema.valid() || !schema.has_children() || !array.has_children()) return;  // no element could get a hint
    stack_.push_back({{}, array.children_from(first_reaching(array).node), true, schema});
  }

  // A tuple's values pair with fields until either runs out; values behind the range end it.
  void step() {
    Frame& top = stack_.back();
    if (top.values.empty() || (!top.array_elements && top.fields.empty()) ||
        top.values.front().start_offset() > bounds_.last) {
      stack_.pop_back();
      return;
    }
    Node value = top.values.front();
    top.values = top.values.rest();
    if (top.array_elements) {
      push_tuple(top.schema, value);  // elements other than tuples get nothing
      return;
    }
    WrittenField field = top.fields.next();
    add_hint(field.name, value);
    if (field.type.valid()) descend(field.type, value);
  }

  // The value's own hints come after its field's, before the next field's: push them on top.
  void descend(Node type, Node value) {
    if (type.kind() == NodeKind::schema && value.kind() == NodeKind::tuple) {
      push_tuple(type, value);
    } else if (type.kind() == NodeKind::array_type && value.kind() == NodeKind::array) {
      Node element = type.has_children() ? type.first_child() : type;
      push_elements(object_schema(element), value);
    }
  }

  void add_hint(std::string_view name, Node value) {
    Token token = value.token();
    if (range_ && !inside(token, *range_)) return;
    hints_.push_back({name, token.line, token.column});
  }

  HintList& hints_;
  const std::optional<Span>& range_;
  ByteBounds bounds_;
  bool whole_names_;  // a name read in pieces is one field
  std::pmr::vector<Frame> stack_;
};

}  // namespace

// A token starts before `position` when it starts before this offset (past every offset
// for a line past the last).
std::uint64_t offset_before(const Tree& tree, Position position) {
  if (position.line >= tree.line_starts.size()) return UINT64_MAX;
  std::uint64_t line_start = tree.line_starts[position.line];
  std::uint64_t next_line = position.line + 1 < tree.line_starts.size() ? tree.line_starts[position.line + 1]
                                                                         : tree.text.size() + 1;
  return std::min(line_start + position.character, next_line);
}

// Whether the node's token starts before `position`, from offsets alone.
bool starts_before(Node node, Position position) {
  return node.start_offset() < offset_before(*node.tree(), position);
}

// Whether the hints of the top-level entry `entry`, which all lie before the next entry's
// token, can fall inside the range.
bool may_reach_range(Children::iterator entry, Children::iterator end, const std::optional<Span>& range) {
  if (!range) return true;
  Children::iterator next = std::next(entry);
  return next == end || !starts_before(*next, range->start);
}

void collect_hints(Node root, HintList& hints, const std::optional<Span>& range, bool whole_names) {
  ByteBounds bounds;
  if (range) {
    bounds.first = root.tree()->offset_of(range->start.line, range->start.character);
    bounds.last = root.tree()->offset_of(range->end.line, range->end.character);
  }
  HintWalker walker(hints, range, bounds, whole_names);
  Node header;  // a later header replaces an earlier one
  Children entries = root.children();
  if (range && root.has_children()) {
    // Every entry before the last one that starts before the range is followed by another
    // that does: none of them can reach it. Start there, under the header in effect.
    std::uint64_t before = offset_before(*root.tree(), range->start);
    Node from = before == 0 ? Node{} : root.last_child_starting_by(static_cast<std::uint32_t>(std::min<std::uint64_t>(before - 1, UINT32_MAX))).node;
    if (from.valid()) {
      if (std::uint32_t at = root.tree()->header_before(from.index()); at != 0) header = Node(root.tree(), at);
      entries = root.children_from(from);
    }
  }
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    Node entry = *it;
    if (entry.start_offset() > bounds.last) break;
    if (entry.kind() == NodeKind::schema || entry.kind() == NodeKind::array_type) {
      header = entry;
    } else if (entry.kind() == NodeKind::tuple && header.valid() && may_reach_range(it, entries.end(), range)) {
      walker.hint_tuple(header, entry);
    }
  }
}

void write_hints(std::span<const InlayHint> hints, OutputBuffer& out, ColumnConverter* columns) {
  constexpr std::size_t kHintBytes = 76;  // a hint's JSON without its label, at most
  std::size_t estimate = 2;
  for (const InlayHint& hint : hints) estimate += kHintBytes + hint.field.size();
  reserve_estimate(out, estimate);
  out.append('[');
  for (const InlayHint& hint : hints) {
    if (out.failed()) return;
    if (&hint != hints.data()) out.append(',');
    out.append(R"({"position":{"line":)");
    out.append_unsigned(hint.line);
    out.append(R"(,"character":)");
    out.append_unsigned(columns != nullptr ? columns->to_client(hint.line, hint.column) : hint.column);
    out.append(R"(},"label":)");
    // The name's JSON string with the colon put before its closing quote: a colon needs no
    // escape, so this is the JSON string of the name followed by ":".
    write_json_string(hint.field, out);
    out.truncate(out.size() - 1);
    out.append(R"(:")");
    out.append(R"(,"kind":1})");  // the protocol's InlayHintKind.Type
  }
  out.append(']');
}

Status handle_inlay_hints(Server& server, const JsonValue& id, const JsonValue& params, MessageArena& arena) {
  const OpenDocument* document = find_document(server.documents, document_uri(params));
  if (document == nullptr) return write_result(server, id, JsonValue::array({}), arena);
  auto parsed = parsed_document(*document);
  if (!parsed) return parsed.error();
  KELV_TRY {
    ColumnConverter columns = client_columns(server, *document);
    // A client that declares inlay hints asks for the lines it shows; others get them all.
    std::optional<Span> range;
    if (auto asked = document_range(params); asked && server.client.inlay_hints_in_range) {
      range = byte_range(columns, *asked);
    }
    HintList hints(&arena);
    // Such a client also hears a name read in pieces as the one name it was written as.
    collect_hints((*parsed)->root(), hints, range, server.client.inlay_hints_in_range);
    return write_streamed_result(
        server, id, [&hints, &columns](OutputBuffer& out) { write_hints(hints, out, &columns); }, arena);
  } KELV_CATCH(const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace kelv::lsp
