// Builds small JSON objects and arrays of known size straight in an arena: one exact-size
// allocation each, where a builder would grow and copy. Handlers use them for replies.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <memory_resource>
#include <span>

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

}  // namespace kelv::lsp
