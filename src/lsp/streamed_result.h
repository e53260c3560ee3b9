// Replies whose result is too large to build as a JsonValue tree first: millions of token
// integers, or a hint object per value of a 16 MiB text. The handler writes the result's
// JSON text straight into the response; the bytes are exactly those that write_result
// would send for the same value, at a fraction of the memory and time.
#pragma once

#include <functional>

#include "base/output_buffer.h"
#include "lsp/server.h"

namespace kelv::lsp {

// Sends {"jsonrpc":"2.0","id":<id>,"result":<what write_result_json appends>}. The writer
// must append exactly one compact JSON value. OutOfMemory or the write error.
Status write_streamed_result(Server& server, const JsonValue& id,
                             const std::function<void(OutputBuffer& out)>& write_result_json, MessageArena& arena);

// Reserves room for an estimated `extra` bytes more, up to the output bound, sparing the
// copies of growth. Reserved pages are not touched until written, so an estimate above what
// is really written costs address space, not memory. A large reply is asked for on large pages.
void reserve_estimate(OutputBuffer& out, std::size_t extra);

}  // namespace kelv::lsp
