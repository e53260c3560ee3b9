// Fuzzes the whole server loop: the input bytes are the editor's side of the stream,
// read in pieces through the transport and dispatched in-process. Whatever comes in, the
// output must be nothing but complete frames of valid JSON.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "lsp/transport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first byte chooses how many bytes one read hands over, so that messages also
  // arrive split at every place.
  std::size_t piece = 4096;
  if (!input.empty()) {
    piece = static_cast<std::uint8_t>(input[0]) % 64 == 0 ? 4096 : static_cast<std::uint8_t>(input[0]) % 64;
    input.remove_prefix(1);
  }
  kelv::lsp::Server server;
  kelv::fuzz::FramedSink sink(server);
  kelv::lsp::InputReader reader([&](char* buffer, std::size_t capacity) -> kelv::Result<std::size_t> {
    std::size_t count = std::min({capacity, piece, input.size()});
    std::memcpy(buffer, input.data(), count);
    input.remove_prefix(count);
    return count;
  });
  try {
    kelv::lsp::serve(server, reader);
  } catch (const kelv::fuzz::ProcessExit&) {
    // The "exit" notification ends the process there.
  }
  kelv::fuzz::check(sink.complete(), "no header without its body");
  return 0;
}
