// Where the colouring of a text can go on without lexing it from its start: the lexer's
// and the colour classifier's state between two tokens, taken every few KiB, at most once
// per text version. A comment or quoted string over many lines, or the schema/data mode, cannot be
// told from a line alone; from a checkpoint they need no guess.
#pragma once

#include <algorithm>
#include <cstddef>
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
// They are taken for a colouring that reads a field name in pieces as one name and goes on
// past stray bytes; a colouring that ends at the first stray byte, as the parser's tokens
// end there, uses those before `plain_end` only.
struct TokenCheckpoints {
  std::vector<TokenCheckpoint> points;
  bool complete = false;  // they reach the end of the colouring
  std::uint32_t plain_end = UINT32_MAX;  // the offset of the first stray byte, when one was met

  // Whether a colouring that joins names (or else one that stops at a stray byte) needs no more.
  bool complete_for(bool join_names) const { return complete || (!join_names && plain_end != UINT32_MAX); }
};

// Where a kept colouring can be taken up again: at the start of a line, with the lexer's
// and the classifier's state there, how much of the packed colouring comes before it, and
// the line of the last coloured token before it (the next one, on a later line, is given
// from that line and from column 0).
struct ColourMark {
  Lexer::State lexer;  // column 0
  ClassifierState classifier;
  std::size_t packed_at = 0;    // bytes of the packed colouring before the line
  std::size_t integers_at = 0;  // integers before it
  std::uint32_t last_line = 0;
};

// The bytes of the text that changed since a colouring was made: [from, to) of the current
// text covers every edit since, bytes before `from` are as they were, and a byte at or past
// `to` stood `delta` bytes earlier. `all` when the whole text was replaced.
struct ChangedBytes {
  bool any = false;
  bool all = false;
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  std::int64_t delta = 0;

  // Takes in the edit of the old bytes [start, start + removed) into `inserted` new ones.
  void follow(std::uint32_t start, std::uint32_t removed, std::uint32_t inserted) {
    const std::int64_t change = std::int64_t{inserted} - removed;
    const std::uint32_t inserted_end = start + inserted;
    if (!any) {
      *this = ChangedBytes{true, all, start, inserted_end, change};
      return;
    }
    std::uint32_t end = inserted_end;
    if (to >= start + removed) end = static_cast<std::uint32_t>(to + change);
    else if (to <= start) end = to;
    from = std::min(from, start);
    to = std::max(end, inserted_end);
    delta += change;
  }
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
  // At the first line start past every kCheckpointSpacing bytes of the text `data` colours,
  // in text order; none when the colouring was made without them.
  std::vector<ColourMark> marks;
  bool marked = false;
  // What changed in the text since `data` was made.
  ChangedBytes changed;
};

}  // namespace kelv::lsp
