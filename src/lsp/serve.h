// Starts the language server over standard input and output.
#pragma once

namespace kelv::lsp {

// Runs the server until its input ends, a framing failure, a shutdown or an exit; then
// ends the process with status 0. Never returns.
[[noreturn]] void serve_standard_streams();

}  // namespace kelv::lsp
