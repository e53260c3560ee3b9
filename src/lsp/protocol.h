// The protocol's small shared types, each once: where a position lies in a text, what a
// range covers, and the error codes a response may carry. Handlers work in byte columns;
// the client's own units appear only at the edges (client_positions.h).
#pragma once

#include <compare>
#include <cstdint>

namespace kelv::lsp {

// A position as the protocol writes it: a line and a character, counted from 0.
struct Position {
  std::uint32_t line = 0;
  std::uint32_t character = 0;  // a byte column, or the client's units before conversion
};
struct Range {
  Position start;
  Position end;
};

// A position in the text, ordered line first.
struct Point {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  friend auto operator<=>(const Point&, const Point&) = default;
};

// A point of the text with the byte offset that reaches it.
struct TextPoint {
  std::uint32_t line = 0;
  std::uint32_t character = 0;
  std::uint32_t offset = 0;
};

// Both ends are inside: a token's span runs from its first byte to the position just behind it.
struct Span {
  std::uint32_t start_line = 0;
  std::uint32_t start_character = 0;
  std::uint32_t end_line = 0;
  std::uint32_t end_character = 0;

  friend bool operator==(const Span&, const Span&) = default;
};

// The error codes of responses.
enum class ErrorCode : std::int64_t {
  internal_error = -32603,  // a request that failed inside the server
  request_failed = -32803,  // a request understood but refused, with a message saying why
};

}  // namespace kelv::lsp
