// The document model: a parsed Kelv text is one tree of nodes that mirrors the text token
// by token, plus the parse failures found on the way. The tree is one flat array of small
// records in text order (each node before its descendants), so the parser appends nodes
// as it reads and never copies them; a `Node` is a handle into that array, and line and
// column are found from a table of line starts only when a token is asked for.
#pragma once

#include <cstdint>
#include <iterator>
#include <memory>
#include <memory_resource>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "notation/token.h"

namespace kelv {

enum class NodeKind : std::uint8_t {
  document,     // token: first token that is no comment or line feed; children: the entries
  schema,       // token: "{"; children: one field per field
  field,        // token: the field name; children: none or the one type node
  scalar_type,  // token: the type name (or what stood in its place)
  array_type,   // token: "["; children: exactly the element type
  tuple = 7,    // token: "("; children: the values
  array,        // token: "["; children: the values
  scalar,       // token: the value's token; an omitted value has the comma's kind and range, empty text
};

// One node in twelve bytes. A token of 64 KiB or more keeps its length in a side table.
struct NodeRecord {
  std::uint32_t offset = 0;       // of the token's first byte
  std::uint32_t subtree_end = 0;  // index one past the node's last descendant
  std::uint16_t length = 0;       // of the token's text; kLongToken: see the side table
  NodeKind kind = NodeKind::document;
  TokenKind token_kind = TokenKind::eof;
};

inline constexpr std::uint16_t kLongToken = 0xffff;

// Siblings lie apart in the flat array by their subtrees, so stepping from child to child of
// a very wide node (the entries of a long array) touches memory far apart, one dependent
// load after another. Such a node keeps every kSiblingStride-th child's index, and walks
// over its children jump near their goal instead.
inline constexpr std::uint32_t kSiblingStride = 64;

// The marks of one node with more than kSiblingStride children: its children number
// kSiblingStride, 2 * kSiblingStride, ... (counting from 0), in `Tree::sibling_marks`.
struct WideNode {
  std::uint32_t node = 0;
  std::uint32_t first_mark = 0;
  std::uint32_t mark_count = 0;
};

// The flat tree and what it takes to give back tokens: the text and its line starts.
struct Tree {
  std::string_view text;
  std::pmr::vector<NodeRecord> nodes;
  std::pmr::vector<std::uint32_t> line_starts;  // offset of each line's first byte; [0] is 0
  std::pmr::vector<std::pair<std::uint32_t, std::uint32_t>> long_lengths;  // (node index, length), by index
  std::pmr::vector<std::uint32_t> sibling_marks;  // child indexes, grouped by node
  std::pmr::vector<WideNode> wide_nodes;          // by node index
  // The root's children that are headers (schemas and array types), by index: the header
  // in effect for any entry is found without walking the entries before it.
  std::pmr::vector<std::uint32_t> header_entries;

  explicit Tree(std::pmr::memory_resource* memory)
      : nodes(memory), line_starts(memory), long_lengths(memory), sibling_marks(memory), wide_nodes(memory),
        header_entries(memory) {}

  std::uint32_t length_of(std::uint32_t index) const;
  // The zero-based line that holds the byte at `offset`.
  std::uint32_t line_of(std::uint32_t offset) const;
  // The offset of a position, the column held to the end of its line (and the line to the
  // last): a token starts at or before the position exactly when it starts at or before
  // this offset.
  std::uint32_t offset_of(std::uint32_t line, std::uint32_t column) const;
  // The marks of a wide node; none for any other node (or a tree built without them).
  std::span<const std::uint32_t> marks_of(std::uint32_t node) const;
  // The last header among the root's children before node `index`; 0 (the root, never a
  // header) when there is none.
  std::uint32_t header_before(std::uint32_t index) const;
};

class Children;
class Node;

// A child with its place among its siblings, counted from 0.
struct IndexedChild;

// A node of a document: cheap to copy, valid while its document lives. A default Node is
// no node at all (`valid()` is false).
class Node {
 public:
  Node() = default;
  Node(const Tree* tree, std::uint32_t index) : tree_(tree), index_(index) {}

  bool valid() const { return tree_ != nullptr; }
  NodeKind kind() const { return record().kind; }
  // The whole token, line and column included (found from the line starts).
  Token token() const;
  // The token with line and column left zero, for readers that need only its text, kind
  // and offsets: no line lookup.
  Token unplaced_token() const { return Token{text(), 0, 0, record().offset, record().token_kind}; }
  // The parts of the token that need no line lookup.
  std::string_view text() const { return tree_->text.substr(record().offset, tree_->length_of(index_)); }
  TokenKind token_kind() const { return record().token_kind; }
  std::uint32_t start_offset() const { return record().offset; }

