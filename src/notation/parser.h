// The parser turns a Kelv text into a Document. It never gives up on bad input: it records
// a failure, builds the best node it can and goes on, so every caller gets a whole tree.
// It walks with an explicit stack, so any nesting depth is safe.
#pragma once

#include <memory_resource>
#include <string_view>

#include "base/result.h"
#include "notation/document.h"

namespace kelv {

// Sees every token the parser reads, comments and line feeds included, in text order up to
// and including the first eof: a reader that needs more than the tree (the comments) takes
// it from the parser's own reading instead of lexing the text again. May throw
// std::bad_alloc, which makes `parse` fail with OutOfMemory.
class TokenObserver {
 public:
  virtual void lexed(const Token& token) = 0;

 protected:
  ~TokenObserver() = default;
};

// Fails only with OutOfMemory. The document's arena draws on `memory`.
Result<Document> parse(std::string_view text, std::pmr::memory_resource* memory, TokenObserver* observer = nullptr);

}  // namespace kelv
