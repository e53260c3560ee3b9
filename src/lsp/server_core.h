// The language server driven one message at a time: it is handed each message body as it
// comes and writes the frames it answers with through Server::write_bytes, without ever
// reading. The standard-streams loop (serve) is one adapter over it, the WebAssembly
// module's exports another; both give the same bytes for the same messages.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "lsp/server.h"

namespace kelv::lsp {

// Small messages fit in this block, reused by every message's arena, so they allocate
// nothing; larger ones take fresh blocks that are returned when the message ends.
inline constexpr std::size_t kReusedArenaBlock = std::size_t{64} * 1024;

// Over a server whose state (documents, client, shutdown) outlives it, so that a caller may
// look at the state afterwards, as the in-process tests do.
class ServerCore {
 public:
  explicit ServerCore(Server& server);

  Server& server() { return server_; }

  // A fresh arena for one message, on the block every message reuses: small messages then
  // allocate nothing.
  MessageArena message_arena();

  // Handles one body, held in `arena` or in `buffer` (which a didOpen or didChange may take
  // over as the document's text).
  void handle(std::span<char> body, MessageBuffer buffer, MessageArena& arena);
  // After a handled message: diagnostics due after a change go out now unless the next
  // message is already there, which may be a further change of the same document.
  void publish_unless_waiting(bool more_waiting, MessageArena& arena);
  // After a message's arena has ended: freed memory beyond what the next messages will
  // reuse goes back to the system.
  void release_memory();

  // All of the above for one body in its own buffer.
  void receive(MessageBuffer body, bool more_waiting);
  // The input has ended: diagnostics still due go out.
  void finish();
  // A shutdown has been answered: no message is read after it.
  bool ended() const { return server_.shutdown_requested; }

 private:
  Server& server_;
  std::vector<std::byte> reused_;
};

}  // namespace kelv::lsp
