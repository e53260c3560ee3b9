// The one growable output buffer that every writer appends to (compact and pretty Kelv,
// JSON text, the conversion from JSON). A failed allocation or a result past the output
// bound makes the buffer fail once and for all; writers check `failed()` when convenient
// and `take()` turns the failure into OutOfMemory. Given a sink, the buffer holds one chunk
// and hands each full one on, so that a large result is never held whole.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>

#include "base/output_sink.h"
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
  // Handing the bytes to `sink` in chunks of `chunk_size` (or the string's rounding of it) as
  // they come; `finish()` hands on the last. The sink never sees a byte past the bound, but
  // by then it has seen those before: a writer that must write nothing when it fails
  // measures its result first.
  OutputBuffer(std::pmr::memory_resource* memory, OutputSink& sink, std::size_t chunk_size,
               std::size_t limit = kMaxOutputSize);

  // Inline while the room is there; growth, chunks and failure go through the slow path.
  void append(std::string_view bytes) {
    if (bytes.size() <= room()) {
      text_.append(bytes);
    } else {
      append_past_room(bytes);
    }
  }
  void append(char byte) {
    if (room() > 0) {
      text_.push_back(byte);
    } else {
      append_past_room(std::string_view(&byte, 1));
    }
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
  // Does nothing for a buffer with a sink, whose room is its chunk.
  void reserve(std::size_t capacity);
  // Makes `count` more bytes writable in place and gives where they begin, or nullptr once
  // the buffer has failed; `truncate` then takes back what was not written. For writers of
  // many small numbers, which put their digits straight in instead of appending each.
  char* extend(std::size_t count);

  // Bytes appended so far, those only counted and those handed to the sink included.
  std::size_t size() const { return handed_on_ + text_.size() + counted_; }
  std::size_t limit() const { return limit_; }
  // Where the `room()` reserved bytes after the text begin: for hints to the system about
  // memory not yet touched. Writers write through `extend`.
  void* room_start() { return text_.data() + text_.size(); }
  // What fits without growing, within the bound; nothing once failed or counting.
  std::size_t room() const { return room_end_ < text_.size() ? 0 : room_end_ - text_.size(); }
  bool failed() const { return failed_; }
  // From here on the bytes appended are counted, not kept, and the buffer fails once their
  // count passes the bound: a writer that foresees a result past the bound learns whether
  // it is, without touching memory for it. What is kept is then no result.
  void count_only() {
    counting_ = true;
    room_end_ = 0;
  }
  bool counting() const { return counting_; }
  // The bytes held: all of them, unless a sink took the earlier ones.
  std::string_view view() const { return text_; }
  // Drops what follows `new_size` (writers use it to take back a separator). Bytes handed to
  // a sink cannot be taken back: `new_size` must not be before them.
  void truncate(std::size_t new_size);
  // Puts `bytes` at `at`, moving what follows: for a writer that learns only later what
  // stands before a part it has written. Not for a buffer with a sink.
  void insert(std::size_t at, std::string_view bytes) { replace(at, 0, bytes); }
  // The same in place of the `count` bytes at `at`: for a writer that learns only later
  // what should have stood there.
  void replace(std::size_t at, std::size_t count, std::string_view bytes);

  // Hands over the text, or OutOfMemory if any append failed or bytes were only counted. It is not copied to shrink
  // it: the spare capacity was never written, so its pages cost nothing. Not for a buffer with a sink.
  Result<std::pmr::string> take();
  // Hands the bytes still held to the sink: success, or OutOfMemory as `take()` gives it, or
  // the error of the sink's first failed write.
  Status finish();

 private:
  // Appends grow the text by doubling; a reservation takes what it names, which its callers
  // size for the whole result (and grow geometrically themselves). Doubling a reservation
  // would claim up to twice the result: free on a system that backs only the pages written,
  // but real memory in a WebAssembly memory, which holds every byte it ever grew to.
  enum class Growth { doubling, as_asked };
  bool make_room(std::size_t extra, Growth growth = Growth::doubling);
  bool admit(std::size_t extra);
  bool hand_on_held();
  void append_past_room(std::string_view bytes);
  template <class Put>
  void append_in_chunks(std::size_t count, Put put);
  void fail(Error error);
  bool held_from(std::size_t offset);
  void note_capacity() { room_end_ = failed_ || counting_ ? 0 : std::min(text_.capacity(), limit_); }

  std::pmr::string text_;
  std::size_t limit_;
  std::size_t handed_on_ = 0;  // bytes the sink took, all before those held
  std::size_t counted_ = 0;    // bytes appended while counting only
  OutputSink* sink_ = nullptr;
  Error failure_ = Error::OutOfMemory;
  // Where room() ends: the capacity within the bound, or 0 once failed or counting. Kept
  // apart so that the inline appends test one number.
  std::size_t room_end_ = 0;
  bool failed_ = false;
  bool counting_ = false;
};

}  // namespace kelv
