// Merging the shapes of JSON values, one walk over each value on an explicit stack, so that
// any nesting depth is safe.
#include "notation/json_shapes.h"

#include <algorithm>

namespace kelv {
namespace {

// Places with more fields than this find a key through a table rather than a scan.
constexpr std::size_t kLinearLookup = 16;

// The annotation a scalar gives: a number too large for 64 bits, like any string, is @str.
JsonKind annotation_of(const JsonValue& value) {
  switch (value.kind()) {
    case JsonKind::boolean:
    case JsonKind::integer:
    case JsonKind::floating: return value.kind();
    default: return JsonKind::string;
  }
}

bool shows_nothing(ShapeKind kind) { return kind == ShapeKind::none || kind == ShapeKind::empty_array; }

std::uint8_t kind_bit(JsonKind kind) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(kind)); }
std::uint8_t kind_bit(const JsonValue& value) { return kind_bit(value.kind()); }

// The kinds of value that change nothing at a place of this shape: a null anywhere, and a
// scalar once the place shows a kind, except a float where integers were.
std::uint8_t quiet_kinds(ShapeKind kind, JsonKind annotation) {
  unsigned quiet = kind_bit(JsonKind::null);
  if (shows_nothing(kind)) return static_cast<std::uint8_t>(quiet);
  quiet |= kind_bit(JsonKind::boolean) | kind_bit(JsonKind::integer) | kind_bit(JsonKind::floating) |
           kind_bit(JsonKind::number_string) | kind_bit(JsonKind::string);
  if (kind == ShapeKind::scalar && annotation == JsonKind::integer) quiet &= ~unsigned{kind_bit(JsonKind::floating)};
  return static_cast<std::uint8_t>(quiet);
}

}  // namespace

Shapes::Shapes(std::pmr::memory_resource* memory) : keys_(memory) { shapes_.emplace_back(); }

void Shapes::merge_document(const JsonValue& value) {
  origin_ = {};
  visit(value, kRoot);
  walk();
}

void Shapes::merge_row(const JsonValue& element, std::uint32_t index) {
  row_ = index;
  origin_ = {index, true};
  if (shows_nothing(shapes_[kRoot].kind)) decide(kRoot, ShapeKind::objects);
  if (element.is_object()) {
    push_members(element, kRoot);
    walk();
  } else {
    unfit();
  }
}

void Shapes::check_plain_entry(const JsonValue& element, std::uint32_t index) {
  origin_ = {index, true};
  if (element.is_object()) {
    unfit();
  } else if (element.is_array()) {
    walks_.push_back({&element, kRoot, 0, WalkKind::plain, false});
    walk();
  }
}

void Shapes::settle() {
  for (std::uint32_t place : unsorted_) {
    Shape& shape = shapes_[place];
    auto by_key = [](const ShapeField& a, const ShapeField& b) { return a.key < b.key; };
    shape.unsorted = false;
    if (std::is_sorted(shape.fields.begin(), shape.fields.end(), by_key)) {
      shape.sorted.clear();
      continue;
    }
    shape.sorted.assign(shape.fields.begin(), shape.fields.end());
    std::sort(shape.sorted.begin(), shape.sorted.end(), by_key);
  }
  unsorted_.clear();
}

// A value at a place: the first that shows a kind decides the place's kind; an object or an
// array of objects where the place holds something else is unfit, and is not looked into.
void Shapes::visit(const JsonValue& value, std::uint32_t place) {
  ShapeKind kind = shapes_[place].kind;
  switch (value.kind()) {
    case JsonKind::null: return;
    case JsonKind::object:
      if (shows_nothing(kind)) decide(place, ShapeKind::object);
      if (shapes_[place].kind != ShapeKind::object) return unfit();
      push_members(value, place);
      return;
    case JsonKind::array: {
      auto items = value.items();
      if (items.empty()) {
        if (kind == ShapeKind::none) decide(place, ShapeKind::empty_array);
        return;
      }
      if (items.front().is_object()) {
        if (shows_nothing(kind)) decide(place, ShapeKind::objects);
        if (shapes_[place].kind != ShapeKind::objects) return unfit();
        walks_.push_back({&value, place, 0, WalkKind::rows, false});
        return;
      }
      if (shows_nothing(kind)) {
        decide(place, ShapeKind::array, annotation_of(items.front()));
      } else if (kind == ShapeKind::array) {
        widen(place, annotation_of(items.front()));
      }
      // Only a container inside a plain array needs a look.
      for (std::uint32_t i = 0; i < items.size(); ++i) {
        if (items[i].is_object() || items[i].is_array()) {
          walks_.push_back({&value, place, i, WalkKind::plain, false});
          return;
        }
      }
      return;
    }
    default:
      if (shows_nothing(kind)) {
        decide(place, ShapeKind::scalar, annotation_of(value));
      } else if (kind == ShapeKind::scalar) {
        widen(place, annotation_of(value));
      }
      return;
  }
}

