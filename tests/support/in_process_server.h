// A server run in the test's own process: framed input goes through the real read loop and
// dispatcher, and what the server writes comes back as a string. The server's state (the
// open documents and their parses, the client's capabilities) lasts from one call to the next.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "lsp/transport.h"

namespace kelv::testing {

class InProcessServer {
 public:
  InProcessServer() {
    server_.write_bytes = [this](std::string_view bytes) -> Status {
      output_.append(bytes);
      return {};
    };
  }

  // Runs the loop over `input` (framed messages) to its end; returns everything written.
  std::string send(std::string_view input) {
    output_.clear();
    lsp::InputReader reader([&input](char* buffer, std::size_t capacity) -> Result<std::size_t> {
      std::size_t count = std::min(capacity, input.size());
      input.copy(buffer, count);
      input.remove_prefix(count);
      return count;
    }, [&input] { return !input.empty(); });
    lsp::serve(server_, reader);
    return output_;
  }

  lsp::Server& server() { return server_; }

 private:
  lsp::Server server_;
  std::string output_;
};

}  // namespace kelv::testing
