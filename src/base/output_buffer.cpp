// Growth, bounds and hand-over of the shared output buffer.
#include "base/output_buffer.h"

#include <algorithm>
#include <charconv>
#include <new>
#include <utility>

namespace kelv {

OutputBuffer::OutputBuffer(std::pmr::memory_resource* memory, std::size_t limit)
    : text_(memory), limit_(limit) {}

bool OutputBuffer::make_room(std::size_t extra) {
  if (failed_) return false;
  if (extra > limit_ - size()) {
    failed_ = true;
    return false;
  }
  if (counting_) {
    counted_ += extra;
    return false;
  }
  std::size_t needed = text_.size() + extra;
  if (needed <= text_.capacity()) return true;
  try {
    std::size_t grown = text_.capacity() < 64 ? 64 : text_.capacity() * 2;
    text_.reserve(grown < needed ? needed : (grown > limit_ ? limit_ : grown));
    return true;
  } catch (const std::bad_alloc&) {
    failed_ = true;
    return false;
  } catch (const std::length_error&) {
    failed_ = true;
    return false;
  }
}

void OutputBuffer::append_repeated(char byte, std::size_t count) {
  if (make_room(count)) text_.append(count, byte);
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
  if (capacity > text_.size()) make_room(capacity - text_.size());
}

char* OutputBuffer::extend(std::size_t count) {
  if (count > room() && !make_room(count)) return nullptr;
  std::size_t start = text_.size();
  text_.resize(start + count);
  return text_.data() + start;
}

void OutputBuffer::truncate(std::size_t new_size) {
  if (new_size >= size()) return;
  if (counting_) {
    counted_ -= std::min(counted_, size() - new_size);  // only bytes counted are taken back
  } else {
    text_.resize(new_size);
  }
}

void OutputBuffer::insert(std::size_t at, std::string_view bytes) {
  if (make_room(bytes.size())) text_.insert(at, bytes);
}

Result<std::pmr::string> OutputBuffer::take() {
  if (failed_ || counting_) return Error::OutOfMemory;
  return std::move(text_);
}

}  // namespace kelv
