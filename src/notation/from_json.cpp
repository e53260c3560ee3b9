// The conversion from JSON to Kelv. The schema is inferred from the data: an object gives a
// header and one tuple, an array whose first element is an object gives a header merged
// over all its elements and one row per element, keys always in ascending byte order.
//
// The writers are mutually recursive in the notation (a cell holds an array whose elements
// are written as whole documents, which hold objects ...), so they run on one explicit stack
// of frames: any nesting depth is safe. A top-level array, the usual shape of an export, is
// read and written one element at a time, each element in reused memory.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory_resource>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/byte_scan.h"
#include "base/out_of_memory.h"
#include "base/powers_of_ten.h"
#include "base/output_buffer.h"
#include "json/json_reader.h"
#include "json/json_value.h"
#include "notation/conversions.h"
#include "notation/field_names.h"
#include "notation/json_shapes.h"
#include "notation/lexer.h"

namespace kelv {
namespace {

// Memory for one element of a top-level array is reset after each element; elements that
// fit in this much never touch fresh memory.
constexpr std::size_t kElementArenaSize = 64 * 1024;
// Objects with more members than this are sorted once for the key lookups of a row.
constexpr std::size_t kLinearLookup = 16;

// For each byte: whether it forces quotes wherever it stands in a string (controls and the
// notation's delimiters), or may (a "/" or "*" that is part of a comment opener or closer).
enum QuoteClass : std::uint8_t { kPlain, kAlwaysQuote, kCommentByte };
constexpr auto kQuoteClasses = [] {
  std::array<QuoteClass, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = kAlwaysQuote;
  for (unsigned char c : std::string_view("\"(),:@[\\]{}")) table[c] = kAlwaysQuote;
  table['/'] = kCommentByte;
  table['*'] = kCommentByte;
  return table;
}();

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A version-like text: an optional "-", then one or more digits and dots ("1.2.3", "...").
bool is_digits_and_dots(std::string_view text) {
  if (text.starts_with('-')) text.remove_prefix(1);
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return is_digit(c) || c == '.'; });
}

// Whether a string value must be written between double quotes to read back as itself.
bool needs_quotes(std::string_view text) {
  if (text.empty() || text.front() == ' ' || text.back() == ' ') return true;
  if (text == "true" || text == "false") return true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    QuoteClass quote_class = kQuoteClasses[static_cast<unsigned char>(text[i])];
    if (quote_class == kPlain) continue;
    if (quote_class == kAlwaysQuote) return true;
    // "/*" or "*/": this byte and the next differ and are both comment bytes.
    if (i + 1 < text.size() && text[i + 1] != text[i] && kQuoteClasses[static_cast<unsigned char>(text[i + 1])] == kCommentByte) {
      return true;
    }
  }
  char first = text.front();
  if (first != '-' && first != '.' && !is_digit(first)) return false;
  return is_number(text) || is_digits_and_dots(text);
}

// The shared output buffer behind a small fixed block: a Kelv text is mostly one-byte
// delimiters and short values, and collecting them here lets the buffer take them in
// large pieces instead of paying its checks for every byte.
class KelvOutput {
 public:
  explicit KelvOutput(OutputBuffer& out) : out_(out) {}

  void append(char byte) {
    if (used_ == kBlockSize) flush();
    block_[used_++] = byte;
  }

