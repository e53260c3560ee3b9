// The conversion to JSON: a schema paired with its tuples gives objects, tuples and arrays
// without one give arrays, and each value is converted by its own token. It keeps no tree:
// the grammar's engine reports the text in order, the header is kept as a small table of
// its fields, and every value is written the moment it is read, on one line, its strings
// and numbers through the JSON writer's primitives. A text with a parse failure gives no
// JSON, so what was written is dropped when a failure is reported, however late.
// The values the JSON cannot hold as written are counted as they are met, for the command
// line's warning.
#include <algorithm>
#include <cstdint>
#include <memory_resource>
#include <new>
#include <string_view>
#include <vector>

#include "base/out_of_memory.h"
#include "base/output_buffer.h"
#include "json/json_writer.h"
#include "notation/conversions.h"
#include "notation/json_scalar.h"
#include "notation/parse_engine.h"
#include "notation/trim.h"

namespace kelv {
namespace {

// Every value becomes valid JSON. A quoted string keeps the escapes JSON knows; a number
// the notation accepts but JSON does not (007: zip codes keep their zeros) becomes a string
// of its text; other texts are JSON strings unless they are true, false or a JSON number.
// A number or boolean token keeps the blanks written after it.
void write_scalar(const Token& token, OutputBuffer& out) {
  if (token.kind == TokenKind::string) {
    write_json_string_literal(token.text, out);
    return;
  }
  switch (json_scalar(token)) {
    case JsonScalar::null: out.append("null"); return;
    case JsonScalar::string: write_json_string(trim_blanks(token.text), out); return;
    default:
      out.append(token.kind == TokenKind::number || token.kind == TokenKind::boolean ? token.text
                                                                                    : trim_blanks(token.text));
      return;
  }
}

// What a value is paired with: a field's value by the field's type, the elements of a list
// by the list's element type.
enum class Pairing : std::uint8_t {
  none,     // converted on its own
  object,   // a tuple becomes an object of the fields
  objects,  // an array's tuple elements become objects of the fields
};

// One node of the header, in text order: a node's children follow it up to its `end`, so a
// schema's fields are walked from one to the next by `end`. A type knows the fields it
// pairs values with, found once however long a chain of array types leads to them; a field
// takes them over from its type.
struct HeaderEntry {
  std::uint32_t key_offset = 0;  // a field's ", " and key as written before its value, in the key text
  std::uint32_t key_length = 0;
  std::uint32_t end = 0;
  std::uint32_t fields_begin = 0;
  std::uint32_t fields_end = 0;
  NodeKind kind = NodeKind::field;
  Pairing pairing = Pairing::none;
};

// The header as the engine reports it: the schema of the single-object form, or the array
// type of the object-array form. Small next to the data it describes. Every tuple repeats
// the keys, so each is written as JSON once, here, with the separator before it, and
// copied from here.
class HeaderTable {
 public:
  explicit HeaderTable(std::pmr::memory_resource* scratch) : entries_(scratch), open_(scratch), keys_(scratch) {}

  void open(NodeKind kind, const Token& token) {
    open_.push_back(index(entries_.size()));
    add(kind, token);
  }
  void leaf(NodeKind kind, const Token& token) {
    add(kind, token);
    entries_.back().end = index(entries_.size());
  }
  void close();

  // The header's own node comes first: the fields its tuples are paired with.
  const HeaderEntry& root() const { return entries_.front(); }
  const HeaderEntry& operator[](std::uint32_t at) const { return entries_[at]; }
  // The field's key, ": " included, after ", " unless it is the object's first member.
  std::string_view key(const HeaderEntry& field, bool first) const {
    std::size_t separator = first ? kSeparator.size() : 0;
    return keys_.view().substr(field.key_offset + separator, field.key_length - separator);
  }
  bool failed() const { return keys_.failed(); }

 private:
  static constexpr std::string_view kSeparator = ", ";
  static std::uint32_t index(std::size_t at) { return static_cast<std::uint32_t>(at); }
  void add(NodeKind kind, const Token& token);

