// Position lookups over a parsed document. The parser builds nodes in reading order, so in
// a pre-order walk the node tokens follow the text and never overlap; both lookups use that
// to look only at the nodes near the position, and build text only for what they return.
#include "lsp/cursor.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

namespace kelv::lsp {
namespace {

struct Point {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  friend auto operator<=>(const Point&, const Point&) = default;
};

Point token_start(const Token& token) { return {token.line, token.column}; }
Point token_end(const Token& token) {
  // Most tokens hold no line feed; one search tells.
  if (token.text.find('\n') == std::string_view::npos) {
    return {token.line, token.column + token.length()};
  }
  return {token.end_line(), token.end_column()};
}

bool token_holds(const Token& token, Point point) {
  return token_start(token) <= point && point <= token_end(token);
}

// The number of leading children whose token starts at or before `point`.
std::size_t children_starting_by(std::span<const Node> children, Point point) {
  auto after = std::upper_bound(children.begin(), children.end(), point,
                                [](Point p, const Node& child) { return p < token_start(child.token); });
  return static_cast<std::size_t>(after - children.begin());
}

// The end of the last token of a subtree: the furthest end, as tokens follow the text.
Point subtree_end(const Node* node) {
  while (node->child_count > 0) node = &node->children().back();
  return token_end(node->token);
}

Span make_span(Point start, Point end) { return {start.line, start.column, end.line, end.column}; }

// Copies the concatenation of `parts` into `memory`; may throw std::bad_alloc.
std::string_view concat(std::initializer_list<std::string_view> parts, std::pmr::memory_resource* memory) {
  std::size_t size = 0;
  for (auto part : parts) size += part.size();
  if (size == 0) return {};
  auto* bytes = static_cast<char*>(memory->allocate(size, 1));
  std::size_t at = 0;
  for (auto part : parts) {
    if (part.empty()) continue;
    std::memcpy(bytes + at, part.data(), part.size());
    at += part.size();
  }
  return {bytes, size};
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

bool is_data_container(const Node& node) { return node.kind == NodeKind::tuple || node.kind == NodeKind::array; }

// The element type of an array type: a schema, a scalar type or another array type. One
// without an element stands for itself.
const Node* element_type(const Node& array_type) {
  return array_type.child_count > 0 ? &array_type.children()[0] : &array_type;
}

// The type node of a schema field, or nullptr for a field without one.
const Node* field_type(const Node& field) { return field.child_count > 0 ? &field.children()[0] : nullptr; }

// How the children of a value get entries of their own: as elements labelled by their form
// (`values`), as elements of a typed array (`elements`), paired with schema fields
// (`fields`), or not at all.
enum class Pairing : std::uint8_t { values, elements, fields, none };

// `schema` is the schema-side node describing `data`, or nullptr when its form labels it.
Pairing pairing_of(const Node& data, const Node* schema) {
  if (schema == nullptr) return is_data_container(data) ? Pairing::values : Pairing::none;
  if (schema->kind == NodeKind::array_type && data.kind == NodeKind::array) return Pairing::elements;
  if (schema->kind == NodeKind::schema && data.kind == NodeKind::tuple) return Pairing::fields;
  return Pairing::none;
}

std::uint32_t entry_child_count(const Node& data, const Node* schema, Pairing pairing) {
  switch (pairing) {
    case Pairing::values:
    case Pairing::elements: return data.child_count;
    case Pairing::fields: return std::min(data.child_count, schema->child_count);
    case Pairing::none: return 0;
  }
  return 0;
}

const Node* child_schema(const Node* schema, Pairing pairing, std::uint32_t index) {
  switch (pairing) {
    case Pairing::elements: return element_type(*schema);
    case Pairing::fields: return field_type(schema->children()[index]);
    case Pairing::values:
    case Pairing::none: return nullptr;
  }
  return nullptr;
}

// ---- The literal list of entries ----------------------------------------------------

struct PendingEntry {
  const Node* schema;
  const Node* data;
  std::string_view path;
};

// Appends the entries of one top-level value and everything it holds, in pre-order.
void append_entries(PendingEntry top, std::pmr::vector<ValueEntry>& entries, std::pmr::memory_resource* memory) {
  std::pmr::vector<PendingEntry> pending(memory);
  pending.push_back(top);
  char buffer[22];
  while (!pending.empty()) {
    PendingEntry entry = pending.back();
    pending.pop_back();
    std::string_view type = value_type_label(*entry.data);
    if (entry.schema != nullptr) {
      auto label = schema_type_label(*entry.schema, memory);
      if (!label) throw std::bad_alloc();
      type = *label;
    }
    entries.push_back({entry.path, type, extent(*entry.data)});
    Pairing pairing = pairing_of(*entry.data, entry.schema);
    std::uint32_t count = entry_child_count(*entry.data, entry.schema, pairing);
    for (std::uint32_t i = count; i-- > 0;) {
      std::string_view piece = pairing == Pairing::fields
                                   ? concat({".", entry.schema->children()[i].token.text}, memory)
                                   : index_piece(i, buffer);
      pending.push_back({child_schema(entry.schema, pairing, i), &entry.data->children()[i],
                         concat({entry.path, piece}, memory)});
    }
  }
}

// ---- The fast lookup ------------------------------------------------------------------

// How an entry's path continues its parent's: "$", "$[k]", "[i]" or "." and a field name.
enum class PieceKind : std::uint8_t { top, top_index, index, field };

// Children in [first, last) whose subtrees may reach `line`. A child that starts after the
// line cannot; neither can one whose next sibling starts before the line, as its subtree
// ends where that sibling begins.
struct ChildRange {
  std::uint32_t first;
  std::uint32_t last;
};

ChildRange children_reaching(std::span<const Node> children, std::uint32_t candidates, std::uint32_t line) {
  if (candidates == 0) return {0, 0};
  // Short values mostly lie on one line: then no search is needed.
  std::uint32_t first = 0;
  if (children.front().token.line < line) {
    auto starts_before = [](const Node& child, std::uint32_t l) { return child.token.line < l; };
    auto at_line = std::lower_bound(children.begin(), children.end(), line, starts_before) - children.begin();
    first = static_cast<std::uint32_t>(at_line - 1);
  }
  auto limited = children.first(candidates);
  std::uint32_t last = candidates;
  if (limited.back().token.line > line) {
    auto starts_by = [](std::uint32_t l, const Node& child) { return l < child.token.line; };
    last = static_cast<std::uint32_t>(std::upper_bound(limited.begin(), limited.end(), line, starts_by) -
                                      limited.begin());
  }
  return {first, std::max(first, last)};
}

constexpr Point kNoBound{UINT32_MAX, UINT32_MAX};

// Where the subtree of child `i` ends at the latest: where its next sibling starts.
Point child_bound(std::span<const Node> children, std::uint32_t i, Point parent_bound) {
  return i + 1 < children.size() ? token_start(children[i + 1].token) : parent_bound;
}

// The children a walk visits: those of [first, last) outside the two skipped windows.
struct ChildVisits {
  std::uint32_t first, last;
  std::uint32_t skip_before_from = 0, skip_before_to = 0, skip_after_from = 0, skip_after_to = 0;

  std::uint32_t next_from(std::uint32_t i) const {
    if (skip_before_from <= i && i < skip_before_to) i = skip_before_to;
    if (skip_after_from <= i && i < skip_after_to) i = skip_after_to;
    return i;
  }
};

// The first index of `range` where `holds` turns false; it must hold on a prefix only.
template <class Predicate>
std::uint32_t partition_index(ChildRange range, Predicate holds) {
  std::uint32_t low = range.first, high = range.last;
  while (low < high) {
    std::uint32_t middle = low + (high - low) / 2;
    if (holds(middle)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

// Of the children reaching the cursor's line, the walk skips by column those whose subtree
// lies wholly on that line (a value spanning lines is at distance 0, so it always counts).
// A subtree that ends before the cursor holds nothing that beats the last sibling entry
// ending before it: that one is nearer, or as near with size 0 and later, and neither holds
// the cursor. A subtree that starts after the first sibling entry starting behind the cursor
// lies strictly farther than that entry and cannot hold the cursor.
ChildVisits plan_visits(std::span<const Node> children, ChildRange range, Point cursor, Point bound,
                        bool tuples_only) {
  ChildVisits visits{range.first, range.last};
  if (range.first == range.last) return visits;
  auto is_entry = [&](std::uint32_t i) { return !tuples_only || children[i].kind == NodeKind::tuple; };
  // One past the last entry ending before the cursor; the children before that entry are skipped.
  std::uint32_t before = partition_index(
      range, [&](std::uint32_t i) { return child_bound(children, i, bound) < cursor; });
  while (before > range.first && !is_entry(before - 1)) --before;
  if (before > range.first + 1) {
    const bool first_spans_lines = children[range.first].token.line != cursor.line;
    visits.skip_before_from = range.first + (first_spans_lines ? 1 : 0);
    visits.skip_before_to = before - 1;
  }
  // The first entry starting behind the cursor; the later children starting farther are skipped.
  std::uint32_t behind =
      partition_index(range, [&](std::uint32_t i) { return token_start(children[i].token) <= cursor; });
  while (behind < range.last && !is_entry(behind)) ++behind;
  if (behind < range.last) {
    auto same_start = children_starting_by(children, token_start(children[behind].token));
    std::uint32_t last = range.last - 1;
    const bool last_on_line = child_bound(children, last, bound).line == cursor.line;
    visits.skip_after_from = std::min(static_cast<std::uint32_t>(same_start), range.last);
    visits.skip_after_to = std::max(visits.skip_after_from, last_on_line ? range.last : last);
  }
  return visits;
}

struct Frame {
  const Node* data;
  const Node* schema;
  std::uint64_t ordinal;     // position in the pre-order of the visited entries
  Point last_child_end;      // valid once the last child has been visited as an entry
  Point bound;               // no token of the subtree ends after it
  std::uint32_t index;       // among the parent's children, or among the top-level values
  std::uint32_t next_child;  // the next child to visit
  ChildVisits visits;
  PieceKind piece;
  Pairing pairing;
  bool last_child_seen;
};

// Walks the entries whose subtree may reach the cursor's line and hold the winner, in
// pre-order, computing each one's extent on the way out. The visitor's `enter` sees the
// stack with the new entry on top and may stop the walk; its `leave` gets each finished
// entry with its span.
class EntryWalk {
 public:
  EntryWalk(const Document& document, Point cursor, std::pmr::memory_resource* memory)
      : root_(document.root()), cursor_(cursor), stack_(memory) {}

  template <class Visitor>
  void run(Visitor& visitor) {
    auto top = root_.children();
    if (top.empty()) return;
    const Node& header = top[0];
    if (header.kind == NodeKind::schema || header.kind == NodeKind::array_type) {
      run_tuples_after_header(header, visitor);
    } else {
      auto visits = top_visits(top, false);
      PieceKind piece = top.size() < 2 ? PieceKind::top : PieceKind::top_index;
      for (std::uint32_t i = visits.next_from(visits.first); i < visits.last; i = visits.next_from(i + 1)) {
        if (!walk_from(top_frame(top, i, nullptr, i, piece), visitor)) return;
      }
    }
  }

  std::span<const Frame> stack() const { return stack_; }

 private:
  // The tuples after an object schema, or after an object-array header, numbered among the tuples.
  template <class Visitor>
  void run_tuples_after_header(const Node& header, Visitor& visitor) {
    auto rest = root_.children().subspan(1);
    const bool object_array = header.kind == NodeKind::array_type;
    const Node* schema = object_array ? element_type(header) : &header;
    auto is_tuple = [](const Node& node) { return node.kind == NodeKind::tuple; };
    auto visits = top_visits(rest, true);
    PieceKind piece = PieceKind::top_index;
    if (!object_array && std::count_if(rest.begin(), rest.end(), is_tuple) < 2) piece = PieceKind::top;
    std::uint32_t counted = 0;  // the tuples before `counted` are numbered
    std::uint32_t number = 0;
    for (std::uint32_t i = visits.next_from(visits.first); i < visits.last; i = visits.next_from(i + 1)) {
      number += static_cast<std::uint32_t>(std::count_if(rest.begin() + counted, rest.begin() + i, is_tuple));
      counted = i;
      if (!is_tuple(rest[i])) continue;
      if (!walk_from(top_frame(rest, i, schema, number, piece), visitor)) return;
    }
  }

  ChildVisits top_visits(std::span<const Node> top, bool tuples_only) const {
    auto range = children_reaching(top, static_cast<std::uint32_t>(top.size()), cursor_.line);
    return plan_visits(top, range, cursor_, kNoBound, tuples_only);
  }

  static Frame top_frame(std::span<const Node> top, std::uint32_t i, const Node* schema, std::uint32_t index,
                         PieceKind piece) {
    return {&top[i], schema, 0, {}, child_bound(top, i, kNoBound), index, 0, {}, piece, Pairing::none, false};
  }

  // Walks one top-level entry and its descendants; false when the visitor stopped the walk.
  template <class Visitor>
  bool walk_from(Frame top, Visitor& visitor) {
    if (!enter(top, visitor)) return false;
    while (!stack_.empty()) {
      Frame& frame = stack_.back();
      if (frame.next_child < frame.visits.last) {
        std::uint32_t i = frame.next_child;
        frame.next_child = frame.visits.next_from(i + 1);
        PieceKind piece = frame.pairing == Pairing::fields ? PieceKind::field : PieceKind::index;
        auto children = frame.data->children();
        Frame child{&children[i], child_schema(frame.schema, frame.pairing, i), 0, {},
                    child_bound(children, i, frame.bound), i, 0, {}, piece, Pairing::none, false};
        if (!enter(child, visitor)) return false;
        continue;
      }
      Point end = frame.data->child_count == 0 ? token_end(frame.data->token)
                  : frame.last_child_seen     ? frame.last_child_end
                                              : subtree_end(&frame.data->children().back());
      visitor.leave(frame, make_span(token_start(frame.data->token), end));
      std::uint32_t index = frame.index;
      stack_.pop_back();
      if (!stack_.empty() && index + 1 == stack_.back().data->child_count) {
        stack_.back().last_child_end = end;
        stack_.back().last_child_seen = true;
      }
    }
    return true;
  }

  template <class Visitor>
  bool enter(Frame frame, Visitor& visitor) {
    frame.ordinal = next_ordinal_++;
    frame.pairing = pairing_of(*frame.data, frame.schema);
    auto children = frame.data->children();
    auto range = children_reaching(children, entry_child_count(*frame.data, frame.schema, frame.pairing), cursor_.line);
    frame.visits = plan_visits(children, range, cursor_, frame.bound, false);
    frame.next_child = frame.visits.next_from(frame.visits.first);
    stack_.push_back(frame);
    return !visitor.enter(stack());
  }

  const Node& root_;
  Point cursor_;
  std::uint64_t next_ordinal_ = 0;
  std::pmr::vector<Frame> stack_;
};

std::uint64_t span_size(const Span& span) {
  std::uint64_t size = std::uint64_t{span.end_line - span.start_line} * 10000;
  if (span.start_line == span.end_line) return size + (span.end_character - span.start_character);
  return size + span.start_character + span.end_character;
}

struct Candidate {
  std::uint64_t ordinal = 0;
  std::uint64_t size = 0;
  std::uint64_t distance = 0;
  Span span;
  bool present = false;
};

// Keeps the inside and near candidates. The entries arrive in post-order, so the rule that a
// later entry wins a tie in pre-order is applied through the ordinals.
class CandidateChooser {
 public:
  explicit CandidateChooser(Point cursor) : cursor_(cursor) {}

  bool enter(std::span<const Frame>) { return false; }

  void leave(const Frame& frame, const Span& span) {
    if (span.start_line > cursor_.line || span.end_line < cursor_.line) return;
    touches_line_ = touches_line_ || span.start_line == cursor_.line || span.end_line == cursor_.line;
    Candidate entry{frame.ordinal, span_size(span), 0, span, true};
    Point start{span.start_line, span.start_character};
    Point end{span.end_line, span.end_character};
    if (start <= cursor_ && cursor_ <= end) {
      if (!inside_.present || entry.size < inside_.size ||
          (entry.size == inside_.size && entry.ordinal > inside_.ordinal)) {
        inside_ = entry;
      }
      return;
    }
    if (span.start_line == span.end_line) {
      entry.distance = cursor_ < start ? span.start_character - cursor_.column : cursor_.column - span.end_character;
    }
    if (!near_.present || entry.distance < near_.distance ||
        (entry.distance == near_.distance &&
         (entry.size < near_.size || (entry.size == near_.size && entry.ordinal > near_.ordinal)))) {
      near_ = entry;
    }
  }

  // The chosen entry, or nothing when no entry starts or ends on the cursor's line.
  Candidate chosen() const {
    if (!touches_line_) return {};
    if (near_.present && (!inside_.present || near_.size < inside_.size)) return near_;
    return inside_;
  }

 private:
  Point cursor_;
  Candidate inside_;
  Candidate near_;
  bool touches_line_ = false;
};

// Stops the walk at one entry, leaving it and its ancestors on the stack.
class EntryFinder {
 public:
  explicit EntryFinder(std::uint64_t ordinal) : ordinal_(ordinal) {}
  bool enter(std::span<const Frame> stack) { return stack.back().ordinal == ordinal_; }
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
      case PieceKind::field: return stack[depth - 1].schema->children()[frame.index].token.text;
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
  // Tokens follow the text in pre-order, so the last match lies below the last child that
  // starts by the position: an earlier sibling's token can touch the position only by
  // ending where that child starts, and then the child matches too and comes later.
  const Point point{line, character};
  const Node* node = &document.root();
  const Node* match = token_holds(node->token, point) ? node : nullptr;
  for (;;) {
    auto children = node->children();
    std::size_t count = children_starting_by(children, point);
    if (count == 0) break;
    node = &children[count - 1];
    if (token_holds(node->token, point)) match = node;
  }
  if (match == nullptr) return std::nullopt;
  return *match;
}

std::string_view value_type_label(const Node& node) {
  switch (node.kind) {
    case NodeKind::tuple: return "tuple";
    case NodeKind::array: return "array";
    case NodeKind::scalar: break;
    default: return "value";
  }
  switch (node.token.kind) {
    case TokenKind::identifier:
    case TokenKind::string:
    case TokenKind::unquoted: return "str";
    case TokenKind::number:
      return node.token.text.find_first_of(".eE") != std::string_view::npos ? "float" : "int";
    case TokenKind::boolean: return "bool";
    default: return "value";
  }
}

Result<std::string_view> schema_type_label(const Node& node, std::pmr::memory_resource* memory) {
  // Array types nest as deep as the text does: count the levels, then write them at once.
  std::size_t levels = 0;
  const Node* element = &node;
  while (element->kind == NodeKind::array_type && element->child_count > 0) {
    ++levels;
    element = &element->children()[0];
  }
  std::string_view inner = element->kind == NodeKind::schema        ? std::string_view("object")
                           : element->kind == NodeKind::scalar_type ? element->token.text
                                                                    : value_type_label(*element);
  if (levels == 0) return inner;
  static constexpr std::string_view kOpen = "array<";
  try {
    std::size_t size = levels * (kOpen.size() + 1) + inner.size();
    auto* bytes = static_cast<char*>(memory->allocate(size, 1));
    char* at = bytes;
    for (std::size_t i = 0; i < levels; ++i, at += kOpen.size()) std::memcpy(at, kOpen.data(), kOpen.size());
    if (!inner.empty()) std::memcpy(at, inner.data(), inner.size());
    std::memset(at + inner.size(), '>', levels);
    return std::string_view(bytes, size);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

Span extent(const Node& node) {
  Point start = token_start(node.token);
  Point end = token_end(node.token);
  // An explicit stack of child lists still to look at: subtrees may nest a million deep.
  std::vector<std::span<const Node>> pending;
  if (node.child_count > 0) pending.push_back(node.children());
  while (!pending.empty()) {
    auto& siblings = pending.back();
    if (siblings.empty()) {
      pending.pop_back();
      continue;
    }
    const Node& next = siblings.front();
    siblings = siblings.subspan(1);
    start = std::min(start, token_start(next.token));
    end = std::max(end, token_end(next.token));
    if (next.child_count > 0) pending.push_back(next.children());
  }
  return make_span(start, end);
}

Result<std::pmr::vector<ValueEntry>> value_entries(const Document& document, std::pmr::memory_resource* memory) {
  try {
    std::pmr::vector<ValueEntry> entries(memory);
    auto top = document.root().children();
    if (top.empty()) return entries;
    const Node& first = top[0];
    char buffer[22];
    if (first.kind == NodeKind::schema || first.kind == NodeKind::array_type) {
      auto rest = top.subspan(1);
      const bool object_array = first.kind == NodeKind::array_type;
      const Node* schema = object_array ? element_type(first) : &first;
      auto tuples = std::count_if(rest.begin(), rest.end(), [](const Node& n) { return n.kind == NodeKind::tuple; });
      std::uint64_t number = 0;
      for (const Node& value : rest) {
        if (value.kind != NodeKind::tuple) continue;
        std::string_view path = !object_array && tuples < 2 ? "$" : concat({"$", index_piece(number, buffer)}, memory);
        append_entries({schema, &value, path}, entries, memory);
        ++number;
      }
    } else {
      for (std::size_t j = 0; j < top.size(); ++j) {
        std::string_view path = top.size() < 2 ? "$" : concat({"$", index_piece(j, buffer)}, memory);
        append_entries({nullptr, &top[j], path}, entries, memory);
      }
    }
    return entries;
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

Result<CursorInfo> cursor_info(const Document& document, std::uint32_t line, std::uint32_t character,
                               std::pmr::memory_resource* memory) {
  try {
    CandidateChooser chooser({line, character});
    EntryWalk(document, {line, character}, memory).run(chooser);
    Candidate chosen = chooser.chosen();
    if (!chosen.present) return CursorInfo{};
    // Walk again to the chosen entry, whose ancestors then give its path.
    EntryWalk walk(document, {line, character}, memory);
    EntryFinder finder(chosen.ordinal);
    walk.run(finder);
    const Frame& entry = walk.stack().back();
    std::string_view type = value_type_label(*entry.data);
    if (entry.schema != nullptr) {
      auto label = schema_type_label(*entry.schema, memory);
      if (!label) return label.error();
      type = *label;
    }
    return CursorInfo{build_path(walk.stack(), memory), type, chosen.span, true};
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace kelv::lsp
