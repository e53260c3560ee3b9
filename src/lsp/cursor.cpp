// Position lookups over a parsed document. The tree keeps its nodes in pre-order and their
// tokens follow the text without overlapping, so a subtree runs from its own token to the
// token of its last node. Both lookups walk down only into the subtrees that reach the
// position (or its line), and build text only for what they return.
#include "lsp/cursor.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>

#include "base/out_of_memory.h"
#include "lsp/node_span.h"
#include "notation/schema_checks.h"

namespace kelv::lsp {
namespace {

Position token_end(const Token& token) {
  // Most tokens hold no line feed; one search tells.
  if (token.text.find('\n') == std::string_view::npos) {
    return {token.line, token.column + token.length()};
  }
  return {token.end_line(), token.end_column()};
}

// "[" index "]" written into the end of `buffer`; returns the text.
std::string_view index_piece(std::uint64_t index, char (&buffer)[22]) {
  char* at = std::end(buffer);
  *--at = ']';
  do {
    *--at = static_cast<char>('0' + index % 10);
    index /= 10;
  } while (index != 0);
  *--at = '[';
  return {at, static_cast<std::size_t>(std::end(buffer) - at)};
}

// The element type of an array type: a schema, a scalar type or another array type. One
// without an element stands for itself.
Node element_type(Node array_type) { return array_type.has_children() ? array_type.first_child() : array_type; }

// How the children of a value get entries of their own: as elements labelled by their form
// (`values`), as elements of a typed array (`elements`), paired with schema fields
// (`fields`, as many as both have), or not at all.
enum class Pairing : std::uint8_t { values, elements, fields, none };

// `schema` is the schema-side node describing `data`; none when its form labels it.
Pairing pairing_of(Node data, Node schema) {
  if (!schema.valid()) return is_data_container(data) ? Pairing::values : Pairing::none;
  if (schema.kind() == NodeKind::array_type && data.kind() == NodeKind::array) return Pairing::elements;
  if (schema.kind() == NodeKind::schema && data.kind() == NodeKind::tuple) return Pairing::fields;
  return Pairing::none;
}

// How an entry's path continues its parent's: "$", "$[k]", "[i]" or "." and a field name.
enum class PieceKind : std::uint8_t { top, top_index, index, field };

// The bytes of one line, its line feed included: a subtree reaches the line when it starts
// at or before `last` and ends at or after `first`.
struct LineBytes {
  std::uint32_t first = 1;
  std::uint32_t last = 0;
};

LineBytes line_bytes(const Tree& tree, std::uint32_t line) {
  if (line >= tree.line_starts.size()) return {};
  std::uint32_t last = line + 1 < tree.line_starts.size() ? tree.line_starts[line + 1] - 1
                                                          : static_cast<std::uint32_t>(tree.text.size());
  return {tree.line_starts[line], last};
}

// Where a node's subtree ends: behind the token of its last node.
std::uint32_t subtree_end_offset(Node node) { return node.last_descendant().unplaced_token().end_offset(); }

// A child entry met on the walk, with the field it fills and its index.
struct ChildRef {
  Node child;
  std::string_view name;  // of the field, for a `fields` pairing
  Node type;              // the field's type
  std::uint32_t index = 0;
};

// Where a subtree lies against the cursor: wholly on its line before or behind it, or else.
enum class Place : std::uint8_t { before, holds_or_spans, after };

// Of the children wholly on the cursor's line, the walk visits only the last one before the
// cursor and the first one behind it (children spanning other lines, at distance 0, always
// count). Any entry in an earlier subtree before the cursor ends before that last one does,
// and every entry takes at least a byte: it is strictly farther and holds no cursor; in the
// same way a later subtree behind the cursor starts behind the end of that first one.
class NearFilter {
 public:
  // The children to visit now, in order, for the next child `ref`; returns how many.
  int offer(const ChildRef& ref, Place place, ChildRef (&visit)[2]) {
    if (place == Place::before) {
      held_ = ref;
      return 0;
    }
    if (place == Place::after) {
      if (after_seen_) return 0;
      after_seen_ = true;
    }
    int count = 0;
    if (held_.child.valid()) visit[count++] = std::exchange(held_, {});
    visit[count++] = ref;
    return count;
  }
  // Once the children end: the last child before the cursor if it is still held.
  ChildRef flush() { return std::exchange(held_, {}); }