  void append(std::string_view bytes) {
    if (bytes.size() <= 16 && kBlockSize - used_ >= 16) {
      // Short pieces, most of a Kelv text, as two fixed-size moves that may overlap.
      if (bytes.size() >= 8) {
        std::memcpy(block_ + used_, bytes.data(), 8);
        std::memcpy(block_ + used_ + bytes.size() - 8, bytes.data() + bytes.size() - 8, 8);
      } else if (bytes.size() >= 4) {
        std::memcpy(block_ + used_, bytes.data(), 4);
        std::memcpy(block_ + used_ + bytes.size() - 4, bytes.data() + bytes.size() - 4, 4);
      } else {
        for (std::size_t i = 0; i < bytes.size(); ++i) block_[used_ + i] = bytes[i];
      }
      used_ += bytes.size();
      return;
    }
    if (bytes.size() > kBlockSize - used_) {
      flush();
      if (bytes.size() > kBlockSize) {
        out_.append(bytes);
        return;
      }
    }
    std::memcpy(block_ + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  }

  void append_signed(std::int64_t value) {
    if (kBlockSize - used_ < 20) flush();
    used_ = static_cast<std::size_t>(std::to_chars(block_ + used_, block_ + kBlockSize, value).ptr - block_);
  }

  void flush() {
    out_.append(std::string_view(block_, used_));
    used_ = 0;
  }

  std::size_t size() const { return out_.size() + used_; }
  std::size_t limit() const { return out_.limit(); }
  // Takes back everything written.
  void restart() {
    used_ = 0;
    out_.truncate(0);
  }
  // Puts `bytes` in place of the first `count` bytes written.
  void replace_start(std::size_t count, std::string_view bytes) {
    flush();
    out_.replace(0, count, bytes);
  }

  bool failed() const { return out_.failed(); }

 private:
  static constexpr std::size_t kBlockSize = 8192;

  OutputBuffer& out_;
  std::size_t used_ = 0;
  char block_[kBlockSize];
};

void write_quoted(std::string_view text, KelvOutput& out) {
  constexpr char kHex[] = "0123456789abcdef";
  out.append('"');
  std::size_t run = 0;
  const char* end = text.data() + text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    i = static_cast<std::size_t>(skip_plain_string_bytes(text.data() + i, end) - text.data());
    if (i == text.size()) break;
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      default: {
        char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(std::string_view(escape, sizeof escape));
      }
    }
  }
  out.append(text.substr(run));
  out.append('"');
}

// A key of letters, digits and "_" is written bare, except a type name: the notation reads
// a bare "int" where a field name belongs as a type, so such a key is quoted like any other.
void write_field_name(std::string_view key, KelvOutput& out) {
  if (is_bare_field_name(key)) {
    out.append(key);
    return;
  }
  out.append('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (key[i] != '"' && key[i] != '\\') continue;
    out.append(key.substr(run, i - run));
    out.append('\\');
    run = i;  // the quote or backslash itself goes out with the next run
  }
  out.append(key.substr(run));
  out.append('"');
}

// The digits of a float that some decimal of at most fifteen significant digits reads as,
// the usual case: that decimal is then the only one of so few digits that reads as this
// double, so it is the shortest, and the one the general algorithm finds. It is found as
// the smallest count of fraction digits k for which the rounded value times 10^k, divided
// back, gives the double again. False if there is no such decimal.
bool write_short_float(double value, KelvOutput& out) {
  double magnitude = std::fabs(value);
  if (!(magnitude < 1e15)) return false;
  for (std::size_t k = 0; k <= 15; ++k) {
    double scaled = std::nearbyint(magnitude * kExactPowersOfTen[k]);
    if (scaled >= 1e15) return false;
    if (scaled / kExactPowersOfTen[k] != magnitude) continue;
    char digits[24];
    char* end = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint64_t>(scaled)).ptr;
    auto count = static_cast<std::size_t>(end - digits);
    if (std::signbit(value)) out.append('-');
    if (count <= k) {  // 0.00ddd
      out.append("0.");
      for (std::size_t zeros = k - count; zeros > 0; --zeros) out.append('0');
      out.append(std::string_view(digits, count));
    } else {
      out.append(std::string_view(digits, count - k));
      if (k > 0) {
        out.append('.');
        out.append(std::string_view(end - k, k));
      }
    }
    return true;
  }
  return false;
}

// The longest positional form of a double: "-0.", 323 zeros and the digit of 5e-324.
constexpr std::size_t kLongestPositionalFloat = 330;

// The shortest digits of `value` (scientific to_chars gives them together with the decimal
// exponent), placed around the decimal point: the fixed form of to_chars would give the
// exact binary expansion instead for large values, 1e30 as 1000000000000000019884624838656.
std::string_view positional_float(double value, char (&text)[kLongestPositionalFloat]) {
  char scientific[32];
  char* end = std::to_chars(scientific, scientific + sizeof scientific, std::fabs(value), std::chars_format::scientific).ptr;
  std::string_view form(scientific, static_cast<std::size_t>(end - scientific));
  std::size_t e = form.find('e');
  int exponent = 0;
  std::from_chars(form.data() + e + (form[e + 1] == '+' ? 2 : 1), form.data() + form.size(), exponent);
  char digits[24];
  std::size_t count = 0;
  for (char c : form.substr(0, e)) {
    if (c != '.') digits[count++] = c;
  }
  std::size_t at = 0;
  if (std::signbit(value)) text[at++] = '-';
  auto place = [&](std::string_view piece) {
    piece.copy(text + at, piece.size());
    at += piece.size();
  };
  auto zeros = [&](std::size_t n) {
    std::memset(text + at, '0', n);
    at += n;
  };
  std::string_view all(digits, count);
  if (exponent < 0) {  // 0.000ddd
    place("0.");
    zeros(static_cast<std::size_t>(-exponent - 1));
    place(all);
  } else if (static_cast<std::size_t>(exponent) + 1 >= count) {  // ddd000
    place(all);
    zeros(static_cast<std::size_t>(exponent) + 1 - count);
  } else {  // dd.ddd
    place(all.substr(0, static_cast<std::size_t>(exponent) + 1));
    text[at++] = '.';
    place(all.substr(static_cast<std::size_t>(exponent) + 1));
  }
  return {text, at};
}

