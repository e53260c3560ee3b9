// The parser: the grammar's engine with the builder that makes the document tree.
#include "notation/parser.h"

#include <memory>
#include <new>
#include <stdexcept>

#include "base/out_of_memory.h"
#include "notation/parse_engine.h"
#include "notation/tree_builder.h"

namespace kelv {

Result<Document> parse(std::string_view text, std::pmr::memory_resource* memory, TokenObserver* observer) {
  KELV_TRY {
    // The arena holds only failure messages; the tree has its own arrays.
    auto arena = std::make_unique<std::pmr::monotonic_buffer_resource>(1024, memory);
    auto tree = std::make_unique<Tree>(memory);
    tree->text = text;
    find_line_starts(*tree);
    // Dense texts hold about one node per five bytes; room for that spares the array its
    // growing copies. Pages that are never written cost nothing, and a text with more
    // nodes (one per byte at most) simply grows it.
    KELV_TRY {
      tree->nodes.reserve(text.size() / 4 + 16);
    } KELV_CATCH(const std::bad_alloc&) {
    } KELV_CATCH(const std::length_error&) {
    }
    TreeBuilder builder(*tree, arena.get(), memory, observer);
    ParseEngine<TreeBuilder> engine(text, builder, memory);
    engine.run();
    builder.finish();
    return Document(std::move(arena), std::move(tree), builder.take_failures());
  } KELV_CATCH(const std::bad_alloc&) {
    return Error::OutOfMemory;
  } KELV_CATCH(const std::length_error&) {
    return Error::OutOfMemory;
  }
}

}  // namespace kelv