 private:
  ChildRef held_;
  bool after_seen_ = false;
};

struct Frame {
  Node data;
  Node schema;               // describes `data`; none when its form labels it
  std::string_view name;     // the field that names it, for a `field` piece
  std::uint32_t index;       // among its parent's children, or its number among the top-level values
  PieceKind piece;
  Pairing pairing = Pairing::none;
  std::uint32_t next_child = 0;  // tree index of the next child to look at
  std::uint32_t next_index = 0;  // its index among the children
  WrittenFields fields;          // `fields` pairing: the fields from the next child on
  NearFilter near;
  ChildRef queued;  // a child to visit next, met while a held one was let through first
};

Frame entry_frame(Node data, Node schema, std::string_view name, std::uint32_t index, PieceKind piece) {
  return {data, schema, name, index, piece, Pairing::none, 0, 0, {}, {}, {}};
}

// Walks, in pre-order, the entries whose subtree reaches the cursor's line: only those can
// be chosen. The visitor's `enter` sees the stack with the new entry on top and may stop the
// walk; its `leave` gets each finished entry with its span.
class EntryWalk {
 public:
  EntryWalk(const Document& document, Position cursor, bool whole_names, std::pmr::memory_resource* memory)
      : root_(document.root()), cursor_(cursor), line_(line_bytes(*root_.tree(), cursor.line)),
        whole_names_(whole_names), stack_(memory) {}

  template <class Visitor>
  void run(Visitor& visitor) {
    Children top = root_.children();
    if (top.empty() || line_.first > line_.last) return;
    Node header = top.front();
    if (header.kind() == NodeKind::schema || header.kind() == NodeKind::array_type) {
      run_tuples_after_header(header, top.rest(), visitor);
      return;
    }
    PieceKind piece = top.rest().empty() ? PieceKind::top : PieceKind::top_index;
    NearFilter near;
    std::uint32_t index = 0;
    for (Node value : top) {
      if (value.start_offset() > line_.last) break;
      if (reaches(value) && !visit_top(near, {value, {}, {}, index}, {}, piece, visitor)) return;
      ++index;
    }
    visit_held(near, {}, piece, visitor);
  }

  std::span<const Frame> stack() const { return stack_; }

 private:
  bool reaches(Node node) const { return node.start_offset() <= line_.last && subtree_end_offset(node) >= line_.first; }

  Place place_of(Node node) const {
    std::uint32_t start = node.start_offset();
    std::uint32_t end = subtree_end_offset(node);
    if (start < line_.first || end > line_.last) return Place::holds_or_spans;
    if (end - line_.first < cursor_.character) return Place::before;
    if (start - line_.first > cursor_.character) return Place::after;
    return Place::holds_or_spans;
  }

  // Walks the top-level entries that `near` lets through for `ref`; false when the visitor
  // stopped the walk.
  template <class Visitor>
  bool visit_top(NearFilter& near, const ChildRef& ref, Node schema, PieceKind piece, Visitor& visitor) {
    ChildRef visit[2];
    int count = near.offer(ref, place_of(ref.child), visit);
    for (int i = 0; i < count; ++i) {
      if (!walk_from(entry_frame(visit[i].child, schema, {}, visit[i].index, piece), visitor)) return false;
    }
    return true;
  }

  template <class Visitor>
  void visit_held(NearFilter& near, Node schema, PieceKind piece, Visitor& visitor) {
    ChildRef held = near.flush();
    if (held.child.valid()) walk_from(entry_frame(held.child, schema, {}, held.index, piece), visitor);
  }

  // The tuples after an object schema, or after an object-array header, numbered among the tuples.
  template <class Visitor>
  void run_tuples_after_header(Node header, Children rest, Visitor& visitor) {
    const bool object_array = header.kind() == NodeKind::array_type;
    Node schema = object_array ? element_type(header) : header;
    PieceKind piece = object_array || more_than_one_tuple(rest) ? PieceKind::top_index : PieceKind::top;
    NearFilter near;
    std::uint32_t number = 0;
    for (Node value : rest) {
      if (value.start_offset() > line_.last) break;
      if (value.kind() != NodeKind::tuple) continue;
      if (reaches(value) && !visit_top(near, {value, {}, {}, number}, schema, piece, visitor)) return;
      ++number;
    }
    visit_held(near, schema, piece, visitor);
  }

