// Reading framed messages and the server's read loop. Anything malformed on the input is
// data: a bad message is dropped, a broken frame ends the loop, and nothing but framed
// messages ever reaches the output.
#include "lsp/transport.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "base/blanks.h"
#include "base/out_of_memory.h"
#include "platform/report.h"
#include "json/json_reader.h"
#include "lsp/diagnostics.h"
#include "lsp/dispatch.h"
#include "lsp/server_core.h"
#include "platform/platform.h"

namespace kelv::lsp {
namespace {

constexpr std::string_view kContentLength = "Content-Length:";

// Beyond this no allocation can succeed, and the arena's size arithmetic stays far from
// wrapping around.
constexpr std::uint64_t kMaxBodySize = std::numeric_limits<std::ptrdiff_t>::max() / 2;

// Bodies up to this size are allocated at once. A larger announced length is trusted only
// as far as bytes arrive: a bogus header cannot claim memory that the input never fills.
constexpr std::size_t kEagerBodySize = std::size_t{64} << 20;

// Bodies from this size on ask for large pages, which they fill at far fewer page faults.
constexpr std::size_t kLargeBody = std::size_t{8} << 20;

void log_dispatch_error(Error error) { report_styled("dispatch error: error.", error_name(error)); }

// Reads a body larger than kEagerBodySize into a buffer that doubles as the bytes arrive
// and ends at exactly `size`; an empty buffer when the input ends first. Throws
// std::bad_alloc.
MessageBuffer read_large_body(InputReader& input, std::size_t size) {
  MessageBuffer body;
  for (std::size_t filled = 0; filled < size; filled = body.size) {
    std::size_t grown = body.size == 0 ? kEagerBodySize : (body.size > size / 2 ? size : body.size * 2);
    std::unique_ptr<char[]> larger(new char[grown]);
    if (filled > 0) std::memcpy(larger.get(), body.bytes.get(), filled);
    body = {std::move(larger), grown};
    if (!input.read_exact(body.bytes.get() + filled, grown - filled)) return {};
  }
  return body;
}

// A body too large for the reused arena block, in a buffer of its own. Throws std::bad_alloc.
MessageBuffer read_own_body(InputReader& input, std::size_t size) {
  if (size > kEagerBodySize) return read_large_body(input, size);
  MessageBuffer body{std::unique_ptr<char[]>(new char[size]), size};
  if (size >= kLargeBody) platform::prefer_large_pages(body.bytes.get(), size);
  return input.read_exact(body.bytes.get(), size) ? std::move(body) : MessageBuffer{};
}

// The body of `size` bytes, in the arena or (when large) in `own`; nullptr when it cannot
// be allocated or the input ends first.
char* read_body(InputReader& input, std::size_t size, MessageArena& arena, MessageBuffer& own) {
  KELV_TRY {
    if (size > kReusedArenaBlock) {
      own = read_own_body(input, size);
      return own.bytes.get();
    }
    char* body = static_cast<char*>(arena.allocate(size, 1));
    return input.read_exact(body, size) ? body : nullptr;
  } KELV_CATCH(const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

bool InputReader::refill(bool* failed) {
  if (start_ > 0) {
    std::memmove(buffer_, buffer_ + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  if (end_ == kBufferSize) {  // a full buffer without a line feed: the line is too long
    *failed = true;
    return false;
  }
  auto got = source_(buffer_ + end_, kBufferSize - end_);
  if (!got.ok()) {
    *failed = true;
    return false;
  }
  if (*got == 0) return false;
  end_ += *got;
  return true;
}

InputReader::LineOutcome InputReader::next_line(std::string_view* line) {
  std::size_t scanned = 0;  // bytes after start_ known to hold no line feed
  for (;;) {
    const void* found = std::memchr(buffer_ + start_ + scanned, '\n', end_ - start_ - scanned);
    if (found != nullptr) {
      std::size_t at = static_cast<std::size_t>(static_cast<const char*>(found) - buffer_);
      *line = std::string_view(buffer_ + start_, at - start_);
      start_ = at + 1;
      return LineOutcome::line;
    }
    scanned = end_ - start_;
    bool failed = false;
    if (!refill(&failed)) {
      if (failed) return LineOutcome::failure;
      if (start_ == end_) return LineOutcome::end_of_input;
      *line = std::string_view(buffer_ + start_, end_ - start_);
      start_ = end_;
      return LineOutcome::line;
    }
  }
}

bool InputReader::read_exact(char* destination, std::size_t size) {
  std::size_t buffered = end_ - start_ < size ? end_ - start_ : size;
  std::memcpy(destination, buffer_ + start_, buffered);
  start_ += buffered;
  // The rest goes straight into the destination: never past this message's last byte.
  for (std::size_t done = buffered; done < size;) {
    auto got = source_(destination + done, size - done);
    if (!got.ok() || *got == 0) return false;
    done += *got;
  }
  return true;
}

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  value = strip_blanks(value);
  bool negative = false;
  if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
    negative = value.front() == '-';
    value.remove_prefix(1);
  }
  if (value.empty() || value.front() == '_' || value.back() == '_') return std::nullopt;
  std::uint64_t result = 0;
  for (char byte : value) {
    if (byte == '_') continue;
    if (byte < '0' || byte > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(byte - '0');
    if (negative) {  // only a zero may carry a minus sign
      if (digit != 0) return std::nullopt;
      continue;
    }
    if (result > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    result = result * 10 + digit;
  }
  return result;
}

IncomingMessage read_message(InputReader& input, MessageArena& arena) {
  std::optional<std::uint64_t> length;
  for (;;) {
    std::string_view line;
    switch (input.next_line(&line)) {
      case InputReader::LineOutcome::end_of_input: return {ReadOutcome::no_message, {}, {}};
      case InputReader::LineOutcome::failure: return {ReadOutcome::failure, {}, {}};
      case InputReader::LineOutcome::line: break;
    }
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    // The later Content-Length counts; a malformed one leaves no length at all.
    if (line.starts_with(kContentLength)) length = parse_content_length(line.substr(kContentLength.size()));
  }
  if (!length || *length == 0) return {ReadOutcome::no_message, {}, {}};
  if (*length > kMaxBodySize) return {ReadOutcome::failure, {}, {}};
  auto size = static_cast<std::size_t>(*length);
  IncomingMessage message{ReadOutcome::message, {}, {}};
  char* body = read_body(input, size, arena, message.buffer);
  if (body == nullptr) return {ReadOutcome::failure, {}, {}};
  message.body = std::span<char>(body, size);
  return message;
}

namespace {

bool is_document_sync(const JsonValue& message) {
  const JsonValue* method = message.get("method");
  if (method == nullptr || !method->is_string()) return false;
  return method->as_string() == "textDocument/didOpen" || method->as_string() == "textDocument/didChange";
}

// An editor's document may hold a lone UTF-16 surrogate (pasted, or half a pair), and the
// editor's JSON library writes it as an escape that strict JSON refuses. Dropping that open
// or change would leave the server's copy behind the editor's for as long as the surrogate
// stays, so for a client that declared document synchronization these two are read with
// U+FFFD in its place: one UTF-16 unit for one, so later positions still agree. Any other
// message holding one stays dropped.
Result<JsonValue> read_incoming(const Server& server, std::span<char> body, MessageArena& arena) {
  if (!server.client.document_sync) return read_json_in_place(body, &arena);
  bool replaced = false;
  auto message = read_json_in_place(body, &arena, LoneSurrogates::replace, &replaced);
  if (replaced && message.ok() && !(message->is_object() && is_document_sync(*message))) return Error::SyntaxError;
  return message;
}

// Only a further change of the same document lets due diagnostics wait on.
bool keeps_diagnostics_due(const Server& server, std::string_view method, const JsonValue& params) {
  return method == "textDocument/didChange" && document_uri(params) == server.diagnostics_due;
}

}  // namespace

void handle_message(Server& server, std::span<char> body, MessageArena& arena) {
  JsonValue id;
  KELV_TRY {
    auto message = read_incoming(server, body, arena);
    if (!message.ok() || !message->is_object()) return;
    const JsonValue* method = message->get("method");
    if (method == nullptr || !method->is_string()) return;
    if (const JsonValue* given = message->get("id")) id = *given;
    const JsonValue* params_given = message->get("params");
    const JsonValue params = params_given != nullptr ? *params_given : JsonValue{};
    if (!server.diagnostics_due.empty() && !keeps_diagnostics_due(server, method->as_string(), params)) {
      publish_due(server, arena);
    }
    Status status = dispatch(server, method->as_string(), id, params, arena);
    if (status.ok()) return;
    log_dispatch_error(status.error());
  } KELV_CATCH(const std::bad_alloc&) {
    // Only the reading of the body can get here (dispatch catches its own): the message
    // is dropped like any other that cannot be read.
    return;
  }
  (void)write_internal_error(server, id, arena);  // its own failure is ignored
}

void publish_due(Server& server, MessageArena& arena) {
  Status status = publish_due_diagnostics(server, arena);
  if (status.ok()) return;
  log_dispatch_error(status.error());
  (void)write_internal_error(server, JsonValue{}, arena);
}

namespace {

// Reads and handles one message in a fresh arena; false when the loop should end.
bool serve_one(ServerCore& core, InputReader& input) {
  MessageArena arena = core.message_arena();
  IncomingMessage message = read_message(input, arena);
  if (message.outcome != ReadOutcome::message) return false;
  core.handle(message.body, std::move(message.buffer), arena);
  core.publish_unless_waiting(input.waiting(), arena);
  return true;
}

}  // namespace

void serve(Server& server, InputReader& input) {
  ServerCore core(server);
  while (!core.ended() && serve_one(core, input)) core.release_memory();
  core.finish();  // the input ended right after a change
}

}  // namespace kelv::lsp