  std::pmr::vector<HeaderEntry> entries_;
  std::pmr::vector<std::uint32_t> open_;  // the open nodes' entries
  OutputBuffer keys_;
};

// A quoted field name keeps its escapes; any other name is put between quotes.
void HeaderTable::add(NodeKind kind, const Token& token) {
  HeaderEntry entry{index(keys_.size()), 0, 0, 0, 0, kind, Pairing::none};
  if (kind == NodeKind::field) {
    keys_.append(kSeparator);
    if (token.kind == TokenKind::string) {
      write_json_string_literal(token.text, keys_);
    } else {
      write_json_string(token.text, keys_);
    }
    keys_.append(": ");
    entry.key_length = index(keys_.size()) - entry.key_offset;
  }
  entries_.push_back(entry);
}

// A closed node learns what it pairs: a schema its own fields, an array type whatever its
// element type pairs, a field whatever its type does.
void HeaderTable::close() {
  std::uint32_t at = open_.back();
  open_.pop_back();
  std::uint32_t end = index(entries_.size());
  HeaderEntry child = at + 1 < end ? entries_[at + 1] : HeaderEntry{};
  HeaderEntry& node = entries_[at];
  node.end = end;
  switch (node.kind) {
    case NodeKind::schema:
      node.pairing = Pairing::object;
      node.fields_begin = at + 1;
      node.fields_end = end;
      break;
    case NodeKind::array_type:
      node.pairing = Pairing::objects;
      if (child.pairing != Pairing::none) node.fields_begin = child.fields_begin, node.fields_end = child.fields_end;
      break;
    case NodeKind::field:
      node.pairing = child.pairing;
      node.fields_begin = child.fields_begin;
      node.fields_end = child.fields_end;
      break;
    default: break;
  }
}

// The parse engine's third builder: writes JSON as the text is read. Values a conversion
// passes over (data entries that are not tuples, values past a tuple's fields, entries
// after a headerless first one) are skipped whole by counting their brackets.
class JsonConverter {
 public:
  // `sized`: the buffer already has room for the whole result.
  JsonConverter(std::string_view text, OutputBuffer& out, bool sized, std::pmr::memory_resource* scratch)
      : text_size_(text.size()), out_(out), header_(scratch), open_(scratch) {
    if (sized) grow_at_ = SIZE_MAX;
  }

  void open(NodeKind kind, const Token& token);
  void leaf(NodeKind kind, const Token& token);
  void close();
  void failure(std::string_view, const Token&) { refused_ = true; }
  void expected_type_failure(const Token&) { refused_ = true; }
  // A node closes once the engine has read the token after its closing bracket: the token
  // before the last is that bracket.
  void lexed(const Token& token) {
    if (token.kind == TokenKind::comment) return;
    before_last_token_ = last_token_;
    last_token_ = token.start_offset;
  }

  // A parse failure was reported: the text gives no JSON.
  bool refused() const { return refused_; }
  // The keys could not be kept: what was written lacks them.
  bool out_of_memory() const { return header_.failed(); }
  // The values dropped and padded so far, and the offset of the first.
  std::size_t dropped() const { return dropped_; }
  std::size_t padded() const { return padded_; }
  std::uint32_t first_mismatch() const { return first_mismatch_; }

 private:
  // The document's form, known from its first entry.
  enum class Form : std::uint8_t {
    empty,        // no entry yet
    headerless,   // the first entry alone is converted
    one_schema,   // a schema: no tuple gives {}, one an object, more an array of objects
    array_type,   // an array type: an array of objects, one per tuple
  };
  // How an open tuple or array of the data is written.
  enum class Writing : std::uint8_t {
    list,          // its values as a JSON array
    object_list,   // the value of an object-array field: tuple elements become objects
    object,        // a tuple's values paired with fields
  };
  struct OpenValue {
    Writing writing;
    std::uint32_t values = 0;      // values begun so far
    std::uint32_t field = 0;       // object: the field of the next value; object_list: the first field
    std::uint32_t fields_end = 0;
  };

