// Blanks around a piece of text: spaces and tabs, and only those two bytes. The notation's
// values, its hover texts and the protocol's header values all trim by this one rule.
#pragma once

#include <string_view>

namespace kelv {

inline bool is_blank(char byte) { return byte == ' ' || byte == '\t'; }

// The text without spaces and tabs at either end.
inline std::string_view strip_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace kelv