// Plain positional notation with the shortest digits that read back as the same double:
// 2.0 gives "2", 1e21 a one and 21 zeros, 1e-7 "0.0000001".
void write_float(double value, KelvOutput& out) {
  if (!std::isfinite(value)) return;  // the reader keeps numbers past a double as number strings
  if (write_short_float(value, out)) return;
  char text[kLongestPositionalFloat];
  out.append(positional_float(value, text));
}

void write_scalar(const JsonValue& value, KelvOutput& out) {
  switch (value.kind()) {
    case JsonKind::null: break;
    case JsonKind::boolean: out.append(value.as_bool() ? "true" : "false"); break;
    case JsonKind::integer: out.append_signed(value.as_integer()); break;
    case JsonKind::floating: write_float(value.as_float(), out); break;
    case JsonKind::number_string: out.append(value.as_string()); break;
    case JsonKind::string:
      if (needs_quotes(value.as_string())) {
        write_quoted(value.as_string(), out);
      } else {
        out.append(value.as_string());
      }
      break;
    case JsonKind::array:
    case JsonKind::object: break;
  }
}

std::string_view annotation_name(JsonKind kind) {
  switch (kind) {
    case JsonKind::boolean: return "bool";
    case JsonKind::integer: return "int";
    case JsonKind::floating: return "float";
    default: return "str";
  }
}

bool is_object_array(const JsonValue& value) {
  return value.is_array() && !value.items().empty() && value.items().front().is_object();
}

// The keys whose values make a tuple, in ascending byte order: the keys merged over every
// object at a place (`fields`), or one object's own (`members`) for an object that no header
// holds. Such an object is written as it stands: what it nests follows its own keys, and an
// array of objects in it the keys of that array's first element.
// Passed by value: frames hold copies, and a reference into the frame stack would not
// survive a push.
struct Keys {
  const ShapeField* fields = nullptr;
  const JsonMember* const* members = nullptr;
  std::uint32_t count = 0;
  const JsonMember* base = nullptr;  // members: the object's own member array

  std::string_view key(std::uint32_t index) const {
    return fields != nullptr ? fields[index].key : members[index]->key;
  }
  // Where the key stood in the object that gave it.
  std::size_t position(std::uint32_t index) const {
    return fields != nullptr ? fields[index].position : static_cast<std::size_t>(members[index] - base);
  }
};

Keys keys_of(const Shape& shape) {
  auto fields = shape.sorted_fields();
  return {fields.data(), nullptr, static_cast<std::uint32_t>(fields.size()), nullptr};
}

Keys sorted_keys(const JsonValue& object, std::pmr::memory_resource* memory) {
  auto members = object.members();
  Keys keys{nullptr, nullptr, static_cast<std::uint32_t>(members.size()), members.data()};
  if (members.empty()) return keys;
  auto** sorted = static_cast<const JsonMember**>(memory->allocate(members.size() * sizeof(JsonMember*), alignof(JsonMember*)));
  for (std::size_t i = 0; i < members.size(); ++i) sorted[i] = &members[i];
  // Keys are unique, so the order is total; string_view compares bytes as unsigned. The
  // first bytes of keys usually differ, and comparing them alone costs no call.
  std::sort(sorted, sorted + members.size(), [](const JsonMember* a, const JsonMember* b) {
    if (!a->key.empty() && !b->key.empty() && a->key[0] != b->key[0]) {
      return static_cast<unsigned char>(a->key[0]) < static_cast<unsigned char>(b->key[0]);
    }
    return a->key < b->key;
  });
  keys.members = sorted;
  return keys;
}