  void begin(NodeKind kind, const Token& token, bool opens);
  void begin_entry(NodeKind kind, const Token& token, bool opens);
  void begin_in(OpenValue& parent, NodeKind kind, const Token& token, bool opens);
  void begin_field_value(const HeaderEntry& field, NodeKind kind, const Token& token, bool opens);
  void begin_value(NodeKind kind, const Token& token, bool opens);
  void begin_object(std::uint32_t fields_begin, std::uint32_t fields_end);
  void begin_document_object();
  // Nothing more is written once the text is refused or the output failed: either way it
  // gives no JSON, and only a parse failure still matters.
  bool stopped() const { return refused_ || out_.failed(); }
  void skip(bool opens) {
    if (opens) skipped_depth_ = 1;
  }
  // A value the JSON leaves out, passed over whole.
  void drop(const Token& token, bool opens) {
    if (dropped_ + padded_ == 0) first_mismatch_ = token.start_offset;
    ++dropped_;
    skip(opens);
  }
  // Fields a tuple gave no value, written as null: counted at its closing bracket.
  void pad(std::uint32_t fields) {
    if (dropped_ + padded_ == 0) first_mismatch_ = before_last_token_;
    padded_ += fields;
  }
  void end_value();
  void end_document();
  void write_key(const HeaderEntry& field, bool first) { out_.append(header_.key(field, first)); }
  void make_room(const Token& token);

