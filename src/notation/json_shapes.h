// The shapes that the conversion from JSON writes its headers from. A place is a field, or
// the elements of an array of objects; its shape is merged over every value that stands
// there: the keys of all its objects, and the kind of the first value that shows one. A
// value that no header can hold at its place is counted, with the path of the first, since
// its Kelv text will not convert back to the same data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "json/json_value.h"

namespace kelv {

enum class ShapeKind : std::uint8_t {
  none,         // nothing but nulls so far: written @str
  empty_array,  // nulls and empty arrays: @[str]
  scalar,       // @bool, @int, @float or @str, after `annotation`
  array,        // a plain array, its elements annotated after `annotation`
  object,       // a nested schema of `fields`
  objects,      // an array of objects, each element a tuple of `fields`
};

struct ShapeField {
  std::string_view key;        // in the shapes' own memory
  std::uint32_t shape;         // the place of this key's values
  std::uint32_t position;      // where the key stood in the object that brought it: later
                               // objects tend to repeat their members' order
};

// No key table: see Shape::lookup.
inline constexpr std::uint32_t kNoLookup = UINT32_MAX;

struct Shape {
  Shape() = default;
  // Moved, never copied, as the list of shapes grows: writers hold pointers to the fields,
  // which a move keeps where they are.
  Shape(Shape&&) = default;
  Shape(const Shape&) = delete;
  Shape& operator=(const Shape&) = delete;

  // The fields in ascending byte order of their keys.
  std::span<const ShapeField> sorted_fields() const { return sorted.empty() ? fields : sorted; }

  ShapeKind kind = ShapeKind::none;
  // scalar: boolean, integer, floating or string; array: the same for its elements.
  JsonKind annotation = JsonKind::string;
  // Bits by JsonKind: the kinds of value that change nothing here and need no look.
  std::uint8_t quiet = 1;  // null
  bool unsorted = false;  // fields were added since they were last put in order
  // object and objects: the top-level element that made the place hold objects, and how
  // many objects were merged here.
  std::uint32_t objects_since = 0;
  std::uint64_t objects = 0;
  // An index into the key tables, made once an object with many members has them out of
  // order, or kNoLookup.
  std::uint32_t lookup = kNoLookup;
  std::vector<ShapeField> fields;  // in the order first met
  std::vector<ShapeField> sorted;  // the same in order, unless `fields` are in order already
};

// One step of a value path: a field's key, or an element's index.
struct PathStep {
  std::string key;
  std::uint64_t index = 0;
  bool is_index = false;
};

class Shapes {
 public:
  // The place of the whole document, or of every element of a top-level array of objects.
  static constexpr std::uint32_t kRoot = 0;

  explicit Shapes(std::pmr::memory_resource* memory);

  // A whole document that is no array.
  void merge_document(const JsonValue& value);
  // Element `index` of a top-level array whose first element is an object.
  void merge_row(const JsonValue& element, std::uint32_t index);
  // Element `index` of a top-level array whose first element is no object: nothing is
  // merged, but objects inside are values no header holds.
  void check_plain_entry(const JsonValue& element, std::uint32_t index);

  // Sorts the fields added since the last call; the shapes are then ready for writing.
  void settle();

  const Shape& at(std::uint32_t place) const { return shapes_[place]; }
  // Whether an object place that earlier top-level rows were written against gained a key
  // since: those rows lack its value and must be written again.
  bool reshaped() const { return reshaped_; }
  // Whether anything in the shapes changed after the first top-level row.
  bool changed() const { return changed_; }

  // The separators alone that tuples after these shapes hold, one fewer than the fields for
  // every object merged: a bound below the size of the text, known before writing it. Keys
  // that differ from element to element make it grow with the square of the rows.
  std::uint64_t least_separators() const;

  std::size_t unfit_count() const { return unfit_count_; }
  // The path of the first value no header holds: each step after "$".
  const std::vector<PathStep>& first_unfit() const { return first_unfit_; }

 private:
  enum class WalkKind : std::uint8_t {
    members,  // an object at an object place: its members into the place's fields
    rows,     // an array at a place of objects: each element's members into its fields
    plain,    // a plain array: objects inside are unfit
  };
  struct Walk {
    const JsonValue* value;
    std::uint32_t place;
    std::uint32_t next;
    WalkKind kind;
    bool fresh;  // members: the place had no fields when the walk began
  };

  // Where the current walk began: "$", or element `row` of a top-level array.
  struct Origin {
    std::uint64_t row = 0;
    bool in_array = false;
  };

  void visit(const JsonValue& value, std::uint32_t place);
  void walk();
  void push_members(const JsonValue& object, std::uint32_t place);
  void decide(std::uint32_t place, ShapeKind kind, JsonKind annotation = JsonKind::string);
  void widen(std::uint32_t place, JsonKind annotation);
  std::uint32_t field_for(std::uint32_t place, std::string_view key, std::uint32_t position);
  std::uint32_t add_field(std::uint32_t place, std::string_view key, std::uint32_t position);
  void unfit();

  std::pmr::monotonic_buffer_resource keys_;
  std::vector<Shape> shapes_;
  std::vector<std::unordered_map<std::string_view, std::uint32_t>> lookups_;
  std::vector<Walk> walks_;
  std::vector<std::uint32_t> unsorted_;
  Origin origin_;
  std::uint32_t row_ = 0;
  bool reshaped_ = false;
  bool changed_ = false;
  std::size_t unfit_count_ = 0;
  std::vector<PathStep> first_unfit_;
};

}  // namespace kelv
