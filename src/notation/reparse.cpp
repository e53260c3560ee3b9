// Reading one tuple again after an edit, and splicing it into the flat tree. Before the
// tuple nothing changed; from the token after it on, the text reads as before once the
// tuple ends at the old place (moved by the edit) with the lexer in the same mode, since
// the entries' rule carries nothing from one entry to the next. So the tuple's nodes and
// failures are swapped and every later offset, index and line moves by the edit.
#include "notation/reparse.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "base/out_of_memory.h"
#include "notation/parse_engine.h"
#include "notation/tree_builder.h"

namespace kelv {
namespace {

// The top-level tuple an edit falls in, and the entry after it.
struct EditedEntry {
  std::uint32_t index = 0;        // of the tuple's node
  std::uint32_t end = 0;          // its subtree's end: the next entry's node, if any
  std::uint32_t next_offset = 0;  // where the next entry starts, or the text's end
  bool has_next = false;
  bool after_header = false;
};

bool has_header(Node root) {
  if (!root.has_children()) return false;
  NodeKind first = root.first_child().kind();
  return first == NodeKind::schema || first == NodeKind::array_type;
}

// The mode the lexer was in after reading the token that starts the entry after `entry`:
// that token's own, or the one the entry left, which its last "{" or "(" set (every such
// token the parser reads becomes a node of that token's kind).
bool schema_mode_after(const Tree& tree, const EditedEntry& entry) {
  if (entry.has_next) {
    TokenKind next = tree.nodes[entry.end].token_kind;
    if (next == TokenKind::lbrace) return true;
    if (next == TokenKind::lparen) return false;
  }
  for (std::uint32_t at = entry.end; at-- > entry.index;) {
    TokenKind kind = tree.nodes[at].token_kind;
    if (kind == TokenKind::lbrace) return true;
    if (kind == TokenKind::lparen) return false;
  }
  return false;
}

bool find_edited_entry(const Tree& tree, const TextEdit& edit, EditedEntry& found) {
  Node root(&tree, 0);
  if (edit.start == 0 || tree.nodes.empty()) return false;
  Node entry = root.last_child_starting_by(edit.start - 1).node;
  if (!entry.valid() || entry.kind() != NodeKind::tuple || entry.token_kind() != TokenKind::lparen) return false;
  found.index = entry.index();
  found.end = entry.subtree_end();
  found.has_next = found.end < root.subtree_end();
  found.next_offset = found.has_next ? tree.nodes[found.end].offset : static_cast<std::uint32_t>(tree.text.size());
  found.after_header = has_header(root);
  return edit.start + edit.removed <= found.next_offset;
}

// A line and column, ordered line first, as failures are placed.
struct Place {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  friend auto operator<=>(const Place&, const Place&) = default;
};

Place place_of(const Tree& tree, std::uint32_t offset) {
  std::uint32_t line = tree.line_of(offset);
  return {line, offset - tree.line_starts[line]};
}

// Line starts after the edit: those of the removed bytes give way to those of the inserted
// ones, and the later ones move.
void splice_line_starts(Tree& tree, std::string_view text, const TextEdit& edit) {
  auto& starts = tree.line_starts;
  auto first = std::upper_bound(starts.begin(), starts.end(), edit.start) - starts.begin();
  auto last = std::upper_bound(starts.begin(), starts.end(), edit.start + edit.removed) - starts.begin();
  std::pmr::vector<std::uint32_t> added(starts.get_allocator());
  std::string_view inserted = text.substr(edit.start, edit.inserted);
  for (std::size_t at = inserted.find('\n'); at != std::string_view::npos; at = inserted.find('\n', at + 1)) {
    added.push_back(static_cast<std::uint32_t>(edit.start + at + 1));
  }
  const std::int64_t delta = std::int64_t{edit.inserted} - edit.removed;
  for (auto at = static_cast<std::size_t>(last); at < starts.size(); ++at) {
    starts[at] = static_cast<std::uint32_t>(starts[at] + delta);
  }
  starts.erase(starts.begin() + first, starts.begin() + last);
  starts.insert(starts.begin() + first, added.begin(), added.end());
}

// A place in the old text at or after the edit's end, in the new text.
struct PlaceShift {
  Place old_end;  // of the edit, in the old text
  Place new_end;  // in the new text

