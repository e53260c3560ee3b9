// The dynamic JSON value tree that the server reads and writes every message with, and
// that the conversion from JSON reads. A value is two machine words; arrays, members and
// strings live in an arena (std::pmr) and are released with it. Strings hold UTF-8 bytes
// and may point into the text they were read from, which must then outlive the tree.
//
// Builders and readers allocate from the given memory resource; std::bad_alloc is caught
// where the caller decides what OutOfMemory means.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <span>
#include <string_view>
#include <vector>

namespace kelv {

enum class JsonKind : std::uint8_t { null, boolean, integer, floating, number_string, string, array, object };

struct JsonMember;

class JsonValue {
 public:
  JsonValue() = default;  // null

  static JsonValue boolean(bool value);
  static JsonValue integer(std::int64_t value);
  static JsonValue floating(double value);
  // The bytes of a number that fits neither integer nor finite float; not copied.
  static JsonValue number_string(std::string_view digits);
  // Not copied: `text` must outlive the value (a literal, the input, or arena bytes).
  static JsonValue string(std::string_view text);
  // Copies `text` into `memory`.
  static JsonValue copy_string(std::string_view text, std::pmr::memory_resource* memory);
  static JsonValue array(std::span<const JsonValue> items);       // not copied
  static JsonValue object(std::span<const JsonMember> members);   // not copied

  JsonKind kind() const { return kind_; }
  bool is_null() const { return kind_ == JsonKind::null; }
  bool is_string() const { return kind_ == JsonKind::string; }
  bool is_object() const { return kind_ == JsonKind::object; }
  bool is_array() const { return kind_ == JsonKind::array; }
  bool is_integer() const { return kind_ == JsonKind::integer; }

  bool as_bool() const { return payload_.boolean; }
  std::int64_t as_integer() const { return payload_.integer; }
  double as_float() const { return payload_.floating; }
  // The text of a string or of a number string.
  std::string_view as_string() const { return {payload_.text, size_}; }
  std::span<const JsonValue> items() const;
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
  } payload_{.integer = 0};
  std::uint32_t size_ = 0;
  JsonKind kind_ = JsonKind::null;
};

struct JsonMember {
  std::string_view key;
  JsonValue value;
};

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
