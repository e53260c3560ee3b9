// The conversion from JSON called directly: floats in shortest positional digits over many
// values, the round trip of generated documents through to_json with the values that
// cannot make it reported, and allocation failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory_resource>
#include <random>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_reader.h"
#include "notation/conversions.h"
#include "notation/parser.h"

namespace kelv {
namespace {

// The float in a one-element array, as from_json writes it (without the brackets). Each
// call has its own arena, released when it returns.
std::string converted_float(std::string_view json_number) {
  std::pmr::monotonic_buffer_resource arena;
  std::string json = "[";
  json.append(json_number).append("]");
  auto kelv = from_json(json, &arena);
  if (!kelv.ok() || kelv->size() < 2) return "failed: " + json;
  return std::string(kelv->substr(1, kelv->size() - 2));
}

// `head`, `zeros` zeros, then `tail`.
std::string padded(std::string_view head, std::size_t zeros, std::string_view tail = "") {
  std::string text(head);
  return text.append(zeros, '0').append(tail);
}

TEST(FromJsonFloats, WritesTheShortestDigitsPositionally) {
  const struct {
    const char* json;
    std::string kelv;
  } cases[] = {
      {"1e30", padded("1", 30)},
      {"5e30", padded("5", 30)},
      {"-1e30", padded("-1", 30)},
      {"1e38", padded("1", 38)},
      {"1.5e300", padded("15", 299)},
      {"9007199254740992e0", "9007199254740992"},  // 2^53
      {"9007199254740994e0", "9007199254740994"},  // 2^53 + 2
      {"1e21", padded("1", 21)},
      {"1e22", padded("1", 22)},
      {"1e23", padded("1", 23)},
      {"1.7976931348623157e308", padded("17976931348623157", 292)},
      {"5e-324", padded("0.", 323, "5")},
      {"0.1", "0.1"},
      {"1e-7", "0.0000001"},
      {"-0.0", "-0"},
      {"2.0", "2"},
      {"123456.789e3", "123456789"},
      {"1.25e-3", "0.00125"},
  };
  for (const auto& c : cases) EXPECT_EQ(converted_float(c.json), c.kelv) << c.json;
}

// The digits of a positional text with its sign, point and the zeros that only place
// them taken away, as they compare with the digits of a scientific form.
std::string significant_digits(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits += c;
  }
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return digits;
}

bool is_positional(std::string_view text) {
  if (text.starts_with('-')) text.remove_prefix(1);
  std::size_t point = text.find('.');
  std::string_view whole = text.substr(0, point);
  if (whole.empty() || (whole.size() > 1 && whole[0] == '0')) return false;
  if (point != std::string_view::npos && (point + 1 == text.size() || text.back() == '0')) return false;
  return text.find_first_not_of("0123456789.") == std::string_view::npos;
}

// Any finite double, given in exponent form so that it reads as a float, comes out in
// positional form, reads back as itself, and has the digits of the shortest form.
TEST(FromJsonFloats, AnyDoubleReadsBackWithTheShortestDigits) {
  std::mt19937_64 random(12345);
  std::vector<double> values = {123456789012345.6, 999999999999999.0, 1e15, 1e15 + 1, 0.3, 4.35, 1.005,
                                9007199254740993.0, 2.2250738585072014e-308, 4.9406564584124654e-324};
  for (int i = 0; i < 3000; ++i) {
    // Short decimals, as exports hold them, and arbitrary bit patterns.
    auto digits = static_cast<double>(random() % 100000000);
    values.push_back(digits / static_cast<double>(std::uint64_t{1} << (random() % 20)));
    values.push_back(-digits / 1000.0);
    std::uint64_t bits = random();
    double any;
    std::memcpy(&any, &bits, sizeof any);
    if (std::isfinite(any)) values.push_back(any);
  }
  for (double value : values) {
    char scientific[64];
    auto end = std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific).ptr;
    std::string_view json(scientific, static_cast<std::size_t>(end - scientific));
    std::string kelv = converted_float(json);
    ASSERT_TRUE(is_positional(kelv)) << json << " gave " << kelv;
    double back = 0;
    std::from_chars(kelv.data(), kelv.data() + kelv.size(), back);
    ASSERT_EQ(back, value) << json << " gave " << kelv;
    ASSERT_EQ(std::signbit(back), std::signbit(value)) << json;
    ASSERT_EQ(significant_digits(kelv), significant_digits(json.substr(0, json.find('e')))) << json;
  }
}