  static bool more_than_one_tuple(Children values) {
    int tuples = 0;
    for (Node value : values) {
      if (value.kind() == NodeKind::tuple && ++tuples == 2) return true;
    }
    return false;
  }

  // Walks one top-level entry and its descendants; false when the visitor stopped the walk.
  template <class Visitor>
  bool walk_from(Frame top, Visitor& visitor) {
    if (!enter(top, visitor)) return false;
    while (!stack_.empty()) {
      if (std::optional<Frame> child = next_child(stack_.back())) {
        if (!enter(*child, visitor)) return false;
        continue;
      }
      Node data = stack_.back().data;
      Position start = token_start(data.token());
      visitor.leave(stack_.back(), Span{start, token_end(data.last_descendant().token())});
      stack_.pop_back();
    }
    return true;
  }

  // The next child entry of `frame` to visit; nothing when no more are.
  std::optional<Frame> next_child(Frame& frame) const {
    if (frame.queued.child.valid()) return child_frame(frame, std::exchange(frame.queued, {}));
    const std::uint32_t end = frame.data.subtree_end();
    while (frame.pairing != Pairing::none && frame.next_child < end) {
      if (frame.pairing == Pairing::fields && frame.fields.empty()) break;
      Node child(root_.tree(), frame.next_child);
      if (child.start_offset() > line_.last) break;
      std::uint32_t index = frame.next_index++;
      frame.next_child = child.subtree_end();
      WrittenField field;
      if (frame.pairing == Pairing::fields) field = frame.fields.next();
      ChildRef ref{child, field.name, field.type, index};
      if (!reaches(child)) continue;
      ChildRef visit[2];
      int count = frame.near.offer(ref, place_of(child), visit);
      if (count == 0) continue;
      if (count == 2) frame.queued = visit[1];
      return child_frame(frame, visit[0]);
    }
    frame.next_child = end;
    ChildRef held = frame.near.flush();
    if (held.child.valid()) return child_frame(frame, held);
    return std::nullopt;
  }

  static Frame child_frame(const Frame& frame, const ChildRef& ref) {
    switch (frame.pairing) {
      case Pairing::elements: return entry_frame(ref.child, element_type(frame.schema), {}, ref.index, PieceKind::index);
      case Pairing::fields: return entry_frame(ref.child, ref.type, ref.name, ref.index, PieceKind::field);
      default: return entry_frame(ref.child, {}, {}, ref.index, PieceKind::index);
    }
  }

  template <class Visitor>
  bool enter(Frame frame, Visitor& visitor) {
    frame.pairing = pairing_of(frame.data, frame.schema);
    frame.next_child = frame.data.index() + 1;
    if (frame.pairing == Pairing::fields) frame.fields = WrittenFields(frame.schema, !whole_names_);
    stack_.push_back(frame);
    return !visitor.enter(stack());
  }

  Node root_;
  Position cursor_;
  LineBytes line_;
  bool whole_names_;  // a name read in pieces is one field
  std::pmr::vector<Frame> stack_;
};

std::uint64_t span_size(const Span& span) {
  std::uint64_t size = std::uint64_t{span.end.line - span.start.line} * 10000;
  if (span.start.line == span.end.line) return size + (span.end.character - span.start.character);
  return size + span.start.character + span.end.character;
}

struct Candidate {
  std::uint64_t ordinal = 0;  // the node's index: its place in pre-order
  std::uint64_t size = 0;
  std::uint64_t distance = 0;
  Span span;
  bool present = false;
};

// Whether an entry's value has entries of its own: a tuple or array whose children get paths.
// One without is a value as the user sees it, whatever its form: a scalar, or a container
// its schema gives no parts (an array under `@str`).
bool has_child_entries(const Frame& frame) {
  switch (frame.pairing) {
    case Pairing::values:
    case Pairing::elements: return frame.data.has_children();
    case Pairing::fields: return frame.data.has_children() && frame.schema.has_children();
    case Pairing::none: return false;
  }
  return false;
}

// Keeps the candidates. The entries arrive in post-order, so the rule that a later entry wins
// a tie in pre-order is applied through the ordinals.
class CandidateChooser {
 public:
  CandidateChooser(Position cursor, std::uint32_t cursor_offset, bool whole_names)
      : cursor_(cursor), cursor_offset_(cursor_offset), whole_names_(whole_names) {}