  std::size_t text_size_;
  OutputBuffer& out_;
  HeaderTable header_;
  std::pmr::vector<OpenValue> open_;
  Form form_ = Form::empty;
  std::uint32_t header_depth_ = 0;   // open nodes of the header being read
  std::uint32_t skipped_depth_ = 0;  // open nodes of a value being passed over
  std::uint32_t tuples_ = 0;         // the single-object form: tuple entries so far
  std::size_t first_object_at_ = 0;  // the single-object form: where its first object begins
  std::uint32_t data_start_ = 0;     // where the first tuple after a header begins
  std::uint32_t last_token_ = 0;         // the start of the last token read, comments aside
  std::uint32_t before_last_token_ = 0;  // and of the one before it
  std::size_t dropped_ = 0;
  std::size_t padded_ = 0;
  std::uint32_t first_mismatch_ = 0;
  // Output size at which the buffer is sized again. Below the first mark the first
  // reservation serves; past it the rate of output to text is steady enough to project.
  std::size_t grow_at_ = std::size_t{64} << 10;
  bool refused_ = false;
};

void JsonConverter::open(NodeKind kind, const Token& token) {
  if (stopped()) return;
  if (skipped_depth_ > 0) {
    ++skipped_depth_;
  } else if (header_depth_ > 0) {
    ++header_depth_;
    header_.open(kind, token);
  } else if (kind != NodeKind::document) {
    begin(kind, token, true);
  }
}

void JsonConverter::leaf(NodeKind kind, const Token& token) {
  if (stopped() || skipped_depth_ > 0) return;
  if (header_depth_ > 0) {
    header_.leaf(kind, token);
  } else {
    begin(kind, token, false);
  }
}

void JsonConverter::close() {
  if (stopped()) return;
  if (skipped_depth_ > 0) {
    --skipped_depth_;
  } else if (header_depth_ > 0) {
    --header_depth_;
    header_.close();
  } else if (!open_.empty()) {
    end_value();
  } else {
    end_document();
  }
}

void JsonConverter::begin(NodeKind kind, const Token& token, bool opens) {
  if (out_.size() + token.text.size() >= grow_at_) make_room(token);
  if (open_.empty()) {
    begin_entry(kind, token, opens);
  } else {
    begin_in(open_.back(), kind, token, opens);
  }
}

void JsonConverter::begin_entry(NodeKind kind, const Token& token, bool opens) {
  switch (form_) {
    case Form::empty:
      if (kind == NodeKind::schema || kind == NodeKind::array_type) {
        form_ = kind == NodeKind::schema ? Form::one_schema : Form::array_type;
        if (form_ == Form::array_type) out_.append('[');
        header_depth_ = 1;
        header_.open(kind, token);
      } else {
        form_ = Form::headerless;
        begin_value(kind, token, opens);
      }
      return;
    case Form::headerless:
      // A comma between entries is no value the user wrote, though it stands as an entry.
      if (token.kind == TokenKind::comma) {
        skip(opens);
      } else {
        drop(token, opens);
      }
      return;
    case Form::one_schema:
    case Form::array_type:
      if (kind == NodeKind::tuple) {
        if (tuples_ == 0) data_start_ = token.start_offset;
        begin_document_object();
      } else {
        drop(token, opens);
      }
      return;
  }
}

// One schema with one tuple is one object; only a second tuple shows that the first
// belongs in an array.
void JsonConverter::begin_document_object() {
  if (form_ == Form::array_type) {
    if (tuples_++ > 0) out_.append(", ");
  } else if (++tuples_ == 1) {
    first_object_at_ = out_.size();
  } else {
    if (tuples_ == 2) out_.insert(first_object_at_, "[");
    out_.append(", ");
  }
  begin_object(header_.root().fields_begin, header_.root().fields_end);
}

void JsonConverter::begin_object(std::uint32_t fields_begin, std::uint32_t fields_end) {
  out_.append('{');
  open_.push_back(OpenValue{Writing::object, 0, fields_begin, fields_end});
}

void JsonConverter::begin_in(OpenValue& parent, NodeKind kind, const Token& token, bool opens) {
  switch (parent.writing) {
    case Writing::list:
      if (parent.values++ > 0) out_.append(", ");
      begin_value(kind, token, opens);
      return;
    case Writing::object_list:
      if (parent.values++ > 0) out_.append(", ");
      if (kind == NodeKind::tuple) {
        begin_object(parent.field, parent.fields_end);
      } else {
        begin_value(kind, token, opens);
      }
      return;
    case Writing::object: {
      // Values past the fields are not converted.
      if (parent.field == parent.fields_end) {
        drop(token, opens);
        return;
      }
      const HeaderEntry& field = header_[parent.field];
      parent.field = field.end;
      write_key(field, parent.values++ == 0);
      begin_field_value(field, kind, token, opens);
      return;
    }
  }
}

// A value whose shape matches its field's type is paired with the type's fields; any
// other value is converted on its own.
void JsonConverter::begin_field_value(const HeaderEntry& field, NodeKind kind, const Token& token, bool opens) {
  if (field.pairing == Pairing::object && kind == NodeKind::tuple) {
    begin_object(field.fields_begin, field.fields_end);
  } else if (field.pairing == Pairing::objects && kind == NodeKind::array) {
    out_.append('[');
    open_.push_back(OpenValue{Writing::object_list, 0, field.fields_begin, field.fields_end});
  } else {
    begin_value(kind, token, opens);
  }
}

void JsonConverter::begin_value(NodeKind kind, const Token& token, bool opens) {
  switch (kind) {
    case NodeKind::scalar: write_scalar(token, out_); return;
    case NodeKind::tuple:
    case NodeKind::array:
      out_.append('[');
      open_.push_back(OpenValue{Writing::list});
      return;
    case NodeKind::schema:
      out_.append("{}");
      skip(opens);
      return;
    default:
      out_.append("null");
      skip(opens);
      return;
  }
}

// Fields the tuple gave no value are null.
void JsonConverter::end_value() {
  OpenValue value = open_.back();
  open_.pop_back();
  if (value.writing != Writing::object) {
    out_.append(']');
    return;
  }
  std::uint32_t missing = 0;
  for (std::uint32_t field = value.field; field != value.fields_end; field = header_[field].end) {
    write_key(header_[field], value.values++ == 0);
    out_.append("null");
    ++missing;
  }
  if (missing > 0) pad(missing);
  out_.append('}');
}

void JsonConverter::end_document() {
  switch (form_) {
    case Form::empty: out_.append("null"); return;
    case Form::headerless: return;
    case Form::one_schema:
      if (tuples_ == 0) out_.append("{}");
      if (tuples_ > 1) out_.append(']');
      return;
    case Form::array_type: out_.append(']'); return;
  }
}

// Sizes the buffer for the whole result, projected from the share of the data read so far
// (a header writes little for its size), so that it is copied at most a few times while
// small instead of doubling through the whole result. Room that is never written costs
// nothing. A result projected past the
// output bound is only counted from here on: writing it would touch a GiB of memory, most
// likely only to fail at the bound.
void JsonConverter::make_room(const Token& token) {
  constexpr std::size_t kSlack = 4096;
  std::uint64_t read = std::max<std::uint64_t>(token.start_offset - data_start_, 1);
  std::uint64_t projected = static_cast<std::uint64_t>(out_.size()) * (text_size_ - data_start_) / read;
  std::uint64_t wanted = std::max<std::uint64_t>(projected + projected / 8, (out_.size() + token.text.size()) * 3 / 2) + 16 * kSlack;
  if (wanted > kMaxOutputSize) {
    out_.count_only();
    grow_at_ = SIZE_MAX;
    return;
  }
  out_.reserve(static_cast<std::size_t>(wanted));
  grow_at_ = static_cast<std::size_t>(wanted) - kSlack;
}

// The zero-based line and byte column of `offset`, lines counted by line feeds alone as
// the lexer counts them.
void place(std::string_view text, std::uint32_t offset, MismatchedValues& mismatched) {
  std::string_view before = text.substr(0, offset);
  mismatched.first_line = static_cast<std::uint32_t>(std::count(before.begin(), before.end(), '\n'));
  std::size_t line_end = before.rfind('\n');
  std::size_t line_start = line_end == std::string_view::npos ? 0 : line_end + 1;
  mismatched.first_column = static_cast<std::uint32_t>(offset - line_start);
}

// One conversion of the whole text into `out`, telling in `mismatched`, when given, what
// the JSON does not hold as written.
Status convert(std::string_view text, OutputBuffer& out, bool sized, std::pmr::memory_resource* memory,
               MismatchedValues* mismatched) {
  JsonConverter converter(text, out, sized, memory);
  ParseEngine<JsonConverter> engine(text, converter, memory);
  engine.run();
  if (converter.refused()) return Error::ParseError;
  if (converter.out_of_memory()) return Error::OutOfMemory;
  if (mismatched != nullptr) {
    *mismatched = MismatchedValues{converter.dropped(), converter.padded()};
    if (converter.dropped() + converter.padded() > 0) place(text, converter.first_mismatch(), *mismatched);
  }
  return {};
}

}  // namespace

Result<std::pmr::string> to_json(std::string_view text, std::pmr::memory_resource* memory) {
  return to_json(text, memory, nullptr);
}

Result<std::pmr::string> to_json(std::string_view text, std::pmr::memory_resource* memory,
                                 MismatchedValues* mismatched) {
  KELV_TRY {
    // JSON takes more than the text for the same values: quotes, ", ", and the keys of every
    // object. Larger results are sized again as they show their rate.
    OutputBuffer out(memory, std::min(2 * text.size() + 64, kMaxOutputSize), kMaxOutputSize);
    Status converted = convert(text, out, false, memory, mismatched);
    if (!converted.ok()) return converted.error();
    if (out.counting() && !out.failed()) {
      // Projected past the bound, the result fits after all: it is written again into a
      // buffer of its counted size.
      OutputBuffer exact(memory, out.size(), kMaxOutputSize);
      converted = convert(text, exact, true, memory, nullptr);
      if (!converted.ok()) return converted.error();
      return exact.take();
    }
    return out.take();
  } KELV_CATCH(const std::bad_alloc&) {
    return Error::OutOfMemory;
  } KELV_CATCH(const std::length_error&) {
    return Error::OutOfMemory;
  }
}

}  // namespace kelv