  bool has_children() const { return record().subtree_end > index_ + 1; }
  Children children() const;
  // The children from `child` (one of them) on.
  Children children_from(Node child) const;
  // The walks below take at most about 2 * kSiblingStride steps, however wide the node.
  std::uint32_t child_count() const;
  // Only when `has_children()`.
  Node first_child() const { return {tree_, index_ + 1}; }
  Node last_child() const;
  // The last child whose token starts at or before `offset` (no node when none does): as
  // tokens follow the text, the only child whose subtree can hold that offset last.
  IndexedChild last_child_starting_by(std::uint32_t offset) const;
  // No node past the last child.
  Node child_at(std::uint32_t place) const;
  // The last node of the subtree in text order (the node itself when it has no children).
  Node last_descendant() const { return {tree_, record().subtree_end - 1}; }

  std::uint32_t index() const { return index_; }
  std::uint32_t subtree_end() const { return record().subtree_end; }
  const Tree* tree() const { return tree_; }
  bool operator==(const Node& other) const { return tree_ == other.tree_ && index_ == other.index_; }

 private:
  const NodeRecord& record() const { return tree_->nodes[index_]; }

  const Tree* tree_ = nullptr;
  std::uint32_t index_ = 0;
};

struct IndexedChild {
  Node node;
  std::uint32_t place = 0;
};

// Lines of tokens asked for near each other, as a walk in text order (or against it) asks:
// each lookup steps from the line found last, and searches only for far jumps.
class LineCursor {
 public:
  explicit LineCursor(const Tree& tree) : tree_(&tree) {}
  std::uint32_t line_of(std::uint32_t offset);
  // The node's whole token, as `Node::token` gives it.
  Token token(Node node);

 private:
  const Tree* tree_;
  std::uint32_t line_ = 0;
};

// The children of a node as a forward range: the next sibling starts where a child's
// subtree ends.
class Children {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Node;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Node;

    iterator() = default;
    iterator(const Tree* tree, std::uint32_t index) : tree_(tree), index_(index) {}
    Node operator*() const { return {tree_, index_}; }
    iterator& operator++() {
      index_ = tree_->nodes[index_].subtree_end;
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const iterator& other) const { return index_ == other.index_; }

   private:
    const Tree* tree_ = nullptr;
    std::uint32_t index_ = 0;
  };

  Children() = default;
  Children(const Tree* tree, std::uint32_t first, std::uint32_t end) : tree_(tree), first_(first), end_(end) {}

  iterator begin() const { return {tree_, first_}; }
  iterator end() const { return {tree_, end_}; }
  bool empty() const { return first_ == end_; }
  Node front() const { return {tree_, first_}; }
  // The range without its first node; only when not empty.
  Children rest() const { return {tree_, tree_->nodes[first_].subtree_end, end_}; }
  // Counts by walking.
  std::uint32_t size() const;

 private:
  const Tree* tree_ = nullptr;
  std::uint32_t first_ = 0;
  std::uint32_t end_ = 0;
};

inline Children Node::children() const { return {tree_, index_ + 1, record().subtree_end}; }
inline Children Node::children_from(Node child) const { return {tree_, child.index(), record().subtree_end}; }

// A tuple or an array: data that holds other values.
inline bool is_data_container(Node node) { return node.kind() == NodeKind::tuple || node.kind() == NodeKind::array; }

// The type inside any number of array types (`[[int]]` gives `int`); an array type that
// lost its element stands for itself.
Node innermost_type(Node type);
// The object schema that a schema-side node gives the tuples it describes: the node itself,
// or the schema inside any number of array types (`[{a}]` gives `{a}`); no node otherwise.
Node object_schema(Node type);
// Its fields; none when it gives no object schema.
Children object_fields(Node type);

enum class Severity : std::uint8_t { error, warning, information };

struct ParseFailure {
  std::string_view message;  // in the document's arena
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  std::uint32_t end_line = 0;
  std::uint32_t end_column = 0;
  Severity severity = Severity::error;
};

// Owns its tree, failures and arena; moving it moves them, and nodes stay valid. The source
// text must outlive it.
class Document {
 public:
  Document(std::unique_ptr<std::pmr::monotonic_buffer_resource> arena, std::unique_ptr<Tree> tree,
           std::pmr::vector<ParseFailure> failures)
      : arena_(std::move(arena)), tree_(std::move(tree)), failures_(std::move(failures)) {}

  Node root() const { return {tree_.get(), 0}; }
  std::span<const ParseFailure> failures() const { return failures_; }
  bool has_errors() const;
  // Bytes the tree takes: its nodes, long lengths and line starts.
  std::size_t tree_bytes() const;
  // Frees the arena and everything in the document.
  void release();

  // For bringing the document up to an edited text in place (see `reparse_edit`).
  Tree& tree() { return *tree_; }
  std::pmr::vector<ParseFailure>& failures_to_edit() { return failures_; }
  std::pmr::memory_resource* arena() { return arena_.get(); }

 private:
  std::unique_ptr<std::pmr::monotonic_buffer_resource> arena_;
  std::unique_ptr<Tree> tree_;
  std::pmr::vector<ParseFailure> failures_;  // in text order
};

}  // namespace kelv
