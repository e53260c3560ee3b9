// The parser: the grammar's engine with a builder that makes the document tree. Finished
// nodes wait on a scratch stack until their parent closes; then they are copied into one
// exact-size array in the document's arena.
#include "notation/parser.h"

#include <cstring>
#include <new>
#include <vector>

#include "notation/parse_engine.h"

namespace kelv {
namespace {

class TreeBuilder {
 public:
  TreeBuilder(std::string_view text, std::pmr::memory_resource* arena, std::pmr::memory_resource* scratch,
              TokenObserver* observer)
      : arena_(arena), observer_(observer), failures_(scratch), finished_(scratch), open_(scratch) {
    // Texts hold about one node per eight bytes, and a long flat array keeps all of its
    // values here at once: room for that spares the stack its growing copies. Pages that
    // are never written cost nothing, and without the room the stack simply grows.
    try {
      finished_.reserve(text.size() / 8 + 16);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
  }

  void open(NodeKind kind, const Token& token) {
    open_.push_back(OpenNode{token, static_cast<std::uint32_t>(finished_.size()), kind});
  }
  void leaf(NodeKind kind, const Token& token) { finished_.push_back(Node{token, nullptr, 0, kind}); }
  void close();
  void failure(std::string_view message, const Token& at);
  void expected_type_failure(const Token& at);
  void lexed(const Token& token) {
    if (observer_ != nullptr) observer_->lexed(token);
  }

  const Node& root() const { return root_; }
  std::span<const ParseFailure> failures_in_arena();

 private:
  struct OpenNode {
    Token token;                // the opener, or the field name
    std::uint32_t first_child;  // where its finished children start on the scratch stack
    NodeKind kind;
  };

  std::pmr::memory_resource* arena_;
  TokenObserver* observer_;
  std::pmr::vector<ParseFailure> failures_;
  std::pmr::vector<Node> finished_;
  std::pmr::vector<OpenNode> open_;
  Node root_;
  // Many failures can fall on one token (each open array type expects its "]" at the same
  // place); its end is found once, since a long quoted string takes a scan.
  const char* end_known_for_ = nullptr;
  std::uint32_t end_line_ = 0;
  std::uint32_t end_column_ = 0;
};

// Turns the innermost open node and its finished children into one node.
void TreeBuilder::close() {
  const OpenNode node = open_.back();
  open_.pop_back();
  std::size_t count = finished_.size() - node.first_child;
  Node* children = nullptr;
  if (count > 0) {
    children = static_cast<Node*>(arena_->allocate(count * sizeof(Node), alignof(Node)));
    std::memcpy(static_cast<void*>(children), finished_.data() + node.first_child, count * sizeof(Node));
  }
  finished_.resize(node.first_child);
  Node made{node.token, children, static_cast<std::uint32_t>(count), node.kind};
  if (node.kind == NodeKind::document) {
    root_ = made;
  } else {
    finished_.push_back(made);
  }
}

// A failure that cannot be stored is dropped: the tree matters more than the message.
void TreeBuilder::failure(std::string_view message, const Token& at) {
  if (end_known_for_ != at.text.data() + at.length()) {
    end_line_ = at.end_line();
    end_column_ = at.end_column();
    end_known_for_ = at.text.data() + at.length();
  }
  try {
    failures_.push_back(ParseFailure{message, at.line, at.column, end_line_, end_column_, Severity::error});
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

}  // namespace

Result<Document> parse(std::string_view text, std::pmr::memory_resource* memory, TokenObserver* observer) {
  try {
    // Nodes take several times the bytes of the text they stand for; a first block of
    // about the text's size saves the small early blocks. Untouched pages cost nothing.
    auto arena = std::make_unique<std::pmr::monotonic_buffer_resource>(text.size() + 1024, memory);
    TreeBuilder builder(text, arena.get(), memory, observer);
    ParseEngine<TreeBuilder> engine(text, builder, memory);
    engine.run();
    std::span<const ParseFailure> failures = builder.failures_in_arena();
    return Document(std::move(arena), builder.root(), failures);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  } catch (const std::length_error&) {
    return Error::OutOfMemory;
  }
}

}  // namespace kelv
