// Word-at-a-time scanning past the bytes that JSON and Kelv strings copy as they are:
// printable ASCII other than `"` and `\`. The reader, the JSON writer and the conversion
// from JSON all spend most of their string time here.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace kelv {

// The first byte from `pos` on that is a control byte, `"`, `\` or 0x80 and above, or the
// point where fewer than eight bytes remain before `end`; the caller goes on byte by byte.
inline const char* skip_plain_string_bytes(const char* pos, const char* end) {
  if constexpr (std::endian::native != std::endian::little) return pos;
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  // High bit of each byte below `limit` (at most 0x80). Borrows can flag a byte above a
  // flagged one too, but never below it, so the lowest flag is exact.
  auto below = [](std::uint64_t word, std::uint64_t limit) { return (word - kOnes * limit) & ~word & kHighBits; };
  while (end - pos >= 8) {
    std::uint64_t word;
    std::memcpy(&word, pos, sizeof word);
    std::uint64_t flags = below(word, 0x20) | (word & kHighBits) | below(word ^ (kOnes * '"'), 1) |
                          below(word ^ (kOnes * '\\'), 1);
    if (flags != 0) return pos + std::countr_zero(flags) / 8;
    pos += 8;
  }
  return pos;
}

}  // namespace kelv
