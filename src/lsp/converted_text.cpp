// Refuses converted texts that are not valid UTF-8, as a failed conversion is refused.
#include "lsp/converted_text.h"

#include "base/utf8.h"

namespace kelv::lsp {
namespace {

bool is_valid_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t at = 0;
  while (at < text.size()) {
    if (bytes[at] < 0x80) {
      ++at;
      continue;
    }
    auto sequence = utf8::check_sequence(bytes + at, text.size() - at);
    if (sequence.kind != utf8::SequenceKind::valid) return false;
    at += sequence.length;
  }
  return true;
}

}  // namespace

JsonValue converted_text_or_null(const Result<std::pmr::string>& converted) {
  if (!converted || !is_valid_utf8(*converted)) return JsonValue{};
  return JsonValue::string(*converted);
}

}  // namespace kelv::lsp
