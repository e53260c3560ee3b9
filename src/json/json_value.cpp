// Constructors, member lookup and the array and object builders of the JSON value tree.
#include "json/json_value.h"

#include <cstring>
#include <limits>
#include <new>

namespace kelv {
namespace {

// An exact-size copy of `items` in `memory`; nothing is allocated for an empty list.
template <class T>
const T* copy_to_arena(std::span<const T> items, std::pmr::memory_resource* memory) {
  if (items.empty()) return nullptr;
  void* bytes = memory->allocate(items.size_bytes(), alignof(T));
  std::memcpy(bytes, items.data(), items.size_bytes());
  return static_cast<const T*>(bytes);
}

}  // namespace

JsonValue JsonValue::copy_string(std::string_view text, std::pmr::memory_resource* memory) {
  return string({copy_to_arena(std::span<const char>(text), memory), text.size()});
}

const JsonValue* JsonValue::get(std::string_view key) const {
  for (const JsonMember& member : members()) {
    if (same_key(member.key, key)) return &member.value;
  }
  return nullptr;
}

JsonValue JsonArrayBuilder::finish() {
  std::span<const JsonValue> items(items_);
  return JsonValue::array({copy_to_arena(items, items_.get_allocator().resource()), items.size()});
}

void JsonObjectBuilder::put(std::string_view key, JsonValue value) {
  for (JsonMember& member : members_) {
    if (same_key(member.key, key)) {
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
