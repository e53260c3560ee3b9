// The conversion to JSON as events: which values, objects, arrays and keys the JSON of a
// Kelv text holds, in order, handed to a sink that makes them into something. The JSON
// text writer (to_json.cpp) and the Python module's object builder are its two sinks, so
// that what a text converts to is decided here once.
//
// It keeps no tree: the grammar's engine reports the text in order, the header is kept as
// a small table of its fields, and every value is handed on the moment it is read. A text
// with a parse failure gives no JSON, so a sink drops what it was given when a failure is
// reported, however late. The values the JSON cannot hold as written are counted as they
// are met, for the command line's warning.
//
// A sink provides:
//   bool failed() const                 nothing more is wanted (its memory ran out)
//   void before_value(const Token&, std::uint32_t data_start)
//                                       a value begins (a chance to grow); the data's start
//   void scalar(const Token&)           a value written as one token
//   void null()                         a value the text leaves out or cannot give
//   void empty_object()                 a schema where a value stands
//   void open_list() / close_list()     an array
//   void open_object() / close_object() an object; each member is a key, then its value
//   void key(const HeaderTable&, std::uint32_t field, bool first)
//   void next_item()                    a value of an array follows another
//   void mark_first_object()            the single-object form's first object begins
//   void wrap_first_object()            its second: the first belongs in an array
#pragma once

#include <cstdint>
#include <memory_resource>
#include <string_view>
#include <utility>
#include <vector>

#include "base/output_buffer.h"
#include "json/json_writer.h"
#include "notation/conversions.h"
#include "notation/failure_place.h"
#include "notation/parse_engine.h"

namespace kelv {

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
  std::size_t size() const { return entries_.size(); }
  // The field's key, ": " included, after ", " unless it is the object's first member.
  std::string_view key(const HeaderEntry& field, bool first) const {
    std::size_t separator = first ? kSeparator.size() : 0;
    return keys_.view().substr(field.key_offset + separator, field.key_length - separator);
  }
  // The field's key alone, as a JSON string literal.
  std::string_view key_literal(const HeaderEntry& field) const {
    std::string_view key = this->key(field, true);
    return key.substr(0, key.size() - kColon.size());
  }
  bool failed() const { return keys_.failed(); }

 private:
  static constexpr std::string_view kSeparator = ", ";
  static constexpr std::string_view kColon = ": ";
  static std::uint32_t index(std::size_t at) { return static_cast<std::uint32_t>(at); }
  void add(NodeKind kind, const Token& token);

  std::pmr::vector<HeaderEntry> entries_;
  std::pmr::vector<std::uint32_t> open_;  // the open nodes' entries
  OutputBuffer keys_;
};

// A quoted field name keeps its escapes; any other name is put between quotes.
inline void HeaderTable::add(NodeKind kind, const Token& token) {
  HeaderEntry entry{index(keys_.size()), 0, 0, 0, 0, kind, Pairing::none};
  if (kind == NodeKind::field) {
    keys_.append(kSeparator);
    if (token.kind == TokenKind::string) {
      write_json_string_literal(token.text, keys_);
    } else {
      write_json_string(token.text, keys_);
    }
    keys_.append(kColon);
    entry.key_length = index(keys_.size()) - entry.key_offset;
  }
  entries_.push_back(entry);
}

