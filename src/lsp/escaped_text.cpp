// Pieces of a converted text into a JSON string body, each cut on a character boundary.
#include "lsp/escaped_text.h"

#include <algorithm>
#include <cstring>

#include "json/json_writer.h"
#include "lsp/converted_text.h"

namespace kelv::lsp {
namespace {

// The bytes of the character a lead byte begins; 1 for ASCII, continuation bytes and bytes
// no character begins with, which the check of their piece refuses or passes as they are.
std::size_t character_length(unsigned char lead) {
  if (lead >= 0xC0 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  return 1;
}

// How many bytes at the end of `bytes` begin a character that runs past it.
std::size_t cut_character(std::string_view bytes) {
  for (std::size_t back = 1; back <= std::min<std::size_t>(3, bytes.size()); ++back) {
    auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if (byte >= 0x80 && byte < 0xC0) continue;  // inside a character: look further back
    return character_length(byte) > back ? back : 0;
  }
  return 0;
}

}  // namespace

Status EscapedText::write(std::string_view bytes) {
  if (!valid_) return {};
  if (held_size_ > 0) bytes = complete_held(bytes);
  std::size_t cut = cut_character(bytes);
  take(bytes.substr(0, bytes.size() - cut));
  if (cut > 0) {
    std::memcpy(held_ + held_size_, bytes.data() + bytes.size() - cut, cut);
    held_size_ += cut;
  }
  return {};
}

// Finishes the held character from the front of `bytes` and gives what follows it.
std::string_view EscapedText::complete_held(std::string_view bytes) {
  std::size_t missing = character_length(static_cast<unsigned char>(held_[0])) - held_size_;
  std::size_t taken = std::min(missing, bytes.size());
  if (taken > 0) std::memcpy(held_ + held_size_, bytes.data(), taken);
  held_size_ += taken;
  if (taken < missing) return {};
  take(std::string_view(held_, held_size_));
  held_size_ = 0;
  return bytes.substr(taken);
}

void EscapedText::take(std::string_view piece) {
  if (!valid_ || piece.empty()) return;
  if (!is_valid_utf8(piece)) {
    valid_ = false;
    return;
  }
  if (!reply_.failed()) write_json_string_body(piece, reply_);
}

}  // namespace kelv::lsp