// JSON documents shaped as exports are: the elements of an array of objects share one
// shape, though any of them, the first too, may lack a key, hold null where others hold a
// value, or an empty array where others hold objects; integers and floats mix. Some hold a
// value that no header can hold: an object in a plain array, or an element that is no
// object among objects. The generator knows when it planted one.
class JsonGenerator {
 public:
  explicit JsonGenerator(std::uint64_t seed) : random_(seed) {}

  struct Document {
    std::string json;
    bool unholdable = false;
  };

  Document document() {
    Value root;
    switch (random_() % 6) {
      case 0: root = value(shape(0, Kind::object)); break;
      case 1:
      case 2:
      case 3: root = rows(shape(0, Kind::object), 1 + random_() % 6); break;
      case 4: root = value(shape(0, Kind::list)); break;
      default: root = leaf(scalar()); break;
    }
    Document made;
    if (chance(15)) made.unholdable = plant(root);
    made.json = text_of(root);
    return made;
  }

 private:
  enum class Kind { scalar, object, objects, list };
  struct Shape {
    Kind kind = Kind::scalar;
    std::vector<std::pair<std::string, Shape>> members;  // object; objects: of each element
  };
  // A JSON value under construction: a scalar's text, or an array, or an object.
  struct Value {
    std::string scalar;
    Kind kind = Kind::scalar;  // scalar, list (any array) or object
    std::vector<Value> items;
    std::vector<std::pair<std::string, Value>> members;
    bool of_objects = false;  // an array made as an array of objects
  };

  bool chance(unsigned percent) { return random_() % 100 < percent; }

  static Value leaf(std::string text) {
    Value made;
    made.scalar = std::move(text);
    return made;
  }

  Shape shape(int depth, Kind kind) {
    Shape made{kind, {}};
    if (kind == Kind::scalar || kind == Kind::list) return made;
    std::set<std::string> keys;
    for (auto n = random_() % 5; n > 0; --n) {
      std::string key = text();
      if (!keys.insert(decoded(key)).second) continue;
      Kind member = depth >= 2 ? Kind::scalar : static_cast<Kind>(random_() % 4);
      if (chance(40)) member = Kind::scalar;
      made.members.emplace_back(key, shape(depth + 1, member));
    }
    return made;
  }

  Value rows(const Shape& element, std::uint64_t count) {
    Value array{"", Kind::list, {}, {}, true};
    for (; count > 0; --count) array.items.push_back(object(element));
    return array;
  }

  Value object(const Shape& shape) {
    Value made{"", Kind::object, {}, {}, false};
    for (const auto& [key, member] : shape.members) {
      if (chance(25)) continue;  // an optional key, in any element
      made.members.emplace_back(key, value(member));
    }
    if (chance(30)) std::shuffle(made.members.begin(), made.members.end(), random_);
    return made;
  }

  Value value(const Shape& shape) {
    if (shape.kind != Kind::scalar && chance(15)) return leaf("null");
    switch (shape.kind) {
      case Kind::scalar: return leaf(scalar());
      case Kind::list: {
        Value list{"", Kind::list, {}, {}, false};
        for (auto n = random_() % 4; n > 0; --n) list.items.push_back(leaf(scalar()));
        return list;
      }
      case Kind::object: return object(shape);
      case Kind::objects: return rows(Shape{Kind::object, shape.members}, random_() % 4);
    }
    return leaf("null");
  }