// How a value is written: as a whole document (`write_top`), in a row position of an object
// array (`write_cell`), or as the data text of a field description (`describe_field`).
enum class Form : std::uint8_t { top, cell, field_data };

enum class FrameKind : std::uint8_t {
  sequence,  // a plain array: elements as whole documents, "," between them
  rows,      // an array of objects: one tuple per element, with the keys of its place
  row,       // one tuple: the values of an object for a list of keys
  schema,    // field descriptions' schema texts for a list of keys
};

struct Frame {
  FrameKind kind = FrameKind::sequence;
  Form form = Form::top;  // rows: the layout of the rows; row: how its values are written
  std::uint32_t next = 0;
  std::uint32_t size = 0;
  const JsonValue* items = nullptr;                   // sequence, rows
  const JsonValue* element = nullptr;                 // row: the object whose values are written
  Keys keys;                                          // rows, row, schema
  const JsonMember* const* element_sorted = nullptr;  // row: the element's own keys, sorted on demand
  std::string_view close;                             // schema: its closing text
  bool last_is_null = false;                          // row: its last value is empty
};

// The Kelv writer: pushes frames for containers and writes everything else directly.
class KelvWriter {
 public:
  KelvWriter(OutputBuffer& out, const Shapes& shapes) : out_(out), shapes_(shapes) {}

  // Hands everything written so far to the output buffer.
  void flush() { out_.flush(); }
  // Bytes written so far, and the most there may be.
  std::size_t size() const { return out_.size(); }
  std::size_t limit() const { return out_.limit(); }
  // Takes back everything written, to write the text again.
  void restart() { out_.restart(); }
  // Puts `bytes` in place of the first `count` bytes written.
  void replace_start(std::size_t count, std::string_view bytes) { out_.replace_start(count, bytes); }

  // Memory for key lists; reset by the caller between elements of a top-level array.
  void set_scratch(std::pmr::memory_resource* scratch) { scratch_ = scratch; }

  // A whole document that is no array; an object is written after the merged shape.
  void write_document(const JsonValue& value) {
    if (!value.is_object()) {
      write_top(value);
      return;
    }
    Keys keys = keys_of(shapes_.at(Shapes::kRoot));
    if (keys.count == 0) {
      out_.append("{}:()");
      return;
    }
    out_.append('{');
    push_row(value, keys, Form::field_data);
    push_schema(keys, "}:(");
    run();
  }

  // The header of a top-level array of objects, from the merged keys of its elements.
  void write_object_array_header(Keys keys) {
    out_.append("[{");
    push_schema(keys, "}]:\n");
    run();
  }

  // One element of a top-level array of objects: its row, or "  ()" for a non-object.
  void write_top_row(const JsonValue& element, Keys keys, bool first) {
    open_rows_entry(Form::top, element, keys, first);
    run();
  }

  // One element of a top-level plain array, after "[" or ",".
  void write_sequence_entry(const JsonValue& element, bool first) {
    out_.append(first ? '[' : ',');
    write_top(element);
  }

  void close_rows(Form layout) { out_.append(layout == Form::top ? "\n" : "]"); }

  // One more "," after a null last element keeps that empty value in the array.
  void close_sequence(bool last_is_null) { out_.append(last_is_null ? ",]" : "]"); }

  void write_top(const JsonValue& value) {
    write_value(value, Form::top);
    run();
  }

 private:
  void run() {
    while (!frames_.empty()) {
      if (out_.failed()) {
        frames_.clear();
        return;
      }
      Frame& frame = frames_.back();
      if (frame.next == frame.size) {
        close_frame(frame);
        frames_.pop_back();
        continue;
      }
      std::uint32_t index = frame.next++;
      // Writing may push frames, so nothing below touches `frame` after the call.
      switch (frame.kind) {
        case FrameKind::sequence: write_sequence_items(frame, index); break;
        case FrameKind::rows: open_rows_entry(frame.form, frame.items[index], frame.keys, index == 0); break;
        case FrameKind::row: write_row_values(frame, index); break;
        case FrameKind::schema: {
          if (index > 0) out_.append(',');
          write_field_schema(frame.keys, index);
          break;
        }
      }
    }
  }

