// The dynamic JSON value tree that the server reads and writes every message with, and
// that the conversion from JSON reads. A value is two machine words; arrays, members and
// strings live in an arena (std::pmr) and are released with it. Strings hold UTF-8 bytes
// and may point into the text they were read from, which must then outlive the tree.
//
// Builders and readers allocate from the given memory resource; std::bad_alloc is caught
// where the caller decides what OutOfMemory means.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory_resource>
#include <new>
#include <span>
#include <string_view>
#include <vector>

#include "base/out_of_memory.h"

namespace kelv {

enum class JsonKind : std::uint8_t { null, boolean, integer, floating, number_string, string, array, object };

struct JsonMember;

class JsonValue {
 public:
  JsonValue() = default;  // null

  // Inline, so that the reader composes values in place. Sizes past 32 bits throw
  // std::bad_alloc.
  static JsonValue boolean(bool value) { return make(JsonKind::boolean, {.boolean = value}, 0); }
  static JsonValue integer(std::int64_t value) { return make(JsonKind::integer, {.integer = value}, 0); }
  static JsonValue floating(double value) { return make(JsonKind::floating, {.floating = value}, 0); }
  // The bytes of a number that fits neither integer nor finite float; not copied.
  static JsonValue number_string(std::string_view digits) {
    return make(JsonKind::number_string, {.text = digits.data()}, digits.size());
  }
  // Not copied: `text` must outlive the value (a literal, the input, or arena bytes).
  static JsonValue string(std::string_view text) { return make(JsonKind::string, {.text = text.data()}, text.size()); }
  // Copies `text` into `memory`.
  static JsonValue copy_string(std::string_view text, std::pmr::memory_resource* memory);
  static JsonValue array(std::span<const JsonValue> items) {  // not copied
    return make(JsonKind::array, {.items = items.data()}, items.size());
  }
  static JsonValue object(std::span<const JsonMember> members);  // not copied

  JsonKind kind() const { return static_cast<JsonKind>(shape_ >> 32); }
  bool is_null() const { return kind() == JsonKind::null; }
  bool is_string() const { return kind() == JsonKind::string; }
  bool is_object() const { return kind() == JsonKind::object; }
  bool is_array() const { return kind() == JsonKind::array; }
  bool is_integer() const { return kind() == JsonKind::integer; }

  bool as_bool() const { return payload_.boolean; }
  std::int64_t as_integer() const { return payload_.integer; }
  double as_float() const { return payload_.floating; }
  // The text of a string or of a number string.
  std::string_view as_string() const { return {payload_.text, size()}; }
  // Empty for other kinds.
  std::span<const JsonValue> items() const {
    if (kind() != JsonKind::array) return {};
    return {payload_.items, size()};
  }
  std::span<const JsonMember> members() const;

  // The member with this key (compared byte for byte), or nullptr; nullptr for non-objects.
  const JsonValue* get(std::string_view key) const;

 private:
  union Payload {
    bool boolean;
    std::int64_t integer;
    double floating;
    const char* text;
    const JsonValue* items;
    const JsonMember* members;
  };

  static JsonValue make(JsonKind kind, Payload payload, std::size_t size) {
    if (size > UINT32_MAX) fail_allocation();
    JsonValue value;
    value.payload_ = payload;
    value.shape_ = size | static_cast<std::uint64_t>(kind) << 32;
    return value;
  }

  std::uint32_t size() const { return static_cast<std::uint32_t>(shape_); }

  Payload payload_{.integer = 0};
  // The size (low 32 bits) and the kind (above), in one word, so that a value is made and
  // copied as two whole words: a value written in pieces and soon read back whole stalls
  // the processor.
  std::uint64_t shape_ = 0;
};

struct JsonMember {
  std::string_view key;
  JsonValue value;
};

inline JsonValue JsonValue::object(std::span<const JsonMember> members) {
  return make(JsonKind::object, {.members = members.data()}, members.size());
}

inline std::span<const JsonMember> JsonValue::members() const {
  if (kind() != JsonKind::object) return {};
  return {payload_.members, size()};
}

namespace detail {

// Whether the first and the last word of two texts of `size` bytes (at least a word) match.
template <class Word>
bool same_end_words(const char* x, const char* y, std::size_t size) {
  Word x0, y0, x1, y1;
  std::memcpy(&x0, x, sizeof(Word));
  std::memcpy(&y0, y, sizeof(Word));
  std::memcpy(&x1, x + size - sizeof(Word), sizeof(Word));
  std::memcpy(&y1, y + size - sizeof(Word), sizeof(Word));
  return x0 == y0 && x1 == y1;
}

}  // namespace detail

// Byte-for-byte equality of two keys, quick for the short keys objects usually have: the
// bytes are compared as at most two overlapping words, with no call.
inline bool same_key(std::string_view a, std::string_view b) {
  std::size_t size = a.size();
  if (size != b.size()) return false;
  if (size > 16) return std::memcmp(a.data(), b.data(), size) == 0;
  if (size >= 8) return detail::same_end_words<std::uint64_t>(a.data(), b.data(), size);
  if (size >= 4) return detail::same_end_words<std::uint32_t>(a.data(), b.data(), size);
  for (std::size_t i = 0; i < size; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Collects the items of an array, then hands them over as one exact-size arena array.
class JsonArrayBuilder {
 public:
  explicit JsonArrayBuilder(std::pmr::memory_resource* memory) : items_(memory) {}
  void reserve(std::size_t count) { items_.reserve(count); }
  void append(JsonValue value) { items_.push_back(value); }
  std::size_t size() const { return items_.size(); }
  JsonValue finish();

 private:
  std::pmr::vector<JsonValue> items_;
};

// Collects members in insertion order; putting an existing key replaces its value in place.
class JsonObjectBuilder {
 public:
  explicit JsonObjectBuilder(std::pmr::memory_resource* memory) : members_(memory) {}
  void put(std::string_view key, JsonValue value);
  JsonValue finish();

 private:
  std::pmr::vector<JsonMember> members_;
};

}  // namespace kelv
