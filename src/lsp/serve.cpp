// Placeholder server start: consumes standard input and ends with status 0.
#include "lsp/serve.h"

#include "platform/platform.h"

namespace kelv::lsp {

void serve_standard_streams() {
  char chunk[4096];
  for (;;) {
    auto got = platform::read_input(chunk, sizeof chunk);
    if (!got.ok() || *got == 0) break;
  }
  platform::exit_now(0);
}

}  // namespace kelv::lsp
