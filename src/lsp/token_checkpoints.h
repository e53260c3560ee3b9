// Where the colouring of a text can go on without lexing it from its start: the lexer's
// and the colour classifier's state between two tokens, taken every few KiB, at most once
// per text version. A comment or quoted string over many lines, or the schema/data mode, cannot be
// told from a line alone; from a checkpoint they need no guess.
#pragma once

#include <cstdint>
#include <vector>

#include "notation/lexer.h"

namespace kelv::lsp {

// A checkpoint every this many bytes: a range then lexes at most this much before it.
inline constexpr std::uint32_t kCheckpointSpacing = 4096;

// What the colour classifier knows of the tokens before.
struct ClassifierState {
  std::uint32_t depth = 0;      // open braces, never below 0
  bool field_position = false;  // a field name may come next

  bool operator==(const ClassifierState&) const = default;
};

struct TokenCheckpoint {
  Lexer::State lexer;
  ClassifierState classifier;

  bool operator==(const TokenCheckpoint&) const = default;
};

// Taken as far as the requests so far needed them, in text order; the state at the start of
// the text is not listed.
struct TokenCheckpoints {
  std::vector<TokenCheckpoint> points;
  bool complete = false;  // they reach the end of the colouring
};

// The last whole colouring sent with a result id, which a client that takes edits holds and
// names in its next request. Kept across changes of the text: the edits are against it.
struct SentTokens {
  std::uint64_t result_id = 0;
  // Five integers per token, as sent, packed seven bits to a byte, low bits first, the high
  // bit set on every byte but a number's last: most take one byte instead of four, and
  // equal integer runs are equal byte runs.
  std::vector<std::uint8_t> data;
  // The colouring sent before `data`, kept as room for the next one: a colouring of a large
  // text takes tens of MiB, and new memory costs a page fault every 4 KiB.
  std::vector<std::uint8_t> spare;
};

}  // namespace kelv::lsp