  bool enter(std::span<const Frame>) { return false; }

  void leave(const Frame& frame, const Span& span) {
    if (span.start.line > cursor_.line || span.end.line < cursor_.line) return;
    touches_line_ = touches_line_ || span.start.line == cursor_.line || span.end.line == cursor_.line;
    Candidate entry{frame.data.index(), span_size(span), 0, span, true};
    const Position& start = span.start;
    const Position& end = span.end;
    if (start <= cursor_ && cursor_ <= end) {
      // A value that holds the cursor, its edges included, is the one it is on: a neighbour
      // may be meant only on a bracket, a comma or a blank.
      if (!has_child_entries(frame)) keep_smaller(held_, entry);
      if (frame.pairing == Pairing::fields) note_value_beyond_fields(frame);
      keep_smaller(inside_, entry);
      return;
    }
    if (span.start.line == span.end.line) {
      entry.distance = cursor_ < start ? span.start.character - cursor_.character : cursor_.character - span.end.character;
    }
    if (!near_.present || entry.distance < near_.distance ||
        (entry.distance == near_.distance &&
         (entry.size < near_.size || (entry.size == near_.size && entry.ordinal > near_.ordinal)))) {
      near_ = entry;
    }
  }

  // The value that holds the cursor; else the chosen entry, or nothing when no entry starts
  // or ends on the cursor's line, or when the cursor is on a value beyond its header's fields.
  Candidate chosen() const {
    if (held_.present) return held_;
    if (beyond_fields_) return {};
    if (!touches_line_) return {};
    if (near_.present && (!inside_.present || near_.size < inside_.size)) return near_;
    return inside_;
  }

  // The number of fields of the header the cursor's value stands beyond, when it does.
  std::optional<std::uint32_t> beyond_fields() const { return held_.present ? std::nullopt : beyond_fields_; }

 private:
  static void keep_smaller(Candidate& kept, const Candidate& entry) {
    if (!kept.present || entry.size < kept.size || (entry.size == kept.size && entry.ordinal > kept.ordinal)) {
      kept = entry;
    }
  }

  // A tuple holding the cursor with more values than its schema has fields: the values past
  // them have no path, and the cursor on one of them is told so rather than sent to a field.
  void note_value_beyond_fields(const Frame& frame) {
    // A name read in pieces is one field, with whole names.
    std::uint32_t fields = whole_names_ ? written_field_count(frame.schema) : frame.schema.child_count();
    Children values = frame.data.children();
    for (std::uint32_t skipped = 0; skipped < fields && !values.empty(); ++skipped) values = values.rest();
    // Only the first value that ends at or behind the cursor's byte can hold it.
    for (Node value : values) {
      if (subtree_end_offset(value) < cursor_offset_) continue;
      Position start = token_start(value.token());
      if (start <= cursor_ && cursor_ <= token_end(value.last_descendant().token())) beyond_fields_ = fields;
      return;
    }
  }

  Position cursor_;
  std::uint32_t cursor_offset_;
  bool whole_names_;
  Candidate held_;
  Candidate inside_;
  Candidate near_;
  std::optional<std::uint32_t> beyond_fields_;
  bool touches_line_ = false;
};

// Stops the walk at one entry, leaving it and its ancestors on the stack.
class EntryFinder {
 public:
  explicit EntryFinder(std::uint64_t ordinal) : ordinal_(ordinal) {}
  bool enter(std::span<const Frame> stack) { return stack.back().data.index() == ordinal_; }
  void leave(const Frame&, const Span&) {}