  // Makes one value that no header holds, where a container allows it: an object after the
  // first element of a plain array, or a non-object after the first element of an array of
  // objects. False if the document has no such place.
  bool plant(Value& root) {
    std::vector<Value*> arrays;
    std::vector<Value*> pending = {&root};
    while (!pending.empty()) {
      Value* next = pending.back();
      pending.pop_back();
      if (next->kind == Kind::list && !next->items.empty()) arrays.push_back(next);
      for (Value& item : next->items) pending.push_back(&item);
      for (auto& member : next->members) pending.push_back(&member.second);
    }
    if (arrays.empty()) return false;
    Value& array = *arrays[random_() % arrays.size()];
    auto at = array.items.begin() + static_cast<std::ptrdiff_t>(1 + random_() % array.items.size());
    if (array.of_objects) {
      array.items.insert(at, chance(50) ? leaf(scalar()) : Value{"", Kind::list, {leaf("1")}, {}, false});
    } else {
      array.items.insert(at, Value{"", Kind::object, {}, {{"x", leaf("1")}}, false});
    }
    return true;
  }

  std::string text_of(const Value& value) {
    switch (value.kind) {
      case Kind::scalar: return value.scalar;
      case Kind::object: {
        std::string out = "{";
        for (const auto& [key, member] : value.members) {
          out.append(out.size() > 1 ? ",\"" : "\"").append(key).append("\":").append(text_of(member));
        }
        return out.append("}");
      }
      default: {
        std::string out = "[";
        for (const Value& item : value.items) out.append(out.size() > 1 ? "," : "").append(text_of(item));
        return out.append("]");
      }
    }
  }

  std::string scalar() {
    switch (random_() % 9) {
      case 0: return "null";
      case 1: return chance(50) ? "true" : "false";
      case 2: return std::to_string(static_cast<std::int64_t>(random_()) >> (random_() % 64));
      case 3: return "123456789012345678901234567890";
      case 4: {
        std::uint64_t bits = random_();
        double any;
        std::memcpy(&any, &bits, sizeof any);
        if (!std::isfinite(any)) any = 2.0;
        char digits[64];
        auto end = std::to_chars(digits, digits + sizeof digits, any, std::chars_format::scientific).ptr;
        return std::string(digits, end);
      }
      case 5: return std::to_string(random_() % 1000) + "." + std::to_string(random_() % 100);
      default: {
        std::string quoted = "\"";
        return quoted.append(text()).append("\"");
      }
    }
  }

  // Keys are unique once read: "\u00e9" reads as the piece written as two UTF-8 bytes.
  static std::string decoded(std::string key) {
    for (auto at = key.find("\\u00e9"); at != std::string::npos; at = key.find("\\u00e9")) key.replace(at, 6, "\xC3\xA9");
    return key;
  }

  // String contents as JSON writes them, from pieces that test the quoting rules.
  std::string text() {
    static const char* const kPieces[] = {
        "a",  "Bob", " ",  "1",   "0",    ".",     "-",     "e5",     ",",      "(",           ")",
        "[",  "]",   "{",  "}",   ":",    "@",     "\\\"",  "\\\\",   "/",      "*",           "\\t",
        "\\n", "\\r", "\\u0001", "\xC3\xA9", "true", "false", "null", "int", "\\u00e9", "\\ud83d\\ude00"};
    std::string out;
    for (auto n = random_() % 4; n > 0; --n) out += kPieces[random_() % std::size(kPieces)];
    return out;
  }

  std::mt19937_64 random_;
};

double number_of(const JsonValue& value) {
  if (value.kind() == JsonKind::integer) return static_cast<double>(value.as_integer());
  if (value.kind() == JsonKind::floating) return value.as_float();
  double number = 0;
  std::from_chars(value.as_string().data(), value.as_string().data() + value.as_string().size(), number);
  return number;
}

bool is_numeric(const JsonValue& value) {
  return value.kind() == JsonKind::integer || value.kind() == JsonKind::floating ||
         value.kind() == JsonKind::number_string;
}

// The same data, with members in any order, a missing member the same as null, and
// numbers compared by value (an integral float comes back as an integer).
bool same_data(const JsonValue& a, const JsonValue& b) {
  if (is_numeric(a) || is_numeric(b)) {
    if (a.is_integer() && b.is_integer()) return a.as_integer() == b.as_integer();
    return is_numeric(a) && is_numeric(b) && number_of(a) == number_of(b);
  }
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case JsonKind::null: return true;
    case JsonKind::boolean: return a.as_bool() == b.as_bool();
    case JsonKind::string: return a.as_string() == b.as_string();
    case JsonKind::array:
      return std::equal(a.items().begin(), a.items().end(), b.items().begin(), b.items().end(), same_data);
    default: break;
  }
  static const JsonValue kNull;
  auto members_in = [](const JsonValue& some, const JsonValue& other) {
    return std::all_of(some.members().begin(), some.members().end(), [&](const JsonMember& member) {
      const JsonValue* found = other.get(member.key);
      return same_data(member.value, found != nullptr ? *found : kNull);
    });
  };
  return members_in(a, b) && members_in(b, a);
}

