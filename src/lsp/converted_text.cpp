// Refuses converted texts that are not valid UTF-8, as a failed conversion is refused, and
// counts on the way the bytes that JSON escapes. Converted texts run to tens of MiB and are
// mostly ASCII, so the pass looks at eight bytes at a time until a byte of a longer
// character comes.
#include "lsp/converted_text.h"

#include <cstdint>
#include <cstring>

#include "base/utf8.h"

namespace kelv::lsp {
namespace {

constexpr std::uint64_t kEveryByte = 0x0101010101010101u;
constexpr std::uint64_t kHighBits = 0x8080808080808080u;
constexpr std::uint64_t kLowBits = 0x7F7F7F7F7F7F7F7Fu;

// The high bit of each byte of `word` (ASCII bytes only) that is zero; exact, no carries
// between bytes.
std::uint64_t zero_bytes(std::uint64_t word) { return ~(((word & kLowBits) + kLowBits) | word | kLowBits); }

// How many bytes of an ASCII `word` JSON writes with a backslash: quotes, backslashes and
// control bytes.
unsigned escaped_in_word(std::uint64_t word) {
  std::uint64_t control = ~((word & kLowBits) + 0x6060606060606060u) & kHighBits;  // below 0x20
  std::uint64_t quote = zero_bytes(word ^ ('"' * kEveryByte));
  std::uint64_t backslash = zero_bytes(word ^ ('\\' * kEveryByte));
  // One bit per byte at 0x80: shifted to 0x01 and summed into the top byte.
  return static_cast<unsigned>((((control | quote | backslash) >> 7) * kEveryByte) >> 56);
}

bool escaped(unsigned char byte) { return byte < 0x20 || byte == '"' || byte == '\\'; }

struct TextCheck {
  bool valid = true;
  std::size_t escapes = 0;  // each takes one byte more at least
};

TextCheck check_text(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  TextCheck check;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text.size() - at >= sizeof(std::uint64_t)) {
      std::uint64_t word;
      std::memcpy(&word, bytes + at, sizeof word);
      if ((word & kHighBits) == 0) {
        check.escapes += escaped_in_word(word);
        at += sizeof word;
        continue;
      }
    }
    if (bytes[at] < 0x80) {
      check.escapes += escaped(bytes[at]) ? 1 : 0;
      ++at;
      continue;
    }
    auto sequence = utf8::check_sequence(bytes + at, text.size() - at);
    if (sequence.kind != utf8::SequenceKind::valid) return {false, 0};
    at += sequence.length;
  }
  return check;
}

}  // namespace

bool is_valid_utf8(std::string_view text) { return check_text(text).valid; }

ConvertedText converted_text(const Result<std::pmr::string>& converted) {
  if (!converted) return {};
  TextCheck check = check_text(*converted);
  if (!check.valid) return {};
  return {JsonValue::string(*converted), converted->size() + check.escapes + 2};
}

}  // namespace kelv::lsp