  // Entries from `index` on, straight through while they are scalars; a container pushes
  // its frame and ends the run, so `frame` is not touched after that.
  void write_sequence_items(Frame& frame, std::uint32_t index) {
    for (;;) {
      if (index > 0) out_.append(',');
      const JsonValue& item = frame.items[index];
      if (is_container(item) || frame.next == frame.size) {
        write_value(item, Form::top);
        return;
      }
      write_scalar(item, out_);
      index = frame.next++;
    }
  }

  void write_row_values(Frame& frame, std::uint32_t index) {
    // A missing key gives an empty value. Frames keep pointers to the values they write,
    // so a value here must be a tree node or this lasting null, not a temporary.
    static const JsonValue kMissing;
    for (;;) {
      if (index > 0) out_.append(',');
      const JsonValue* found = row_value(frame, index);
      const JsonValue& value = found != nullptr ? *found : kMissing;
      if (frame.next == frame.size) frame.last_is_null = value.is_null();
      if (is_container(value) || frame.next == frame.size) {
        write_row_value(value, frame.keys, index, frame.form);
        return;
      }
      write_scalar(value, out_);
      index = frame.next++;
    }
  }

  static bool is_container(const JsonValue& value) { return value.is_array() || value.is_object(); }

  // A value in a tuple follows the header: the shape of its place, or, in an object written
  // as it stands, the value under the same key in that object. A nested object or array of
  // objects is written with the keys of the header, never its own, so that a value it lacks
  // or adds shifts no other value under the wrong field.
  void write_row_value(const JsonValue& value, Keys keys, std::uint32_t index, Form form) {
    if (keys.fields != nullptr) {
      const Shape& shape = shapes_.at(keys.fields[index].shape);
      if (value.is_object() && shape.kind == ShapeKind::object) {
        out_.append('(');
        push_row(value, keys_of(shape), form);
      } else if (is_object_array(value) && shape.kind == ShapeKind::objects) {
        write_object_rows(value.items(), form, keys_of(shape));
      } else {
        write_value(value, form);
      }
      return;
    }
    const JsonValue& schema = keys.members[index]->value;
    if (value.is_object() && schema.is_object()) {
      out_.append('(');
      push_row(value, sorted_keys(schema, scratch_), form);
    } else if (is_object_array(value) && is_object_array(schema)) {
      write_object_rows(value.items(), form, sorted_keys(schema.items().front(), scratch_));
    } else {
      write_value(value, form);
    }
  }

  void close_frame(const Frame& frame) {
    switch (frame.kind) {
      case FrameKind::sequence: close_sequence(frame.items[frame.size - 1].is_null()); break;
      case FrameKind::rows: close_rows(frame.form); break;
      // As in a sequence, one more "," keeps an empty last value: "(1,)" reads as one value.
      case FrameKind::row: out_.append(frame.last_is_null ? ",)" : ")"); break;
      case FrameKind::schema: out_.append(frame.close); break;
    }
  }

  void write_value(const JsonValue& value, Form form) {
    if (value.is_object()) {
      write_object(value, form);
    } else if (value.is_array()) {
      write_array(value, form);
    } else {
      write_scalar(value, out_);
    }
  }

  // An object that no header holds, with its own keys: the single-object form
  // "{schema}:(data)" where a document would stand, a tuple anywhere else.
  void write_object(const JsonValue& object, Form form) {
    if (form == Form::top && object.members().empty()) {
      out_.append("{}:()");
      return;
    }
    Keys keys = sorted_keys(object, scratch_);
    if (form == Form::top) {
      out_.append('{');
      push_row(object, keys, Form::field_data);
      push_schema(keys, "}:(");
    } else {
      out_.append('(');
      push_row(object, keys, form);
    }
  }

  void write_array(const JsonValue& array, Form form) {
    auto items = array.items();
    if (items.empty()) {
      out_.append("[]");
      return;
    }
    if (!items.front().is_object()) {
      out_.append('[');
      push_frame(FrameKind::sequence, Form::top, size_of(items)).items = items.data();
      return;
    }
    write_object_rows(items, form, sorted_keys(items.front(), scratch_));
  }

  // The elements of an array of objects as tuples of their values under `keys`.
  void write_object_rows(std::span<const JsonValue> items, Form form, Keys keys) {
    Frame& rows = push_frame(FrameKind::rows, form, size_of(items));
    rows.items = items.data();
    rows.keys = keys;
    if (form == Form::top) {
      out_.append("[{");
      push_schema(keys, "}]:\n");
    } else {
      out_.append('[');
    }
  }