// A closed node learns what it pairs: a schema its own fields, an array type whatever its
// element type pairs, a field whatever its type does.
inline void HeaderTable::close() {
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

// The parse engine's builder that hands the JSON of the text to `Sink`, which it holds, made
// from the arguments after `scratch`: one step from the converter to the sink's output.
// Values a conversion passes over (data entries that are not tuples, values past a tuple's
// fields, entries after a headerless first one) are skipped whole by counting their brackets.
template <class Sink>
class JsonConverter {
 public:
  template <class... SinkArguments>
  explicit JsonConverter(std::pmr::memory_resource* scratch, SinkArguments&&... arguments)
      : sink_(std::forward<SinkArguments>(arguments)...), header_(scratch), open_(scratch) {}

  Sink& sink() { return sink_; }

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
  // The values dropped and padded so far, the first placed in `text`.
  MismatchedValues mismatched(std::string_view text) const {
    MismatchedValues found{dropped_, padded_};
    if (dropped_ + padded_ == 0) return found;
    LineColumn first = line_column_at(text, first_mismatch_);
    found.first_line = first.line;
    found.first_column = first.column;
    return found;
  }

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
  // Nothing more is written once the text is refused or the sink failed: either way it
  // gives no JSON, and only a parse failure still matters.
  bool stopped() const { return refused_ || sink_.failed(); }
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
  void write_key(std::uint32_t field, bool first) { sink_.key(header_, field, first); }

  Sink sink_;
  HeaderTable header_;
  std::pmr::vector<OpenValue> open_;
  Form form_ = Form::empty;
  std::uint32_t header_depth_ = 0;   // open nodes of the header being read
  std::uint32_t skipped_depth_ = 0;  // open nodes of a value being passed over
  std::uint32_t tuples_ = 0;         // the single-object form: tuple entries so far
  std::uint32_t data_start_ = 0;     // where the first tuple after a header begins
  std::uint32_t last_token_ = 0;         // the start of the last token read, comments aside
  std::uint32_t before_last_token_ = 0;  // and of the one before it
  std::size_t dropped_ = 0;
  std::size_t padded_ = 0;
  std::uint32_t first_mismatch_ = 0;
  bool refused_ = false;
};

template <class Sink>
void JsonConverter<Sink>::open(NodeKind kind, const Token& token) {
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

template <class Sink>
void JsonConverter<Sink>::leaf(NodeKind kind, const Token& token) {
  if (stopped() || skipped_depth_ > 0) return;
  if (header_depth_ > 0) {
    header_.leaf(kind, token);
  } else {
    begin(kind, token, false);
  }
}

template <class Sink>
void JsonConverter<Sink>::close() {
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

template <class Sink>
void JsonConverter<Sink>::begin(NodeKind kind, const Token& token, bool opens) {
  sink_.before_value(token, data_start_);
  if (open_.empty()) {
    begin_entry(kind, token, opens);
  } else {
    begin_in(open_.back(), kind, token, opens);
  }
}

template <class Sink>
void JsonConverter<Sink>::begin_entry(NodeKind kind, const Token& token, bool opens) {
  switch (form_) {
    case Form::empty:
      if (kind == NodeKind::schema || kind == NodeKind::array_type) {
        form_ = kind == NodeKind::schema ? Form::one_schema : Form::array_type;
        if (form_ == Form::array_type) sink_.open_list();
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
template <class Sink>
void JsonConverter<Sink>::begin_document_object() {
  if (form_ == Form::array_type) {
    if (tuples_++ > 0) sink_.next_item();
  } else if (++tuples_ == 1) {
    sink_.mark_first_object();
  } else {
    if (tuples_ == 2) sink_.wrap_first_object();
    sink_.next_item();
  }
  begin_object(header_.root().fields_begin, header_.root().fields_end);
}

template <class Sink>
void JsonConverter<Sink>::begin_object(std::uint32_t fields_begin, std::uint32_t fields_end) {
  sink_.open_object();
  open_.push_back(OpenValue{Writing::object, 0, fields_begin, fields_end});
}

template <class Sink>
void JsonConverter<Sink>::begin_in(OpenValue& parent, NodeKind kind, const Token& token, bool opens) {
  switch (parent.writing) {
    case Writing::list:
      if (parent.values++ > 0) sink_.next_item();
      begin_value(kind, token, opens);
      return;
    case Writing::object_list:
      if (parent.values++ > 0) sink_.next_item();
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
      std::uint32_t at = parent.field;
      const HeaderEntry& field = header_[at];
      parent.field = field.end;
      write_key(at, parent.values++ == 0);
      begin_field_value(field, kind, token, opens);
      return;
    }
  }
}

// A value whose shape matches its field's type is paired with the type's fields; any
// other value is converted on its own.
template <class Sink>
void JsonConverter<Sink>::begin_field_value(const HeaderEntry& field, NodeKind kind, const Token& token, bool opens) {
  if (field.pairing == Pairing::object && kind == NodeKind::tuple) {
    begin_object(field.fields_begin, field.fields_end);
  } else if (field.pairing == Pairing::objects && kind == NodeKind::array) {
    sink_.open_list();
    open_.push_back(OpenValue{Writing::object_list, 0, field.fields_begin, field.fields_end});
  } else {
    begin_value(kind, token, opens);
  }
}

template <class Sink>
void JsonConverter<Sink>::begin_value(NodeKind kind, const Token& token, bool opens) {
  switch (kind) {
    case NodeKind::scalar: sink_.scalar(token); return;
    case NodeKind::tuple:
    case NodeKind::array:
      sink_.open_list();
      open_.push_back(OpenValue{Writing::list});
      return;
    case NodeKind::schema:
      sink_.empty_object();
      skip(opens);
      return;
    default:
      sink_.null();
      skip(opens);
      return;
  }
}

// Fields the tuple gave no value are null.
template <class Sink>
void JsonConverter<Sink>::end_value() {
  OpenValue value = open_.back();
  open_.pop_back();
  if (value.writing != Writing::object) {
    sink_.close_list();
    return;
  }
  std::uint32_t missing = 0;
  for (std::uint32_t field = value.field; field != value.fields_end; field = header_[field].end) {
    write_key(field, value.values++ == 0);
    sink_.null();
    ++missing;
  }
  if (missing > 0) pad(missing);
  sink_.close_object();
}

template <class Sink>
void JsonConverter<Sink>::end_document() {
  switch (form_) {
    case Form::empty: sink_.null(); return;
    case Form::headerless: return;
    case Form::one_schema:
      if (tuples_ == 0) sink_.empty_object();
      if (tuples_ > 1) sink_.close_list();
      return;
    case Form::array_type: sink_.close_list(); return;
  }
}

}  // namespace kelv
