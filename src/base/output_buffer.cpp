// Growth, bounds and hand-over of the shared output buffer.
#include "base/output_buffer.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <new>
#include <utility>

#include "base/out_of_memory.h"

namespace kelv {

OutputBuffer::OutputBuffer(std::pmr::memory_resource* memory, std::size_t limit)
    : text_(memory), limit_(limit) {
  note_capacity();
}

OutputBuffer::OutputBuffer(std::pmr::memory_resource* memory, OutputSink& sink, std::size_t chunk_size,
                           std::size_t limit)
    : text_(memory), limit_(limit), sink_(&sink) {
  KELV_TRY {
    text_.reserve(std::max<std::size_t>(chunk_size, 1));
    note_capacity();
  } KELV_CATCH(const std::bad_alloc&) {
    fail(Error::OutOfMemory);
  } KELV_CATCH(const std::length_error&) {
    fail(Error::OutOfMemory);
  }
}

void OutputBuffer::fail(Error error) {
  failed_ = true;
  room_end_ = 0;
  failure_ = error;
}

// Whether `extra` more bytes are to be stored: not once failed, nor past the bound (which
// fails the buffer), nor while counting only (they are counted here).
bool OutputBuffer::admit(std::size_t extra) {
  if (failed_) return false;
  if (size() > limit_ || extra > limit_ - size()) {
    fail(Error::OutOfMemory);
    return false;
  }
  if (counting_) {
    counted_ += extra;
    return false;
  }
  return true;
}

// The inline appends may take a chunk past the bound before a slow path sees it: the sink
// gets nothing past the bound all the same, as it is checked here.
bool OutputBuffer::hand_on_held() {
  if (failed_) return false;
  if (size() > limit_) {
    fail(Error::OutOfMemory);
    return false;
  }
  if (text_.empty()) return true;
  Status written = sink_->write(text_);
  if (!written.ok()) {
    fail(written.error());
    return false;
  }
  handed_on_ += text_.size();
  text_.clear();
  return true;
}

bool OutputBuffer::make_room(std::size_t extra, Growth growth) {
  if (!admit(extra)) return false;
  std::size_t needed = text_.size() + extra;
  if (needed <= text_.capacity()) return true;
  if (sink_ != nullptr) {
    // The chunk is full: hand it on. Only a piece larger than a chunk that must stand in
    // one place (`extend`) grows it.
    if (!hand_on_held()) return false;
    if (extra <= text_.capacity()) return true;
    needed = extra;
  }
  KELV_TRY {
    std::size_t grown = growth == Growth::as_asked ? needed : text_.capacity() < 64 ? 64 : text_.capacity() * 2;
    text_.reserve(grown < needed ? needed : (grown > limit_ ? limit_ : grown));
    note_capacity();
    return true;
  } KELV_CATCH(const std::bad_alloc&) {
    fail(Error::OutOfMemory);
    return false;
  } KELV_CATCH(const std::length_error&) {
    fail(Error::OutOfMemory);
    return false;
  }
}

// With a sink, bytes go in a chunk at a time: what fits, then the chunk is handed on.
// `put(count)` appends the next `count` of them.
template <class Put>
void OutputBuffer::append_in_chunks(std::size_t count, Put put) {
  if (sink_ == nullptr) {
    if (make_room(count)) put(count);
    return;
  }
  if (!admit(count)) return;
  while (count > 0) {
    if (text_.size() == text_.capacity() && !hand_on_held()) return;
    std::size_t piece = std::min(count, text_.capacity() - text_.size());
    put(piece);
    count -= piece;
  }
}

void OutputBuffer::append_past_room(std::string_view bytes) {
  append_in_chunks(bytes.size(), [this, &bytes](std::size_t count) {
    text_.append(bytes.substr(0, count));
    bytes.remove_prefix(count);
  });
}

void OutputBuffer::append_repeated(char byte, std::size_t count) {
  append_in_chunks(count, [this, byte](std::size_t piece) { text_.append(piece, byte); });
}

void OutputBuffer::append_unsigned(std::uint64_t value) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void OutputBuffer::append_signed(std::int64_t value) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void OutputBuffer::reserve(std::size_t capacity) {
  if (sink_ == nullptr && !counting_ && capacity > text_.size()) make_room(capacity - text_.size(), Growth::as_asked);
}

char* OutputBuffer::extend(std::size_t count) {
  if (count > room() && !make_room(count)) return nullptr;
  std::size_t start = text_.size();
  text_.resize(start + count);
  return text_.data() + start;
}

// Bytes handed to the sink are gone: a writer that takes back some of them would corrupt
// the result, so the buffer fails instead.
bool OutputBuffer::held_from(std::size_t offset) {
  assert(offset >= handed_on_ && "bytes handed to the sink cannot be taken back");
  if (offset >= handed_on_) return true;
  fail(Error::OutOfMemory);
  return false;
}

void OutputBuffer::truncate(std::size_t new_size) {
  if (new_size >= size() || !held_from(new_size)) return;
  if (counting_) {
    counted_ -= std::min(counted_, size() - new_size);  // only bytes counted are taken back
  } else {
    text_.resize(new_size - handed_on_);
  }
}

// Making room may hand the chunk on, and `at` with it: a buffer with a sink cannot insert.
void OutputBuffer::replace(std::size_t at, std::size_t count, std::string_view bytes) {
  assert(sink_ == nullptr && "a buffer with a sink cannot insert");
  if (sink_ != nullptr) {
    fail(Error::OutOfMemory);
    return;
  }
  if (bytes.size() > count) {
    if (!make_room(bytes.size() - count)) return;
  } else if (failed_ || counting_) {
    return;
  }
  text_.replace(at, count, bytes);
}

Result<std::pmr::string> OutputBuffer::take() {
  assert(sink_ == nullptr && "a buffer with a sink hands its text on with finish()");
  if (failed_) return failure_;
  if (counting_) return Error::OutOfMemory;
  room_end_ = 0;
  return std::move(text_);
}

Status OutputBuffer::finish() {
  if (counting_ && !failed_) return Error::OutOfMemory;
  if (sink_ != nullptr) hand_on_held();
  if (failed_) return failure_;
  return {};
}

}  // namespace kelv
