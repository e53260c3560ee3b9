// Starts the language server over the process's standard input and output.
#include "lsp/serve.h"

#include <new>

#include "base/out_of_memory.h"
#include "lsp/transport.h"
#include "platform/platform.h"

namespace kelv::lsp {

void serve_standard_streams() {
  KELV_TRY {
    Server server;
    server.write_bytes = [](std::string_view bytes) { return platform::write_all(platform::Stream::output, bytes); };
    InputReader input(platform::read_input, platform::input_waiting);
    serve(server, input);
    // Leaving this block frees every stored URI and text, then the store.
  } KELV_CATCH(const std::bad_alloc&) {
    // The server could not even be set up; it ends like any other run.
  }
  platform::exit_now(0);
}

}  // namespace kelv::lsp
