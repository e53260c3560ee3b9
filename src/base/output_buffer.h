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

  // Inline while the room is there; growth and failure go through make_room.
  void append(std::string_view bytes) {
    if (bytes.size() <= room() || make_room(bytes.size())) text_.append(bytes);
  }
  void append(char byte) {
    if (room() > 0 || make_room(1)) text_.push_back(byte);
  }
  void append_repeated(char byte, std::size_t count);
  // Indentation: a pretty layout writes a run of blanks on nearly every line, most of them
  // short enough to copy from a constant.
  void append_spaces(std::size_t count) {
    constexpr std::string_view kSpaces = "                                                                ";
    if (count <= kSpaces.size()) {
      append(kSpaces.substr(0, count));
    } else {
      append_repeated(' ', count);
    }
  }
  void append_unsigned(std::uint64_t value);
  void append_signed(std::int64_t value);
  void reserve(std::size_t capacity);
  // Makes `count` more bytes writable in place and gives where they begin, or nullptr once
  // the buffer has failed; `truncate` then takes back what was not written. For writers of
  // many small numbers, which put their digits straight in instead of appending each.
  char* extend(std::size_t count);

  // Bytes appended so far, those only counted included.
  std::size_t size() const { return text_.size() + counted_; }
  // Where the `room()` reserved bytes after the text begin: for hints to the system about
  // memory not yet touched. Writers write through `extend`.
  void* room_start() { return text_.data() + text_.size(); }
  // What fits without growing, within the bound; nothing once failed or counting.
  std::size_t room() const {
    std::size_t end = text_.capacity() < limit_ ? text_.capacity() : limit_;
    return failed_ || counting_ || end < text_.size() ? 0 : end - text_.size();
  }
  bool failed() const { return failed_; }
  // From here on the bytes appended are counted, not kept, and the buffer fails once their
  // count passes the bound: a writer that foresees a result past the bound learns whether
  // it is, without touching memory for it. What is kept is then no result.
  void count_only() { counting_ = true; }
  bool counting() const { return counting_; }
  std::string_view view() const { return text_; }
  // Drops the last `count` bytes (writers use it to take back a separator).
  void truncate(std::size_t new_size);
  // Puts `bytes` at `at`, moving what follows: for a writer that learns only later what
  // stands before a part it has written.
  void insert(std::size_t at, std::string_view bytes);

  // Hands over the text, or OutOfMemory if any append failed or bytes were only counted. It is not copied to shrink
  // it: the spare capacity was never written, so its pages cost nothing.
  Result<std::pmr::string> take();

 private:
  bool make_room(std::size_t extra);

  std::pmr::string text_;
  std::size_t limit_;
  std::size_t counted_ = 0;  // bytes appended while counting only
  bool failed_ = false;
  bool counting_ = false;
};

}  // namespace kelv
