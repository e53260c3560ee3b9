// Reading one whole input text, from standard input or from a named file, for the modes that
// take a text: the same limit of 16 MiB for all of them.
#pragma once

#include <cstddef>
#include <new>
#include <string>
#include <string_view>

#include "base/out_of_memory.h"
#include "base/result.h"

namespace kelv {

inline constexpr std::size_t kMaxInputSize = std::size_t{16} * 1024 * 1024;

// The UTF-8 byte-order mark that many Windows tools write at the start of a text file.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A text's leading byte-order mark, or the empty text: it marks the encoding and is no part
// of the notation (or of the JSON) that follows it.
inline std::string_view byte_order_mark_of(std::string_view text) {
  return text.starts_with(kByteOrderMark) ? kByteOrderMark : std::string_view();
}

// Replaces `text` with everything `read_chunk(buffer, capacity)` gives until it gives 0 bytes,
// in chunks of at most 4096 bytes. Fails with StreamTooLong as soon as the text would pass
// the limit, with OutOfMemory, or with the reader's error; `text` then holds a part only.
template <class ReadChunk>
Status read_text(ReadChunk read_chunk, std::string& text) {
  char chunk[4096];
  KELV_TRY {
    text.clear();
    // Room for the largest accepted text at once: growing by copies would touch every byte
    // several times, and pages that are never written cost nothing. A text read before
    // leaves its room for the next.
    text.reserve(kMaxInputSize);
    for (;;) {
      Result<std::size_t> got = read_chunk(chunk, sizeof chunk);
      if (!got.ok()) return got.error();
      if (*got == 0) return {};
      if (text.size() + *got > kMaxInputSize) return Error::StreamTooLong;
      text.append(chunk, *got);
    }
  } KELV_CATCH(const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace kelv
