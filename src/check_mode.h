// `lsp-kelv --check [FILE...]`: the diagnostics the language server publishes to an editor
// that takes its warnings, for scripts and CI, one line each in the form compilers use:
// "FILE:LINE:COLUMN: error: MESSAGE", and "warning:" and "note:" likewise.
#pragma once

#include <span>

namespace kelv {

// Checks each text of `paths` in order ("-" is standard input), or standard input alone when
// there are none. Returns 0 when no text has a diagnostic, 1 when some has, and 2 when some
// text could not be read (reported, and the others still checked) or the lines could not be
// written.
int run_check(std::span<const char* const> paths);

}  // namespace kelv
