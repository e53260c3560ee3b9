// The parser turns a Kelv text into a Document. It never gives up on bad input: it records
// a failure, builds the best node it can and goes on, so every caller gets a whole tree.
// It walks with an explicit stack, so any nesting depth is safe.
#pragma once

#include <memory_resource>
#include <string_view>

#include "base/result.h"
#include "notation/document.h"

namespace kelv {

// Fails only with OutOfMemory. The document's arena draws on `memory`.
Result<Document> parse(std::string_view text, std::pmr::memory_resource* memory);

}  // namespace kelv
