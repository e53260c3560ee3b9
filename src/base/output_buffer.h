// The one growable output buffer that every writer appends to (compact and pretty Kelv,
// JSON text, the conversion from JSON). A failed allocation or a result past the output
// bound makes the buffer fail once and for all; writers check `failed()` when convenient
// and `take()` turns the failure into OutOfMemory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kelv {

// No writer produces more than this; a larger result fails with OutOfMemory rather than
// exhausting the machine (pretty layouts of deep texts and repeated JSON keys can grow far
// beyond their input).
inline constexpr std::size_t kMaxOutputSize = std::size_t{1} << 30;

class OutputBuffer {
 public:
  explicit OutputBuffer(std::pmr::memory_resource* memory = std::pmr::get_default_resource(),
                        std::size_t limit = kMaxOutputSize);
  // With room for about `size_hint` bytes at once: a writer that knows roughly how much it
  // will write spares the regrowth copies. A failed reservation fails the buffer.
  OutputBuffer(std::pmr::memory_resource* memory, std::size_t size_hint, std::size_t limit)
      : OutputBuffer(memory, limit) {
    reserve(size_hint);
  }

  void append(std::string_view bytes);
  void append(char byte);
  void append_repeated(char byte, std::size_t count);
  void append_unsigned(std::uint64_t value);
  void append_signed(std::int64_t value);
  void reserve(std::size_t capacity);

  std::size_t size() const { return text_.size(); }
  bool failed() const { return failed_; }
  std::string_view view() const { return text_; }
  // Drops the last `count` bytes (writers use it to take back a separator).
  void truncate(std::size_t new_size);

  // Hands over the text, or OutOfMemory if any append failed. The spare room stays with
  // it: shrinking would copy the whole text, which costs more than the room.
  Result<std::pmr::string> take();

 private:
  bool make_room(std::size_t extra);

  std::pmr::string text_;
  std::size_t limit_;
  bool failed_ = false;
};

}  // namespace kelv
