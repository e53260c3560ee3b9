// Constructors, member lookup and the array and object builders of the JSON value tree.
#include "json/json_value.h"

#include <cstring>
#include <limits>
#include <new>

namespace kelv {
namespace {

// Sizes are 32-bit so that a value stays two machine words.
std::uint32_t checked_size(std::size_t size) {
  if (size > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
  return static_cast<std::uint32_t>(size);
}

// An exact-size copy of `items` in `memory`; nothing is allocated for an empty list.
template <class T>
const T* copy_to_arena(std::span<const T> items, std::pmr::memory_resource* memory) {
  if (items.empty()) return nullptr;
  void* bytes = memory->allocate(items.size_bytes(), alignof(T));
  std::memcpy(bytes, items.data(), items.size_bytes());
  return static_cast<const T*>(bytes);
}

}  // namespace

JsonValue JsonValue::boolean(bool value) {
  JsonValue v;
  v.kind_ = JsonKind::boolean;
  v.payload_.boolean = value;
  return v;
}

JsonValue JsonValue::integer(std::int64_t value) {
  JsonValue v;
  v.kind_ = JsonKind::integer;
  v.payload_.integer = value;
  return v;
}

JsonValue JsonValue::floating(double value) {
  JsonValue v;
  v.kind_ = JsonKind::floating;
  v.payload_.floating = value;
  return v;
}

JsonValue JsonValue::number_string(std::string_view digits) {
  JsonValue v = string(digits);
  v.kind_ = JsonKind::number_string;
  return v;
}

JsonValue JsonValue::string(std::string_view text) {
  JsonValue v;
  v.kind_ = JsonKind::string;
  v.size_ = checked_size(text.size());
  v.payload_.text = text.data();
  return v;
}

JsonValue JsonValue::copy_string(std::string_view text, std::pmr::memory_resource* memory) {
  return string({copy_to_arena(std::span<const char>(text), memory), text.size()});
}

JsonValue JsonValue::array(std::span<const JsonValue> items) {
  JsonValue v;
  v.kind_ = JsonKind::array;
  v.size_ = checked_size(items.size());
  v.payload_.items = items.data();
  return v;
}

JsonValue JsonValue::object(std::span<const JsonMember> members) {
  JsonValue v;
  v.kind_ = JsonKind::object;
  v.size_ = checked_size(members.size());
  v.payload_.members = members.data();
  return v;
}

std::span<const JsonValue> JsonValue::items() const {
  if (kind_ != JsonKind::array || size_ == 0) return {};
  return {payload_.items, size_};
}

std::span<const JsonMember> JsonValue::members() const {
  if (kind_ != JsonKind::object || size_ == 0) return {};
  return {payload_.members, size_};
}

const JsonValue* JsonValue::get(std::string_view key) const {
  for (const JsonMember& member : members()) {
    if (member.key == key) return &member.value;
  }
  return nullptr;
}

JsonValue JsonArrayBuilder::finish() {
  std::span<const JsonValue> items(items_);
  return JsonValue::array({copy_to_arena(items, items_.get_allocator().resource()), items.size()});
}

void JsonObjectBuilder::put(std::string_view key, JsonValue value) {
  for (JsonMember& member : members_) {
    if (member.key == key) {
      member.value = value;
      return;
    }
  }
  members_.push_back({key, value});
}

JsonValue JsonObjectBuilder::finish() {
  std::span<const JsonMember> members(members_);
  return JsonValue::object({copy_to_arena(members, members_.get_allocator().resource()), members.size()});
}

}  // namespace kelv