void Shapes::walk() {
  while (!walks_.empty()) {
    Walk& top = walks_.back();
    switch (top.kind) {
      case WalkKind::members: {
        // Members straight through while they change nothing; one that may push a walk,
        // which moves the stack, ends the loop.
        auto members = top.value->members();
        auto count = static_cast<std::uint32_t>(members.size());
        std::uint32_t place = top.place;
        bool fresh = top.fresh;
        const ShapeField* fields = shapes_[place].fields.data();
        std::size_t field_count = shapes_[place].fields.size();
        std::uint32_t position = top.next;
        for (; position < count; ++position) {
          const JsonMember& member = members[position];
          std::uint32_t child;
          if (!fresh && position < field_count && same_key(fields[position].key, member.key)) {
            child = fields[position].shape;  // the usual case: the members' order repeats
          } else {
            // Keys are unique within an object: into a place with no fields yet, every one is new.
            std::uint32_t field = fresh ? add_field(place, member.key, position) : field_for(place, member.key, position);
            const Shape& shape = shapes_[place];
            fields = shape.fields.data();
            field_count = shape.fields.size();
            child = fields[field].shape;
          }
          const JsonValue& value = member.value;
          if (shapes_[child].quiet & kind_bit(value)) continue;
          top.next = position + 1;
          if (value.is_object() || value.is_array()) {
            visit(value, child);
            break;
          }
          visit(value, child);
        }
        if (position == count) walks_.pop_back();
        break;
      }
      case WalkKind::rows: {
        auto items = top.value->items();
        if (top.next == items.size()) {
          walks_.pop_back();
          break;
        }
        const JsonValue& element = items[top.next++];
        std::uint32_t place = top.place;
        if (element.is_object()) {
          push_members(element, place);
        } else {
          unfit();
        }
        break;
      }
      case WalkKind::plain: {
        // Scalars need no look; only a container inside is walked or counted.
        auto items = top.value->items();
        while (top.next < items.size() && !items[top.next].is_object() && !items[top.next].is_array()) ++top.next;
        if (top.next == items.size()) {
          walks_.pop_back();
          break;
        }
        const JsonValue& element = items[top.next++];
        if (element.is_object()) {
          unfit();
        } else {
          walks_.push_back({&element, kRoot, 0, WalkKind::plain, false});
        }
        break;
      }
    }
  }
}

void Shapes::push_members(const JsonValue& object, std::uint32_t place) {
  Shape& shape = shapes_[place];
  ++shape.objects;
  walks_.push_back({&object, place, 0, WalkKind::members, shape.fields.empty()});
}

std::uint64_t Shapes::least_separators() const {
  std::uint64_t separators = 0;
  for (const Shape& shape : shapes_) {
    if (!shape.fields.empty()) separators += shape.objects * (shape.fields.size() - 1);
  }
  return separators;
}

void Shapes::decide(std::uint32_t place, ShapeKind kind, JsonKind annotation) {
  Shape& shape = shapes_[place];
  shape.kind = kind;
  shape.annotation = annotation;
  shape.quiet = quiet_kinds(kind, annotation);
  shape.objects_since = row_;
  if (row_ > 0) changed_ = true;
}

// Integers in some values and floats in others are floats.
void Shapes::widen(std::uint32_t place, JsonKind annotation) {
  Shape& shape = shapes_[place];
  if (shape.annotation != JsonKind::integer || annotation != JsonKind::floating) return;
  shape.annotation = JsonKind::floating;
  shape.quiet = quiet_kinds(shape.kind, shape.annotation);
  if (row_ > 0) changed_ = true;
}

std::uint32_t Shapes::field_for(std::uint32_t place, std::string_view key, std::uint32_t position) {
  Shape& shape = shapes_[place];
  auto& fields = shape.fields;
  if (position < fields.size() && same_key(fields[position].key, key)) return position;
  if (fields.size() <= kLinearLookup) {
    for (std::uint32_t i = 0; i < fields.size(); ++i) {
      if (same_key(fields[i].key, key)) return i;
    }
  } else {
    if (shape.lookup == kNoLookup) {
      shape.lookup = static_cast<std::uint32_t>(lookups_.size());
      auto& lookup = lookups_.emplace_back();
      for (std::uint32_t i = 0; i < fields.size(); ++i) lookup.emplace(fields[i].key, i);
    }
    auto& lookup = lookups_[shape.lookup];
    auto found = lookup.find(key);
    if (found != lookup.end()) return found->second;
  }
  return add_field(place, key, position);
}

std::uint32_t Shapes::add_field(std::uint32_t place, std::string_view key, std::uint32_t position) {
  auto* copy = static_cast<char*>(keys_.allocate(key.size() == 0 ? 1 : key.size(), 1));
  std::copy(key.begin(), key.end(), copy);
  auto child = static_cast<std::uint32_t>(shapes_.size());
  shapes_.emplace_back();
  Shape& shape = shapes_[place];
  auto field = static_cast<std::uint32_t>(shape.fields.size());
  shape.fields.push_back({std::string_view(copy, key.size()), child, position});
  if (shape.lookup != kNoLookup) lookups_[shape.lookup].emplace(shape.fields.back().key, field);
  if (!shape.unsorted) {
    shape.unsorted = true;
    unsorted_.push_back(place);
  }
  if (shape.objects_since < row_) reshaped_ = true;
  if (row_ > 0) changed_ = true;
  return field;
}

// The unfit value is the current entry of the innermost walk, or the origin itself.
void Shapes::unfit() {
  if (unfit_count_++ > 0) return;
  if (origin_.in_array) first_unfit_.push_back({{}, origin_.row, true});
  for (const Walk& walk : walks_) {
    std::uint32_t current = walk.next - 1;
    if (walk.kind == WalkKind::members) {
      first_unfit_.push_back({std::string(walk.value->members()[current].key), 0, false});
    } else {
      first_unfit_.push_back({{}, current, true});
    }
  }
}

}  // namespace kelv
