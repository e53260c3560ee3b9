// Reads one JSON text (RFC 8259) into a JsonValue tree in an arena.
//
// Decisions beyond the RFC: a number without ".", "e" or "E" (and not "-0") is an integer
// when it fits in 64 bits; any other number is a float when finite; a number that fits
// neither is kept byte for byte as a number string. Strings must be valid UTF-8 with
// well-formed escapes and surrogate pairs; a key repeated within one object is an error.
// The reader is iterative, so nesting depth is bounded by memory, not by the stack.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/json_value.h"

namespace kelv {

// How a \u escape of a UTF-16 surrogate without its partner reads.
enum class LoneSurrogates : std::uint8_t {
  reject,   // a SyntaxError: the text is no well-formed JSON
  replace,  // U+FFFD, one UTF-16 unit for one, as editors and JSON libraries keep such text
};

// SyntaxError, UnexpectedEndOfInput, DuplicateField or OutOfMemory on failure. Strings of
// the tree may point into `text`.
Result<JsonValue> read_json(std::string_view text, std::pmr::memory_resource* memory,
                            LoneSurrogates lone_surrogates = LoneSurrogates::reject);
// read_json over a text the reader may overwrite: strings with escapes are decoded over
// their own bytes instead of being copied to `memory`, so every string of the tree points
// into `text`. A large message keeps its strings this way at no extra memory. When
// `replaced` is given, it tells whether a lone surrogate was replaced.
Result<JsonValue> read_json_in_place(std::span<char> text, std::pmr::memory_resource* memory,
                                     LoneSurrogates lone_surrogates = LoneSurrogates::reject,
                                     bool* replaced = nullptr);

// The reader behind read_json. Besides reading a whole text it can hand out the elements
// of a top-level array one at a time, each into memory of the caller's choice, so that a
// caller can process an element and reuse its memory before reading the next; the errors
// are exactly those read_json would give for the same text.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text, LoneSurrogates lone_surrogates = LoneSurrogates::reject);
  // A text that escaped strings are decoded over (see read_json above).
  explicit JsonReader(std::span<char> text, LoneSurrogates lone_surrogates = LoneSurrogates::reject);

  // After a failure: the offset of the byte where reading stopped (the end of the text for
  // UnexpectedEndOfInput, the opening quote of the key for DuplicateField).
  std::size_t error_offset() const { return static_cast<std::size_t>(error_at_ - begin_); }

  // Whether a lone surrogate was read as U+FFFD so far.
  bool replaced_lone_surrogate() const { return replaced_lone_surrogate_; }

  // The whole text as one value.
  Result<JsonValue> read_whole(std::pmr::memory_resource* memory);

  // Whether the text's value is an array (the first byte after blanks is "[").
  bool begins_array();
  // After begins_array(): true with the next element, false after the closing bracket
  // once it is known that only blanks follow, or the error that ends the reading.
  Result<bool> next_element(JsonValue& element, std::pmr::memory_resource* memory);

 private:
  // An array or object whose entries are being read; they wait on the scratch stacks
  // from `start` on until it closes.
  struct Frame {
    std::uint32_t start;
    std::int32_t key_table;  // index into key_tables_, or -1 while the object is small
    bool object;
    bool keys_as_predicted;  // every key so far was the one predicted at its position
  };
  // Open-addressing set of the keys of one large object, so that the duplicate check
  // stays linear; slots hold positions in members_ plus one (0 is empty).
  struct KeyTable {
    std::vector<std::uint32_t> slots;
  };

  bool read_value(JsonValue& result);
  JsonValue* open_slot(JsonValue& result);
  JsonValue* filled_slot(JsonValue& result);
  bool read_scalar(JsonValue& value);
  bool read_member_key();
  std::string_view read_predicted_key(Frame& frame);
  void remember_keys(const Frame& frame);
  std::string_view read_string();
  std::string_view read_escaped_string(const char* start);
  std::string_view failed_string(Error error);
  void emit(const char* bytes, std::size_t size);
  bool emit_byte(char byte) {
    emit(&byte, 1);
    return true;
  }
  std::string_view finish_decoded(const char* start);
  bool read_escape();
  bool read_hex4(std::uint32_t& unit);
  bool read_after_high_surrogate(std::uint32_t high, std::uint32_t& code_point);
  bool next_is_low_surrogate_escape(std::uint32_t& low) const;
  bool read_number(JsonValue& value);
  bool read_literal(std::string_view word);
  bool check_new_key(Frame& frame, std::string_view key);
  void build_key_table(Frame& frame);
  bool insert_key(KeyTable& table, std::string_view key, std::size_t position);
  JsonValue close_array(const Frame& frame);
  JsonValue close_object(const Frame& frame);
  bool expect_end();
  void skip_blanks();
  bool fail(Error error);

  const char* begin_;
  const char* pos_;
  const char* end_;
  std::pmr::memory_resource* memory_ = nullptr;
  std::vector<JsonValue> items_;     // entries of the open arrays, innermost last
  std::vector<JsonMember> members_;  // entries of the open objects, innermost last
  std::vector<Frame> frames_;
  std::vector<KeyTable> key_tables_;
  std::size_t key_tables_in_use_ = 0;
  // The keys of the last object closed at each of the first nesting levels. Exported
  // records repeat their keys, so the next object's keys are predicted from these: a key
  // found as predicted needs no scan and, while all before it were too, no duplicate check.
  std::vector<std::vector<std::string_view>> predicted_keys_;
  std::string decoded_;  // a string with escapes, while it is being decoded
  char* writable_ = nullptr;  // the text as writable, when strings are decoded in place
  char* out_ = nullptr;       // where the next decoded byte goes in place
  bool predict_keys_;
  LoneSurrogates lone_surrogates_;
  bool replaced_lone_surrogate_ = false;
  bool started_array_ = false;
  Error error_ = Error::SyntaxError;
  const char* error_at_ = nullptr;
};

}  // namespace kelv