  // An element of an array of objects in the given layout: a tuple of its values for the
  // keys if it is an object; otherwise an empty tuple, except in a field's data text, where
  // it is written as a whole document.
  void open_rows_entry(Form layout, const JsonValue& element, Keys keys, bool first) {
    if (!first) out_.append(layout == Form::top ? ",\n" : ",");
    if (layout == Form::top) out_.append("  ");
    if (element.is_object()) {
      out_.append('(');
      push_row(element, keys, layout == Form::field_data ? Form::field_data : Form::cell);
    } else if (layout == Form::field_data) {
      write_value(element, Form::top);
    } else {
      out_.append("()");
    }
  }

  // The schema text of `describe_field`: the field name and its type annotation.
  void write_field_schema(Keys keys, std::uint32_t index) {
    write_field_name(keys.key(index), out_);
    if (keys.fields != nullptr) {
      write_annotation(shapes_.at(keys.fields[index].shape));
      return;
    }
    const JsonValue& value = keys.members[index]->value;
    if (value.is_object()) {
      out_.append("@{");
      push_schema(sorted_keys(value, scratch_), "}");
    } else if (is_object_array(value)) {
      out_.append("@[{");
      push_schema(sorted_keys(value.items().front(), scratch_), "}]");
    } else if (value.is_array()) {
      out_.append("@[");
      out_.append(value.items().empty() ? "str" : annotation_name(value.items().front().kind()));
      out_.append(']');
    } else {
      out_.append('@');
      out_.append(annotation_name(value.kind()));
    }
  }

  void write_annotation(const Shape& shape) {
    switch (shape.kind) {
      case ShapeKind::none: out_.append("@str"); break;
      case ShapeKind::empty_array: out_.append("@[str]"); break;
      case ShapeKind::scalar:
        out_.append('@');
        out_.append(annotation_name(shape.annotation));
        break;
      case ShapeKind::array:
        out_.append("@[");
        out_.append(annotation_name(shape.annotation));
        out_.append(']');
        break;
      case ShapeKind::object:
        out_.append("@{");
        push_schema(keys_of(shape), "}");
        break;
      case ShapeKind::objects:
        out_.append("@[{");
        push_schema(keys_of(shape), "}]");
        break;
    }
  }

  void push_row(const JsonValue& element, Keys keys, Form form) {
    Frame& row = push_frame(FrameKind::row, form, keys.count);
    row.element = &element;
    row.keys = keys;
  }

  void push_schema(Keys keys, std::string_view close) {
    Frame& schema = push_frame(FrameKind::schema, Form::top, keys.count);
    schema.keys = keys;
    schema.close = close;
  }

  Frame& push_frame(FrameKind kind, Form form, std::uint32_t size) {
    Frame& frame = frames_.emplace_back();
    frame.kind = kind;
    frame.form = form;
    frame.size = size;
    return frame;
  }

  // The row element's value for the index-th key, or nullptr when it has no such member.
  // Rows usually repeat the member order of the object that gave the key, so its position
  // there is tried first.
  const JsonValue* row_value(Frame& frame, std::uint32_t index) {
    std::string_view key = frame.keys.key(index);
    auto members = frame.element->members();
    std::size_t position = frame.keys.position(index);
    if (position < members.size() && same_key(members[position].key, key)) return &members[position].value;
    if (members.size() <= kLinearLookup) return frame.element->get(key);
    if (frame.element_sorted == nullptr) frame.element_sorted = sorted_keys(*frame.element, scratch_).members;
    auto sorted = std::span(frame.element_sorted, members.size());
    auto found = std::lower_bound(sorted.begin(), sorted.end(), key,
                                  [](const JsonMember* member, std::string_view k) { return member->key < k; });
    return found != sorted.end() && same_key((*found)->key, key) ? &(*found)->value : nullptr;
  }

  static std::uint32_t size_of(std::span<const JsonValue> items) { return static_cast<std::uint32_t>(items.size()); }

  KelvOutput out_;
  const Shapes& shapes_;
  std::pmr::memory_resource* scratch_ = nullptr;
  std::vector<Frame> frames_;
};

// The elements of a top-level array, one at a time: read from the JSON text, taken from a
// tree a caller built, or handed over by a caller. Any may be gone through again.
class ElementSource {
 public:
  ElementSource(std::string_view text, JsonReader& reader) : text_(text), reader_(&reader) {}
  explicit ElementSource(std::span<const JsonValue> items) : items_(items) {}
  explicit ElementSource(JsonElements& elements) : elements_(&elements) {}

