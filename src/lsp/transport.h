// The server's channel to its editor: Content-Length framed JSON-RPC messages over a byte
// stream, read one at a time through a 4096-byte buffered reader, and the read loop: one
// adapter over the message-driven core of server_core.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "base/result.h"
#include "lsp/server.h"

namespace kelv::lsp {

// One buffered reader over the input for the whole run: bytes read ahead beyond one
// message are the beginning of the next.
class InputReader {
 public:
  // Reads up to `capacity` bytes; 0 means the input has ended.
  using Source = std::function<Result<std::size_t>(char* buffer, std::size_t capacity)>;
  // A header line, including its line feed, must fit in this.
  static constexpr std::size_t kBufferSize = 4096;

  // Whether the input can be read without waiting (bytes, or its end, are there).
  using Ready = std::function<bool()>;

  explicit InputReader(Source source, Ready ready = nullptr) : source_(std::move(source)), ready_(std::move(ready)) {}

  // Whether more input is there to be read without waiting: buffered bytes, or bytes the
  // source has ready. A reader without a readiness test knows only its buffer.
  bool waiting() const { return start_ < end_ || (ready_ && ready_()); }

  enum class LineOutcome { line, end_of_input, failure };
  // The bytes up to the next line feed, without it; the last line may lack its line feed.
  // `end_of_input` when no byte is left; `failure` on a read failure or a line too long
  // for the buffer. The line stays valid until the next call.
  LineOutcome next_line(std::string_view* line);

  // Fills `destination` with exactly `size` bytes, buffered ones first; false when the
  // input ends or fails before that.
  bool read_exact(char* destination, std::size_t size);

 private:
  // Moves the unread bytes to the front and reads more behind them; false at end or failure.
  bool refill(bool* failed);

  Source source_;
  Ready ready_;
  char buffer_[kBufferSize];
  std::size_t start_ = 0;  // first unread byte
  std::size_t end_ = 0;    // one past the last buffered byte
};

// A Content-Length value: spaces and tabs trimmed, an optional sign ("-" only before zero),
// decimal digits with underscores between them, at most 64 bits. nullopt when malformed.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

enum class ReadOutcome { message, no_message, failure };
struct IncomingMessage {
  ReadOutcome outcome = ReadOutcome::no_message;
  std::span<char> body;  // exactly the announced length, in the arena or in `buffer`
  MessageBuffer buffer;  // a large body's own buffer, empty for a body in the arena
};

// Reads one framed message: the header block, then the body of the last valid
// Content-Length. No message when the input ends before any header byte or the header
// block gives no usable length; failure when reading fails, a header line is too long,
// the input ends inside the body or the body cannot be allocated.
IncomingMessage read_message(InputReader& input, MessageArena& arena);

// Handles one message body: parses it (decoding its strings in place), drops it unless it is an object with a string
// "method", dispatches it, and answers a dispatch error with a log line and the
// internal-error response.
void handle_message(Server& server, std::span<char> body, MessageArena& arena);

// Publishes the diagnostics that are due; a failure is logged and answered with the internal
// error, as the failure of the change that made them due would have been.
void publish_due(Server& server, MessageArena& arena);

// The read loop: one message at a time, each in a fresh arena, until the input ends, a
// framing failure occurs or a shutdown has been answered. Returns then; the caller frees
// the store and ends the process. Diagnostics that are due go out once nothing more is
// waiting in the input, or before the next message that is no change of the same document.
void serve(Server& server, InputReader& input);

}  // namespace kelv::lsp
