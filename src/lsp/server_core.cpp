// The message-driven server: each body handled in its own arena, due diagnostics sent when
// no further change of the same document is already waiting, memory returned after each.
#include "lsp/server_core.h"

#include <new>

#include "base/out_of_memory.h"
#include "lsp/transport.h"
#include "platform/platform.h"

namespace kelv::lsp {
namespace {

// Freed memory up to this much stays with the allocator for the next messages to reuse.
constexpr std::size_t kKeptFreeMemory = std::size_t{16} << 20;

}  // namespace

ServerCore::ServerCore(Server& server) : server_(server) {
  KELV_TRY {
    reused_.resize(kReusedArenaBlock);
  } KELV_CATCH(const std::bad_alloc&) {
    // Every arena then starts on the general allocator.
  }
}

MessageArena ServerCore::message_arena() {
  if (reused_.empty()) return MessageArena(std::pmr::new_delete_resource());
  return MessageArena(reused_.data(), reused_.size(), std::pmr::new_delete_resource());
}

void ServerCore::handle(std::span<char> body, MessageBuffer buffer, MessageArena& arena) {
  server_.message_buffer = std::move(buffer);
  handle_message(server_, body, arena);
  server_.message_buffer = {};  // unless a document adopted it
}

void ServerCore::publish_unless_waiting(bool more_waiting, MessageArena& arena) {
  if (!server_.diagnostics_due.empty() && !more_waiting) publish_due(server_, arena);
}

void ServerCore::release_memory() {
  // A large message or a replaced parse leaves freed memory that the editor's next small
  // requests will not need; the system gets it back rather than the server keeping it.
  platform::return_free_memory(kKeptFreeMemory);
}

void ServerCore::receive(MessageBuffer body, bool more_waiting) {
  {
    MessageArena arena = message_arena();
    std::span<char> bytes(body.bytes.get(), body.size);
    handle(bytes, std::move(body), arena);
    publish_unless_waiting(more_waiting, arena);
  }
  release_memory();
}

void ServerCore::finish() {
  if (server_.diagnostics_due.empty()) return;
  MessageArena arena(std::pmr::new_delete_resource());
  publish_due(server_, arena);
}

}  // namespace kelv::lsp