  // True with the next element, false after the last, or the reader's error.
  Result<bool> next(JsonValue& element, std::pmr::memory_resource* memory) {
    if (elements_ != nullptr) return elements_->next(element, memory);
    if (reader_ == nullptr) {
      if (next_ == items_.size()) return false;
      element = items_[next_++];
      return true;
    }
    return reader_->next_element(element, memory);
  }

  // From the first element again.
  void restart() {
    next_ = 0;
    if (elements_ != nullptr) elements_->restart();
    if (reader_ == nullptr) return;
    again_.emplace(text_);
    reader_ = &*again_;
    (void)reader_->begins_array();
  }

 private:
  std::string_view text_;
  JsonReader* reader_ = nullptr;
  std::optional<JsonReader> again_;
  std::span<const JsonValue> items_;
  std::size_t next_ = 0;
  JsonElements* elements_ = nullptr;
};

// A top-level plain array, element by element, each in memory reset after it.
Status convert_plain_array(ElementSource& source, KelvWriter& writer, Shapes& shapes, JsonValue& element,
                           std::pmr::monotonic_buffer_resource& element_arena) {
  bool last_is_null = false;
  for (std::uint32_t index = 0;; ++index) {
    if (index > 0) {
      element_arena.release();
      auto more = source.next(element, &element_arena);
      if (!more.ok()) return more.error();
      if (!*more) break;
    }
    shapes.check_plain_entry(element, index);
    writer.write_sequence_entry(element, index == 0);
    last_is_null = element.is_null();
  }
  writer.close_sequence(last_is_null);
  return {};
}

// A top-level array of objects, element by element, each in memory reset after it. The
// header must list the keys of all elements, but comes first: it is written from the first
// element, and each row after the shapes merged so far, while no row written earlier lacks
// a key found since. If one does, the shapes are merged to the end and the rows are written
// again from a second reading; if only annotations changed, the header is written again.
Status convert_object_array(ElementSource& source, KelvWriter& writer, Shapes& shapes, JsonValue& element,
                            std::pmr::monotonic_buffer_resource& element_arena, std::pmr::memory_resource* memory) {
  shapes.merge_row(element, 0);
  shapes.settle();
  writer.write_object_array_header(keys_of(shapes.at(Shapes::kRoot)));
  std::size_t header_size = writer.size();
  writer.write_top_row(element, keys_of(shapes.at(Shapes::kRoot)), true);
  for (std::uint32_t index = 1;; ++index) {
    element_arena.release();
    auto more = source.next(element, &element_arena);
    if (!more.ok()) return more.error();
    if (!*more) break;
    shapes.merge_row(element, index);
    if (shapes.reshaped()) continue;
    shapes.settle();
    writer.write_top_row(element, keys_of(shapes.at(Shapes::kRoot)), false);
  }
  shapes.settle();
  Keys keys = keys_of(shapes.at(Shapes::kRoot));
  if (!shapes.reshaped()) {
    writer.close_rows(Form::top);
    if (!shapes.changed()) return {};
    OutputBuffer header(memory);
    KelvWriter header_writer(header, shapes);
    header_writer.write_object_array_header(keys);
    header_writer.flush();
    if (header.failed()) return Error::OutOfMemory;
    writer.replace_start(header_size, header.view());
    return {};
  }
  // Rows that each lack most keys of a wide header would fill the whole output bound,
  // slowly, before failing.
  if (shapes.least_separators() > writer.limit()) return Error::OutOfMemory;
  writer.restart();
  writer.write_object_array_header(keys);
  source.restart();
  for (std::uint32_t index = 0;; ++index) {
    element_arena.release();
    auto more = source.next(element, &element_arena);
    if (!more.ok()) return more.error();
    if (!*more) break;
    writer.write_top_row(element, keys, index == 0);
  }
  writer.close_rows(Form::top);
  return {};
}

// A top-level array, element by element: the first element decides the layout.
Status convert_array(ElementSource& source, KelvWriter& writer, Shapes& shapes, std::pmr::memory_resource* memory) {
  std::pmr::vector<std::byte> element_memory(kElementArenaSize, memory);
  std::pmr::monotonic_buffer_resource element_arena(element_memory.data(), element_memory.size(), memory);
  writer.set_scratch(&element_arena);
  JsonValue element;
  auto more = source.next(element, &element_arena);
  if (!more.ok()) return more.error();
  if (!*more) {
    writer.write_top(JsonValue::array({}));
    return {};
  }
  if (element.is_object()) return convert_object_array(source, writer, shapes, element, element_arena, memory);
  return convert_plain_array(source, writer, shapes, element, element_arena);
}

