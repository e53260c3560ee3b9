// UTF-8 sequence checks shared by the JSON reader (which rejects ill-formed text) and the
// writers that must give valid UTF-8 (the JSON writer, the check mode's lines), which
// replace each ill-formed sequence with U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelv::utf8 {

// U+FFFD, which stands in for each ill-formed sequence.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

enum class SequenceKind : std::uint8_t { valid, ill_formed, truncated };

struct Sequence {
  SequenceKind kind;
  // Bytes consumed: the whole sequence when valid; otherwise the maximal subpart, the
  // longest prefix that could still have begun a valid sequence (at least one byte), which
  // is the unit that one U+FFFD replaces.
  std::uint32_t length;
};

// Checks the sequence that starts at `bytes[0]` (a byte of 0x80 or above; ASCII needs no
// check). `truncated` means the bytes ran out while the sequence was still well formed.
inline Sequence check_sequence(const unsigned char* bytes, std::size_t available) {
  const unsigned char lead = bytes[0];
  std::uint32_t needed;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no UTF-16 surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return {SequenceKind::ill_formed, 1};
  }
  for (std::uint32_t i = 1; i <= needed; ++i) {
    if (i >= available) return {SequenceKind::truncated, i};
    const unsigned char next = bytes[i];
    if (next < low || next > high) return {SequenceKind::ill_formed, i};
    low = 0x80;
    high = 0xBF;
  }
  return {SequenceKind::valid, needed + 1};
}

// Appends `text` to `out` (a string) with each ill-formed sequence, or one cut off at the
// end, replaced by U+FFFD.
template <class Out>
void append_valid(Out& out, std::string_view text) {
  std::size_t run = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    Sequence sequence = check_sequence(reinterpret_cast<const unsigned char*>(text.data()) + at, text.size() - at);
    if (sequence.kind != SequenceKind::valid) {
      out.append(text.substr(run, at - run));
      out.append(kReplacementCharacter);
      run = at + sequence.length;
    }
    at += sequence.length;
  }
  out.append(text.substr(run));
}

// Appends the UTF-8 form of a code point (at most U+10FFFF; a surrogate, too, gets its
// three-byte form); returns the number of bytes written to `out`, which has room for four.
inline std::size_t encode(std::uint32_t code_point, char* out) {
  if (code_point < 0x80) {
    out[0] = static_cast<char>(code_point);
    return 1;
  }
  if (code_point < 0x800) {
    out[0] = static_cast<char>(0xC0 | (code_point >> 6));
    out[1] = static_cast<char>(0x80 | (code_point & 0x3F));
    return 2;
  }
  if (code_point < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (code_point >> 12));
    out[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (code_point & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (code_point >> 18));
  out[1] = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (code_point & 0x3F));
  return 4;
}

}  // namespace kelv::utf8
