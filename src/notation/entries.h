// Rules about the top-level entries of a text, shared by the writers of the notation.
#pragma once

#include "notation/document.h"

namespace kelv {

// True when `previous` and `next`, two entries of a headerless text, would read as one
// entry if written back to back with nothing between them (two unquoted values, or two
// names after an inline schema). Writers put a line feed between such entries.
bool entries_would_merge(const Node& previous, const Node& next);

}  // namespace kelv
