// The response envelope around a result written as text, member for member as write_result
// builds it.
#include "lsp/streamed_result.h"

#include <algorithm>

#include "json/json_writer.h"
#include "platform/platform.h"

namespace kelv::lsp {

Status write_streamed_result(Server& server, const JsonValue& id,
                             const std::function<void(OutputBuffer& out)>& write_result_json, MessageArena& arena) {
  OutputBuffer out(&arena);
  out.append(R"({"jsonrpc":"2.0","id":)");
  write_json(id, out);
  out.append(R"(,"result":)");
  write_result_json(out);
  out.append('}');
  if (out.failed()) return Error::OutOfMemory;
  return write_message(server, out.view());
}

void reserve_estimate(OutputBuffer& out, std::size_t extra) {
  // Below this the ordinary pages' faults cost little.
  constexpr std::size_t kLargeReply = std::size_t{8} << 20;
  out.reserve(out.size() + std::min(extra, kMaxOutputSize - out.size()));
  if (extra >= kLargeReply && !out.failed()) {
    platform::prefer_large_pages(out.room_start(), out.room());
  }
}

}  // namespace kelv::lsp
