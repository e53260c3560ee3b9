// The protocol's small shared types, each once: where a position lies in a text, what a
// range covers, and the error codes a response may carry. Handlers work in byte columns;
// the client's own units appear only at the edges (client_positions.h).
#pragma once

#include <compare>
#include <cstdint>

namespace kelv::lsp {

// A position in a text as the protocol writes it: a line and a character, counted from 0,
// ordered line first. Handlers count the character in bytes; a client's own units appear
// only at the edges, before conversion.
struct Position {
  std::uint32_t line = 0;
  std::uint32_t character = 0;
  friend auto operator<=>(const Position&, const Position&) = default;
};

// A position with the byte offset that reaches it.
struct TextPoint : Position {
  std::uint32_t offset = 0;
};

// What a range covers, the protocol's "range". Both ends are inside: a token's span runs from
// its first byte to the position just behind it.
struct Span {
  Position start;
  Position end;
  friend bool operator==(const Span&, const Span&) = default;
};

// The error codes of responses.
enum class ErrorCode : std::int64_t {
  internal_error = -32603,  // a request that failed inside the server
  request_failed = -32803,  // a request understood but refused, with a message saying why
};

}  // namespace kelv::lsp