 private:
  std::uint64_t ordinal_;
};

// The path of the entry on top of `stack`, whose frames are the entry and its ancestors.
std::string_view build_path(std::span<const Frame> stack, std::pmr::memory_resource* memory) {
  char buffer[22];
  auto piece_of = [&](std::size_t depth) -> std::string_view {
    const Frame& frame = stack[depth];
    switch (frame.piece) {
      case PieceKind::top: return "";
      case PieceKind::top_index:
      case PieceKind::index: return index_piece(frame.index, buffer);
      case PieceKind::field: return frame.name;
    }
    return "";
  };
  std::size_t size = 0;
  for (std::size_t depth = 0; depth < stack.size(); ++depth) {
    size += piece_of(depth).size() + (depth == 0 || stack[depth].piece == PieceKind::field ? 1 : 0);
  }
  auto* bytes = static_cast<char*>(memory->allocate(size, 1));
  std::size_t at = 0;
  for (std::size_t depth = 0; depth < stack.size(); ++depth) {
    if (depth == 0) bytes[at++] = '$';
    if (stack[depth].piece == PieceKind::field) bytes[at++] = '.';
    auto piece = piece_of(depth);
    if (!piece.empty()) std::memcpy(bytes + at, piece.data(), piece.size());
    at += piece.size();
  }
  return {bytes, size};
}

}  // namespace

std::optional<Node> node_at(const Document& document, std::uint32_t line, std::uint32_t character) {
  // The nodes' tokens follow the text in array order and never overlap (a node shares its
  // token at most with nodes of the same token), so only the last node starting by the
  // position can be the last whose token holds it: an earlier token that holds the position
  // ends where the later one starts, and then the later one holds it too.
  const Tree& tree = *document.root().tree();
  std::uint32_t limit = tree.offset_of(line, character);
  auto after = std::upper_bound(tree.nodes.begin(), tree.nodes.end(), limit,
                                [](std::uint32_t offset, const NodeRecord& node) { return offset < node.offset; });
  if (after == tree.nodes.begin()) return std::nullopt;
  Node node(&tree, static_cast<std::uint32_t>(after - tree.nodes.begin() - 1));
  if (!token_holds(node.token(), {line, character})) return std::nullopt;
  return node;
}

std::string_view value_type_label(Node node) {
  switch (node.kind()) {
    case NodeKind::tuple: return "tuple";
    case NodeKind::array: return "array";
    case NodeKind::scalar: break;
    default: return "value";
  }
  switch (node.token_kind()) {
    case TokenKind::identifier:
    case TokenKind::string:
    case TokenKind::unquoted: return "str";
    case TokenKind::number:
      return node.text().find_first_of(".eE") != std::string_view::npos ? "float" : "int";
    case TokenKind::boolean: return "bool";
    default: return "value";
  }
}

Result<std::string_view> schema_type_label(Node node, std::pmr::memory_resource* memory) {
  // Array types nest as deep as the text does: count the levels, then write them at once.
  std::size_t levels = 0;
  Node element = node;
  while (element.kind() == NodeKind::array_type && element.has_children()) {
    ++levels;
    element = element.first_child();
  }
  std::string_view inner = element.kind() == NodeKind::schema ? std::string_view("object")
                           : names_scalar_type(element)       ? element.text()
                                                              : value_type_label(element);
  if (levels == 0) return inner;
  static constexpr std::string_view kOpen = "array<";
  KELV_TRY {
    std::size_t size = levels * (kOpen.size() + 1) + inner.size();
    auto* bytes = static_cast<char*>(memory->allocate(size, 1));
    char* at = bytes;
    for (std::size_t i = 0; i < levels; ++i, at += kOpen.size()) std::memcpy(at, kOpen.data(), kOpen.size());
    if (!inner.empty()) std::memcpy(at, inner.data(), inner.size());
    std::memset(at + inner.size(), '>', levels);
    return std::string_view(bytes, size);
  } KELV_CATCH(const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

Result<CursorInfo> cursor_info(const Document& document, std::uint32_t line, std::uint32_t character,
                               std::pmr::memory_resource* memory, bool whole_names) {
  KELV_TRY {
    CandidateChooser chooser({line, character}, document.root().tree()->offset_of(line, character), whole_names);
    EntryWalk(document, {line, character}, whole_names, memory).run(chooser);
    Candidate chosen = chooser.chosen();
    if (auto fields = chooser.beyond_fields()) {
      CursorInfo beyond;
      beyond.beyond_fields = true;
      beyond.header_fields = *fields;
      return beyond;
    }
    if (!chosen.present) return CursorInfo{};
    // Walk again to the chosen entry, whose ancestors then give its path.
    EntryWalk walk(document, {line, character}, whole_names, memory);
    EntryFinder finder(chosen.ordinal);
    walk.run(finder);
    const Frame& entry = walk.stack().back();
    std::string_view type = value_type_label(entry.data);
    if (entry.schema.valid()) {
      auto label = schema_type_label(entry.schema, memory);
      if (!label) return label.error();
      type = *label;
    }
    return CursorInfo{build_path(walk.stack(), memory), type, chosen.span, true};
  } KELV_CATCH(const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace kelv::lsp
