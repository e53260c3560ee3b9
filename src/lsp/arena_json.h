// Builds small JSON objects and arrays of known size straight in an arena: one exact-size
// allocation each, where a builder would grow and copy. Handlers use them for replies.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <memory_resource>
#include <span>
#include <string_view>

#include "json/json_value.h"

namespace kelv::lsp {

// An arena array of `count` default (null) values, to be filled in before use.
// Throws std::bad_alloc when the arena cannot grow.
template <class T>
std::span<T> arena_array_of(std::pmr::memory_resource* memory, std::size_t count) {
  T* items = std::pmr::polymorphic_allocator<T>(memory).allocate(count);
  std::uninitialized_value_construct_n(items, count);
  return {items, count};
}

// An object with these members, in this order. Throws std::bad_alloc.
inline JsonValue arena_object(std::pmr::memory_resource* memory, std::initializer_list<JsonMember> members) {
  std::span<JsonMember> copy = arena_array_of<JsonMember>(memory, members.size());
  std::copy(members.begin(), members.end(), copy.begin());
  return JsonValue::object(copy);
}

// An array of these items, in this order. Throws std::bad_alloc.
inline JsonValue arena_array(std::pmr::memory_resource* memory, std::initializer_list<JsonValue> items) {
  std::span<JsonValue> copy = arena_array_of<JsonValue>(memory, items.size());
  std::copy(items.begin(), items.end(), copy.begin());
  return JsonValue::array(copy);
}

// The pieces joined into one text in the arena, for messages and titles. Throws std::bad_alloc.
inline std::string_view arena_text(std::pmr::memory_resource* memory, std::initializer_list<std::string_view> pieces) {
  std::size_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  if (size == 0) return {};
  char* bytes = static_cast<char*>(memory->allocate(size, 1));
  std::size_t at = 0;
  for (std::string_view piece : pieces) at += piece.copy(bytes + at, piece.size());
  return {bytes, size};
}

}  // namespace kelv::lsp
