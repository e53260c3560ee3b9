// The document's few operations; everything it holds lives in its arena.
#include "notation/document.h"

#include <algorithm>

namespace kelv {

bool Document::has_errors() const {
  return std::any_of(failures_.begin(), failures_.end(),
                     [](const ParseFailure& failure) { return failure.severity == Severity::error; });
}

void Document::release() {
  root_ = Node{};
  failures_ = {};
  arena_.reset();
}

}  // namespace kelv