  void move(std::uint32_t& line, std::uint32_t& column) const {
    if (line == old_end.line) column = column - old_end.column + new_end.column;
    line = line - old_end.line + new_end.line;
  }
};

// The entry read again, in a tree of its own: its nodes count from 0 and their offsets are
// those of the new text.
struct ReadEntry {
  Tree tree;
  std::pmr::vector<ParseFailure> failures;
  bool fits = false;  // ends where the old entry ended, with the lexer in the same mode
};

void read_entry(Tree& tree, std::pmr::memory_resource* arena, const EditedEntry& entry, const TextEdit& edit,
                bool mode_after, ReadEntry& read) {
  // The builder places failures by the text's line starts: lend it the edited ones.
  read.tree.text = tree.text;
  read.tree.line_starts.swap(tree.line_starts);
  struct GiveBack {
    Tree& from;
    Tree& to;
    ~GiveBack() { from.line_starts.swap(to.line_starts); }
  } give_back{read.tree, tree};
  std::pmr::memory_resource* memory = tree.nodes.get_allocator().resource();
  TreeBuilder builder(read.tree, arena, memory, nullptr);
  builder.build_entry();
  ParseEngine<TreeBuilder> engine(tree.text, builder, memory);
  const std::uint32_t next = entry.next_offset + edit.inserted - edit.removed;
  auto end = engine.run_entry(tree.nodes[entry.index].offset, entry.after_header, next);
  builder.finish();
  read.failures = builder.take_failures();
  read.fits = !end.gave_up && end.next == next && (!entry.has_next || end.in_schema == mode_after);
}

// The nodes of the entry give way to the read ones; later nodes move by the edit.
void splice_nodes(Tree& tree, const EditedEntry& entry, const Tree& read, std::int64_t delta) {
  auto& nodes = tree.nodes;
  const auto old_count = entry.end - entry.index;
  const auto new_count = static_cast<std::uint32_t>(read.nodes.size());
  const std::int64_t count_delta = std::int64_t{new_count} - old_count;
  if (new_count > old_count) {
    nodes.insert(nodes.begin() + entry.end, new_count - old_count, NodeRecord{});
  } else {
    nodes.erase(nodes.begin() + entry.index + new_count, nodes.begin() + entry.end);
  }
  for (std::uint32_t at = 0; at < new_count; ++at) {
    NodeRecord record = read.nodes[at];
    record.subtree_end += entry.index;
    nodes[entry.index + at] = record;
  }
  if (delta != 0 || count_delta != 0) {
    for (auto at = static_cast<std::size_t>(entry.index) + new_count; at < nodes.size(); ++at) {
      nodes[at].offset = static_cast<std::uint32_t>(nodes[at].offset + delta);
      nodes[at].subtree_end = static_cast<std::uint32_t>(nodes[at].subtree_end + count_delta);
    }
  }
  nodes[0].subtree_end = static_cast<std::uint32_t>(nodes[0].subtree_end + count_delta);
}

// Lengths of long tokens, and the marks of wide nodes: the entry's give way to the read
// ones, and the later ones move by the change in the number of nodes.
void splice_side_tables(Tree& tree, const EditedEntry& entry, const Tree& read) {
  const std::int64_t count_delta = std::int64_t{static_cast<std::uint32_t>(read.nodes.size())} - (entry.end - entry.index);
  auto moved = [&](std::uint32_t index) {
    return index >= entry.end ? static_cast<std::uint32_t>(index + count_delta) : index;
  };
  auto memory = tree.nodes.get_allocator();

  decltype(tree.long_lengths) lengths(memory);
  for (auto [index, length] : tree.long_lengths) {
    if (index < entry.index) lengths.emplace_back(index, length);
  }
  for (auto [index, length] : read.long_lengths) lengths.emplace_back(index + entry.index, length);
  for (auto [index, length] : tree.long_lengths) {
    if (index >= entry.end) lengths.emplace_back(moved(index), length);
  }

  decltype(tree.wide_nodes) wide(memory);
  decltype(tree.sibling_marks) marks(memory);
  auto keep = [&](const WideNode& node, std::span<const std::uint32_t> from, auto index_of) {
    wide.push_back(WideNode{index_of(node.node), static_cast<std::uint32_t>(marks.size()), node.mark_count});
    for (std::uint32_t at = 0; at < node.mark_count; ++at) marks.push_back(index_of(from[node.first_mark + at]));
  };
  auto old_index = [&](std::uint32_t index) { return moved(index); };
  auto read_index = [&](std::uint32_t index) { return index + entry.index; };
  for (const WideNode& node : tree.wide_nodes) {
    if (node.node < entry.index) keep(node, tree.sibling_marks, old_index);
  }
  for (const WideNode& node : read.wide_nodes) keep(node, read.sibling_marks, read_index);
  for (const WideNode& node : tree.wide_nodes) {
    if (node.node >= entry.end) keep(node, tree.sibling_marks, old_index);
  }
  for (std::uint32_t& header : tree.header_entries) header = moved(header);
  tree.long_lengths.swap(lengths);
  tree.wide_nodes.swap(wide);
  tree.sibling_marks.swap(marks);
}

// The failures of the old entry give way to those of the read one; later ones move.
void splice_failures(std::pmr::vector<ParseFailure>& failures, Place entry_start, Place next_start,
                     bool has_next, std::span<const ParseFailure> read, const PlaceShift& shift) {
  auto starts_before = [](const ParseFailure& failure, Place place) {
    return Place{failure.line, failure.column} < place;
  };
  // Failures at the tuple's "(" come from the rules that close before it, such as a
  // header's: the tuple's own lie past its first token.
  auto first = std::upper_bound(failures.begin(), failures.end(), entry_start,
                                [](Place place, const ParseFailure& failure) {
                                  return place < Place{failure.line, failure.column};
                                });
  auto last = has_next ? std::lower_bound(first, failures.end(), next_start, starts_before) : failures.end();
  std::pmr::vector<ParseFailure> spliced(failures.get_allocator());
  spliced.reserve(failures.size() - static_cast<std::size_t>(last - first) + read.size());
  spliced.insert(spliced.end(), failures.begin(), first);
  spliced.insert(spliced.end(), read.begin(), read.end());
  for (auto at = last; at != failures.end(); ++at) {
    ParseFailure failure = *at;
    shift.move(failure.line, failure.column);
    shift.move(failure.end_line, failure.end_column);
    spliced.push_back(failure);
  }
  failures.swap(spliced);
}

Result<bool> reparse(Document& document, std::string_view text, const TextEdit& edit) {
  Tree& tree = document.tree();
  EditedEntry entry;
  if (!find_edited_entry(tree, edit, entry)) return false;
  const bool mode_after = schema_mode_after(tree, entry);
  const Place entry_start = place_of(tree, tree.nodes[entry.index].offset);
  const Place next_start = place_of(tree, entry.next_offset);
  PlaceShift shift{place_of(tree, edit.start + edit.removed), {}};

  tree.text = text;
  splice_line_starts(tree, text, edit);
  shift.new_end = place_of(tree, edit.start + edit.inserted);
  std::pmr::memory_resource* memory = tree.nodes.get_allocator().resource();
  ReadEntry read{Tree(memory), std::pmr::vector<ParseFailure>(memory)};
  read_entry(tree, document.arena(), entry, edit, mode_after, read);
  if (!read.fits) return false;
  // Room first, so that the splices below cannot fail half done.
  tree.nodes.reserve(tree.nodes.size() + read.tree.nodes.size());
  splice_failures(document.failures_to_edit(), entry_start, next_start, entry.has_next, read.failures, shift);
  splice_side_tables(tree, entry, read.tree);
  splice_nodes(tree, entry, read.tree, std::int64_t{edit.inserted} - edit.removed);
  return true;
}

}  // namespace

Result<bool> reparse_edit(Document& document, std::string_view text, TextEdit edit) {
  KELV_TRY {
    return reparse(document, text, edit);
  } KELV_CATCH(const std::bad_alloc&) {
    return Error::OutOfMemory;
  } KELV_CATCH(const std::length_error&) {
    return Error::OutOfMemory;
  }
}

}  // namespace kelv