// A whole document that is no array.
Status convert_other(const JsonValue& value, KelvWriter& writer, Shapes& shapes, const OutputBuffer& out,
                     std::pmr::memory_resource* scratch) {
  shapes.merge_document(value);
  shapes.settle();
  if (shapes.least_separators() > out.limit()) return Error::OutOfMemory;
  writer.set_scratch(scratch);
  writer.write_document(value);
  return {};
}

// "$", then "[3]" for an element and ".name" for a field, the name as a header writes it.
std::string value_path(const std::vector<PathStep>& steps, std::pmr::memory_resource* memory) {
  OutputBuffer buffer(memory);
  {
    KelvOutput out(buffer);
    out.append('$');
    for (const PathStep& step : steps) {
      if (step.is_index) {
        out.append('[');
        out.append_signed(static_cast<std::int64_t>(step.index));
        out.append(']');
      } else {
        out.append('.');
        write_field_name(step.key, out);
      }
    }
    out.flush();
  }
  return std::string(buffer.view());
}

// The Kelv text written by `convert` (given the writer), with the values that do not fit.
template <class Convert>
Result<std::pmr::string> write_kelv(std::size_t size_hint, std::pmr::memory_resource* memory, UnfitValues* unfit,
                                    Convert convert) {
  KELV_TRY {
    OutputBuffer out(memory);
    out.reserve(std::min(size_hint, kMaxOutputSize));  // address space only: pages are touched as the text grows
    Shapes shapes(memory);
    KelvWriter writer(out, shapes);
    Status converted = convert(writer, shapes, out);
    if (!converted.ok()) return converted.error();
    writer.flush();
    auto result = out.take();
    if (result.ok() && unfit != nullptr) {
      unfit->count = shapes.unfit_count();
      if (unfit->count > 0) unfit->first_path = value_path(shapes.first_unfit(), memory);
    }
    return result;
  } KELV_CATCH(const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace

Result<std::pmr::string> from_json(std::string_view text, std::pmr::memory_resource* memory, UnfitValues* unfit) {
  return write_kelv(text.size(), memory, unfit, [&](KelvWriter& writer, Shapes& shapes, OutputBuffer& out) -> Status {
    JsonReader reader(text);
    if (reader.begins_array()) {
      ElementSource source(text, reader);
      return convert_array(source, writer, shapes, memory);
    }
    std::pmr::monotonic_buffer_resource arena(memory);
    auto value = reader.read_whole(&arena);
    if (!value.ok()) return value.error();
    return convert_other(*value, writer, shapes, out, &arena);
  });
}

Result<std::pmr::string> from_json(const JsonValue& value, std::size_t size_hint, std::pmr::memory_resource* memory,
                                   UnfitValues* unfit) {
  return write_kelv(size_hint, memory, unfit, [&](KelvWriter& writer, Shapes& shapes, OutputBuffer& out) -> Status {
    if (value.is_array()) {
      ElementSource source(value.items());
      return convert_array(source, writer, shapes, memory);
    }
    std::pmr::monotonic_buffer_resource arena(memory);
    return convert_other(value, writer, shapes, out, &arena);
  });
}

Result<std::pmr::string> from_json(JsonElements& elements, std::size_t size_hint, std::pmr::memory_resource* memory,
                                   UnfitValues* unfit) {
  return write_kelv(size_hint, memory, unfit, [&](KelvWriter& writer, Shapes& shapes, OutputBuffer&) -> Status {
    ElementSource source(elements);
    return convert_array(source, writer, shapes, memory);
  });
}

Result<std::pmr::string> from_json(std::string_view text, std::pmr::memory_resource* memory) {
  return from_json(text, memory, nullptr);
}

std::string unfit_warning(const UnfitValues& unfit) {
  if (unfit.count == 0) return {};
  std::string what = std::to_string(unfit.count);
  what.append(unfit.count == 1 ? " value does not fit" : " values do not fit")
      .append(" the inferred header and will not convert back unchanged (first at ")
      .append(unfit.first_path)
      .append(")");
  return what;
}

}  // namespace kelv