// Every tuple paired with a schema, nested ones included, holds one value per field.
void expect_full_tuples(Children fields, Node tuple, const std::string& kelv) {
  ASSERT_EQ(tuple.child_count(), fields.size()) << kelv;
  auto value_at = tuple.children().begin();
  for (Node field : fields) {
    Node value = *value_at++;
    if (!field.has_children()) continue;
    Node type = field.first_child();
    if (type.kind() == NodeKind::schema && value.kind() == NodeKind::tuple) {
      expect_full_tuples(type.children(), value, kelv);
    } else if (type.kind() == NodeKind::array_type && value.kind() == NodeKind::array) {
      for (Node element : value.children()) {
        if (element.kind() == NodeKind::tuple) expect_full_tuples(type.first_child().children(), element, kelv);
      }
    }
  }
}

void expect_full_tuples(const std::string& kelv) {
  auto document = parse(kelv, std::pmr::get_default_resource());
  ASSERT_TRUE(document.ok());
  ASSERT_TRUE(document->failures().empty()) << kelv << document->failures()[0].message;
  Children entries = document->root().children();
  Children fields;
  if (!entries.empty() && entries.front().kind() == NodeKind::schema) fields = entries.front().children();
  if (!entries.empty() && entries.front().kind() == NodeKind::array_type) {
    fields = entries.front().first_child().children();
  }
  for (Node entry : entries.empty() ? entries : entries.rest()) {
    if (entry.kind() == NodeKind::tuple) expect_full_tuples(fields, entry, kelv);
  }
  document->release();
}

// Generated JSON documents convert to Kelv texts without parse failures whose tuples hold
// every value, and back with to_json to the same data, whichever element lacks a key or
// holds null; those holding a value that no header holds are reported instead.
TEST(FromJson, RoundTripsThroughToJson) {
  std::size_t unholdable = 0;
  for (std::uint64_t seed = 1; seed <= 5000; ++seed) {
    auto [json, planted] = JsonGenerator(seed).document();
    std::pmr::monotonic_buffer_resource arena;
    auto original = read_json(json, &arena);
    ASSERT_TRUE(original.ok()) << json;
    UnfitValues unfit;
    auto kelv = from_json(json, &arena, &unfit);
    ASSERT_TRUE(kelv.ok()) << json;
    std::string kelv_text(*kelv);
    if (planted) {
      ++unholdable;
      EXPECT_GT(unfit.count, 0u) << json << "\n" << kelv_text;
      continue;
    }
    ASSERT_EQ(unfit.count, 0u) << json << "\n" << kelv_text << "\n" << unfit.first_path;
    expect_full_tuples(kelv_text);
    if (HasFatalFailure()) FAIL() << json;
    auto back = to_json(kelv_text, &arena);
    ASSERT_TRUE(back.ok()) << json << "\n" << kelv_text;
    auto read_back = read_json(*back, &arena);
    ASSERT_TRUE(read_back.ok()) << json << "\n" << kelv_text << "\n" << std::string_view(*back);
    ASSERT_TRUE(same_data(*original, *read_back)) << json << "\n" << kelv_text << "\n" << std::string_view(*back);
  }
  EXPECT_GT(unholdable, 300u);
}

TEST(FromJsonMemory, AllocationFailureIsOutOfMemory) {
  for (const char* json : {R"({"a":[1,{"b":"c"}]})", R"([{"a":1},{"a":2}])", "[1,2]", R"("a longer text than fits inline")"}) {
    auto kelv = from_json(json, std::pmr::null_memory_resource());
    ASSERT_FALSE(kelv.ok()) << json;
    EXPECT_EQ(kelv.error(), Error::OutOfMemory) << json;
  }
}

}  // namespace
}  // namespace kelv
