// The parser: the grammar's engine with a builder that makes the document tree. Each node
// is appended to the flat array when it opens or is read, and closing a node only writes
// where its subtree ends: nothing is copied.
#include "notation/parser.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "notation/parse_engine.h"

namespace kelv {
namespace {

class TreeBuilder {
 public:
  TreeBuilder(Tree& tree, std::pmr::memory_resource* arena, std::pmr::memory_resource* scratch,
              TokenObserver* observer)
      : tree_(tree),
        arena_(arena),
        observer_(observer),
        observed_(tree),
        starts_(tree),
        ends_(tree),
        failures_(scratch),
        open_(scratch),
        pending_marks_(scratch) {
    // Dense texts hold about one node per five bytes; room for that spares the array its
    // growing copies. Pages that are never written cost nothing, and a text with more
    // nodes (one per byte at most) simply grows it.
    try {
      tree_.nodes.reserve(tree_.text.size() / 4 + 16);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
  }

  void open(NodeKind kind, const Token& token) {
    auto index = static_cast<std::uint32_t>(tree_.nodes.size());
    append(kind, token);
    open_.push_back(OpenNode{index, 0, static_cast<std::uint32_t>(pending_marks_.size())});
  }
  void leaf(NodeKind kind, const Token& token) { append(kind, token); }
  void close() {
    const OpenNode& node = open_.back();
    tree_.nodes[node.index].subtree_end = static_cast<std::uint32_t>(tree_.nodes.size());
    if (pending_marks_.size() > node.first_mark) keep_marks(node);
    open_.pop_back();
  }
  // Wide nodes close innermost first; lookups want them by index.
  void finish();
  void failure(std::string_view message, const Token& at);
  void expected_type_failure(const Token& at);
  // The engine's tokens carry no lines; an observer gets them placed.
  void lexed(const Token& token) {
    if (observer_ == nullptr) return;
    Token placed = token;
    placed.line = observed_.line_of(token.start_offset);
    placed.column = token.start_offset - tree_.line_starts[placed.line];
    observer_->lexed(placed);
  }

  std::span<const ParseFailure> failures_in_arena();

 private:
  // A node being built, with the marks of its children so far.
  struct OpenNode {
    std::uint32_t index = 0;
    std::uint32_t children = 0;
    std::uint32_t first_mark = 0;  // in pending_marks_
  };

  void append(NodeKind kind, const Token& token);
  void keep_marks(const OpenNode& node);

  Tree& tree_;
  std::pmr::memory_resource* arena_;
  TokenObserver* observer_;
  LineCursor observed_;  // lines of the tokens the observer sees, in text order
  // Failures come in text order, and so do their ends: a cursor for each finds their lines
  // by short steps, even when many failures fall on one token that spans many lines.
  LineCursor starts_;
  LineCursor ends_;
  std::pmr::vector<ParseFailure> failures_;
  std::pmr::vector<OpenNode> open_;
  std::pmr::vector<std::uint32_t> pending_marks_;  // of the open nodes, innermost last
};

// A node's subtree ends right after it until it closes. An omitted value keeps its empty
// text: its length comes back from the comma kind.
void TreeBuilder::append(NodeKind kind, const Token& token) {
  auto index = static_cast<std::uint32_t>(tree_.nodes.size());
  auto size = static_cast<std::uint32_t>(token.text.size());
  std::uint16_t length = size < kLongToken ? static_cast<std::uint16_t>(size) : kLongToken;
  if (length == kLongToken) tree_.long_lengths.emplace_back(index, size);
  tree_.nodes.push_back(NodeRecord{token.start_offset, index + 1, length, kind, token.kind});
  if (open_.empty()) return;
  OpenNode& parent = open_.back();
  if (parent.children % kSiblingStride == 0 && parent.children != 0) pending_marks_.push_back(index);
  ++parent.children;
}

void TreeBuilder::keep_marks(const OpenNode& node) {
  auto first = static_cast<std::uint32_t>(tree_.sibling_marks.size());
  auto count = static_cast<std::uint32_t>(pending_marks_.size() - node.first_mark);
  tree_.sibling_marks.insert(tree_.sibling_marks.end(), pending_marks_.begin() + node.first_mark, pending_marks_.end());
  tree_.wide_nodes.push_back(WideNode{node.index, first, count});
  pending_marks_.resize(node.first_mark);
}

void TreeBuilder::finish() {
  std::sort(tree_.wide_nodes.begin(), tree_.wide_nodes.end(),
            [](const WideNode& a, const WideNode& b) { return a.node < b.node; });
}

// A failure that cannot be stored is dropped: the tree matters more than the message. The
// engine's tokens carry no lines; a token's end is where the byte after it stands.
void TreeBuilder::failure(std::string_view message, const Token& at) {
  std::uint32_t line = starts_.line_of(at.start_offset);
  std::uint32_t column = at.start_offset - tree_.line_starts[line];
  std::uint32_t end_line = ends_.line_of(at.end_offset());
  std::uint32_t end_column = at.end_offset() - tree_.line_starts[end_line];
  try {
    failures_.push_back(ParseFailure{message, line, column, end_line, end_column, Severity::error});
  } catch (const std::bad_alloc&) {
  }
}

void TreeBuilder::expected_type_failure(const Token& at) {
  constexpr std::string_view prefix = "expected type annotation, got '";
  std::string_view message = "error";
  try {
    std::size_t size = prefix.size() + at.text.size() + 1;
    auto* bytes = static_cast<char*>(arena_->allocate(size, 1));
    std::memcpy(bytes, prefix.data(), prefix.size());
    std::memcpy(bytes + prefix.size(), at.text.data(), at.text.size());
    bytes[size - 1] = '\'';
    message = std::string_view(bytes, size);
  } catch (const std::bad_alloc&) {
  }
  failure(message, at);
}

std::span<const ParseFailure> TreeBuilder::failures_in_arena() {
  if (failures_.empty()) return {};
  auto* copy = static_cast<ParseFailure*>(
      arena_->allocate(failures_.size() * sizeof(ParseFailure), alignof(ParseFailure)));
  std::memcpy(static_cast<void*>(copy), failures_.data(), failures_.size() * sizeof(ParseFailure));
  return {copy, failures_.size()};
}

// Line starts: the lexer counts lines by line feeds alone, so a carriage return is a byte
// of its line.
void find_line_starts(Tree& tree) {
  std::string_view text = tree.text;
  tree.line_starts.push_back(0);
  const char* first = text.data();
  const char* last = text.data() + text.size();
  for (const char* feed; (feed = static_cast<const char*>(std::memchr(first, '\n', last - first))) != nullptr;) {
    first = feed + 1;
    tree.line_starts.push_back(static_cast<std::uint32_t>(first - text.data()));
  }
}

}  // namespace

Result<Document> parse(std::string_view text, std::pmr::memory_resource* memory, TokenObserver* observer) {
  try {
    // The arena holds only failure messages; the tree has its own arrays.
    auto arena = std::make_unique<std::pmr::monotonic_buffer_resource>(1024, memory);
    auto tree = std::make_unique<Tree>(memory);
    tree->text = text;
    find_line_starts(*tree);
    TreeBuilder builder(*tree, arena.get(), memory, observer);
    ParseEngine<TreeBuilder> engine(text, builder, memory);
    engine.run();
    builder.finish();
    std::span<const ParseFailure> failures = builder.failures_in_arena();
    return Document(std::move(arena), std::move(tree), failures);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  } catch (const std::length_error&) {
    return Error::OutOfMemory;
  }
}

}  // namespace kelv
