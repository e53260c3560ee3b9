// Fuzzes the compressor on arbitrary bytes. Its compact form is a fixed point (compressing
// it again changes nothing) for every text but those whose last token is an unterminated
// string or comment or a closing lone backslash, which swallow the closers written after them.
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "notation/conversions.h"
#include "notation/lexer.h"

namespace {

bool ends_unterminated(std::string_view text) {
  if (!text.empty() && text.back() == '\\') return true;
  kelv::Lexer lexer(text);
  for (kelv::Token token = lexer.next(); token.kind != kelv::TokenKind::eof; token = lexer.next()) {
    if (token.kind == kelv::TokenKind::invalid && (token.text[0] == '"' || token.text.starts_with("/*"))) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::pmr::monotonic_buffer_resource memory;
  auto once = kelv::compress(text, &memory);
  kelv::fuzz::check(once.ok(), "compress succeeds");
  if (ends_unterminated(text)) return 0;
  auto twice = kelv::compress(*once, &memory);
  kelv::fuzz::check(twice.ok() && *twice == *once, "compress is a fixed point", *once);
  return 0;
}
