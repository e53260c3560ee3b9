// The JSON reader: one iterative pass over the text. Entries of open containers wait on
// scratch stacks and move into exact-size arena arrays when their container closes, so the
// tree holds no spare capacity; strings without escapes point into the text.
#include "json/json_reader.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <new>

#include "base/byte_scan.h"
#include "base/out_of_memory.h"
#include "base/powers_of_ten.h"
#include "base/read_double.h"
#include "base/utf8.h"

namespace kelv {
namespace {

// Objects with more keys than this check duplicates through a hash table; below it a
// linear scan of the few keys so far is faster.
constexpr std::size_t kLinearKeyCheck = 16;
constexpr std::size_t kFirstKeyTableSize = 64;
// Key prediction is kept for objects this close to the top; deeper ones read keys plainly.
constexpr std::size_t kPredictedLevels = 32;
// Texts shorter than this (a protocol message, say) read keys plainly: remembering keys
// costs allocations that only repeated records repay.
constexpr std::size_t kPredictionMinimumText = 64 * 1024;

constexpr std::uint32_t kReplacementCharacter = 0xFFFD;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::uint64_t hash_key(std::string_view key) {
  std::uint64_t hash = 0xcbf29ce484222325ULL ^ key.size();
  for (unsigned char c : key) hash = (hash ^ c) * 0x100000001b3ULL;
  return hash ^ (hash >> 29);
}

template <class T>
const T* move_to_arena(const T* entries, std::size_t count, std::pmr::memory_resource* memory) {
  if (count == 0) return nullptr;
  void* bytes = memory->allocate(count * sizeof(T), alignof(T));
  std::memcpy(bytes, entries, count * sizeof(T));
  return static_cast<const T*>(bytes);
}

// Digits "integer.fraction" with at most fifteen in all, the usual shape of amounts and
// measurements: their value below 10^15 is an exact double, and one division by an exact
// power of ten rounds correctly, so this gives what the general conversion gives.
bool read_short_decimal(const char* integer, const char* fraction, const char* end, double& number) {
  std::size_t integer_digits = static_cast<std::size_t>(fraction - 1 - integer);
  std::size_t fraction_digits = static_cast<std::size_t>(end - fraction);
  if (integer_digits + fraction_digits > 15) return false;
  std::uint64_t digits = 0;
  for (const char* p = integer; p != end; ++p) {
    if (*p != '.') digits = digits * 10 + static_cast<unsigned>(*p - '0');
  }
  number = static_cast<double>(digits) / kExactPowersOfTen[fraction_digits];
  return true;
}

// Whether the key, written between quotes as it is, is a JSON string that reads as the key.
// Keys read without escapes always are. A key decoded in place points into the text as
// well, but one that holds a quote, a backslash or a control byte came from escapes: the
// same bytes in the next object would end the string early, begin an escape, or be no JSON.
bool reads_as_written(std::string_view key) {
  for (char c : key) {
    if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\') return false;
  }
  return true;
}

}  // namespace

Result<JsonValue> read_json(std::string_view text, std::pmr::memory_resource* memory,
                            LoneSurrogates lone_surrogates) {
  JsonReader reader(text, lone_surrogates);
  return reader.read_whole(memory);
}

Result<JsonValue> read_json_in_place(std::span<char> text, std::pmr::memory_resource* memory,
                                     LoneSurrogates lone_surrogates, bool* replaced) {
  JsonReader reader(text, lone_surrogates);
  auto value = reader.read_whole(memory);
  if (replaced != nullptr) *replaced = reader.replaced_lone_surrogate();
  return value;
}

JsonReader::JsonReader(std::string_view text, LoneSurrogates lone_surrogates)
    : begin_(text.data()),
      pos_(text.data()),
      end_(text.data() + text.size()),
      predict_keys_(text.size() >= kPredictionMinimumText),
      lone_surrogates_(lone_surrogates) {}

JsonReader::JsonReader(std::span<char> text, LoneSurrogates lone_surrogates)
    : JsonReader(std::string_view(text.data(), text.size()), lone_surrogates) {
  writable_ = text.data();
}

Result<JsonValue> JsonReader::read_whole(std::pmr::memory_resource* memory) {
  memory_ = memory;
  KELV_TRY {
    JsonValue value;
    if (!read_value(value) || !expect_end()) return error_;
    return value;
  } KELV_CATCH(const std::bad_alloc&) {
    return Error::OutOfMemory;
  } KELV_CATCH(const std::length_error&) {
    return Error::OutOfMemory;
  }
}

bool JsonReader::begins_array() {
  skip_blanks();
  return pos_ != end_ && *pos_ == '[';
}

Result<bool> JsonReader::next_element(JsonValue& element, std::pmr::memory_resource* memory) {
  memory_ = memory;
  KELV_TRY {
    if (!started_array_) {
      started_array_ = true;
      ++pos_;  // the "[" that begins_array() saw
      skip_blanks();
      if (pos_ != end_ && *pos_ == ']') {
        ++pos_;
        if (!expect_end()) return error_;
        return false;
      }
    } else {
      skip_blanks();
      if (pos_ == end_) {
        fail(Error::UnexpectedEndOfInput);
        return error_;
      }
      if (*pos_ == ']') {
        ++pos_;
        if (!expect_end()) return error_;
        return false;
      }
      if (*pos_ != ',') {
        fail(Error::SyntaxError);
        return error_;
      }
      ++pos_;
    }
    if (!read_value(element)) return error_;
    return true;
  } KELV_CATCH(const std::bad_alloc&) {
    return Error::OutOfMemory;
  } KELV_CATCH(const std::length_error&) {
    return Error::OutOfMemory;
  }
}

// Reads one complete value. Each value is written straight into its slot: the result, the
// pending member of the innermost open object, or a new entry of the innermost open array.
// Opening a container pushes a frame and goes on with its first entry; a container that
// closes fills the slot its parent set aside for it.
bool JsonReader::read_value(JsonValue& result) {
  frames_.clear();
  items_.clear();
  members_.clear();
  key_tables_in_use_ = 0;
  for (;;) {
    JsonValue* slot = open_slot(result);
    skip_blanks();
    if (pos_ == end_) return fail(Error::UnexpectedEndOfInput);
    if (*pos_ == '[' || *pos_ == '{') {
      bool object = *pos_ == '{';
      ++pos_;
      skip_blanks();
      if (pos_ != end_ && *pos_ == (object ? '}' : ']')) {
        ++pos_;
        *slot = object ? JsonValue::object({}) : JsonValue::array({});
      } else {
        std::size_t start = object ? members_.size() : items_.size();
        frames_.push_back({static_cast<std::uint32_t>(start), -1, object, predict_keys_});
        if (object && !read_member_key()) return false;
        continue;
      }
    } else if (!read_scalar(*slot)) {
      return false;
    }
    // Close the containers that end here, until one wants another entry.
    for (;;) {
      if (frames_.empty()) return true;
      Frame& frame = frames_.back();
      skip_blanks();
      if (pos_ == end_) return fail(Error::UnexpectedEndOfInput);
      char c = *pos_++;
      if (c == ',') {
        if (frame.object && !read_member_key()) return false;
        break;
      }
      if (c != (frame.object ? '}' : ']')) {
        --pos_;  // the failure points at the byte that closes nothing
        return fail(Error::SyntaxError);
      }
      JsonValue closed = frame.object ? close_object(frame) : close_array(frame);
      frames_.pop_back();
      *filled_slot(result) = closed;
    }
  }
}

// Where the next value goes: a new entry when the innermost container is an array.
JsonValue* JsonReader::open_slot(JsonValue& result) {
  if (frames_.empty()) return &result;
  if (frames_.back().object) return &members_.back().value;
  return &items_.emplace_back();
}

// The slot that the innermost container set aside for the container just closed.
JsonValue* JsonReader::filled_slot(JsonValue& result) {
  if (frames_.empty()) return &result;
  if (frames_.back().object) return &members_.back().value;
  return &items_.back();
}

bool JsonReader::read_scalar(JsonValue& value) {
  switch (*pos_) {
    case '"': {
      std::string_view text = read_string();
      if (text.data() == nullptr) return false;
      value = JsonValue::string(text);
      return true;
    }
    case 't':
      value = JsonValue::boolean(true);
      return read_literal("true");
    case 'f':
      value = JsonValue::boolean(false);
      return read_literal("false");
    case 'n':
      value = JsonValue();
      return read_literal("null");
    default:
      if (*pos_ == '-' || is_digit(*pos_)) return read_number(value);
      return fail(Error::SyntaxError);
  }
}

// Reads `"key"` and `:` inside an object and records the key with a null value that the
// member's value replaces.
bool JsonReader::read_member_key() {
  skip_blanks();
  if (pos_ == end_) return fail(Error::UnexpectedEndOfInput);
  if (*pos_ != '"') return fail(Error::SyntaxError);
  const char* quote = pos_;
  Frame& frame = frames_.back();
  std::string_view key = read_predicted_key(frame);
  if (key.data() == nullptr) {
    key = read_string();
    if (key.data() == nullptr) return false;
    if (!check_new_key(frame, key)) {
      error_at_ = quote;  // a repeated key is shown where it begins
      return false;
    }
  }
  // Filled field by field: a member built aside and copied in would be read back whole
  // from halves just written.
  JsonMember& member = members_.emplace_back();
  member.key = key;
  skip_blanks();
  if (pos_ == end_) return fail(Error::UnexpectedEndOfInput);
  if (*pos_ != ':') return fail(Error::SyntaxError);
  ++pos_;
  return true;
}

// The key at the quote, if it is the one the last object at this level had at this
// position. Predicted keys read as written (see remember_keys), so matching their bytes
// between two quotes reads them completely. While every key of the object matches, the
// object repeats the first keys of an object already read, which were distinct. No match
// gives a view without data.
std::string_view JsonReader::read_predicted_key(Frame& frame) {
  if (!frame.keys_as_predicted) return {};
  std::size_t level = frames_.size() - 1;
  std::size_t index = members_.size() - frame.start;
  if (level >= predicted_keys_.size() || index >= predicted_keys_[level].size()) {
    frame.keys_as_predicted = false;
    return {};
  }
  std::string_view predicted = predicted_keys_[level][index];
  std::size_t available = static_cast<std::size_t>(end_ - pos_);
  if (available < predicted.size() + 2 || pos_[predicted.size() + 1] != '"' ||
      !same_key(std::string_view(pos_ + 1, predicted.size()), predicted)) {
    frame.keys_as_predicted = false;
    return {};
  }
  const char* key = pos_ + 1;
  pos_ += predicted.size() + 2;
  return {key, predicted.size()};
}

// Keeps the keys of a closing object as the prediction for the next object at its level;
// only keys that point into the text, which outlives every arena, and read as written are
// kept.
void JsonReader::remember_keys(const Frame& frame) {
  std::size_t level = frames_.size() - 1;
  if (!predict_keys_ || level >= kPredictedLevels) return;
  std::size_t count = members_.size() - frame.start;
  if (level >= predicted_keys_.size()) predicted_keys_.resize(level + 1);
  std::vector<std::string_view>& keys = predicted_keys_[level];
  if (frame.keys_as_predicted && count == keys.size()) return;  // the same keys again
  keys.clear();
  for (std::size_t i = frame.start; i < members_.size(); ++i) {
    std::string_view key = members_[i].key;
    if (key.data() < begin_ || key.data() >= end_) break;
    if (writable_ != nullptr && !reads_as_written(key)) break;
    keys.push_back(key);
  }
}

bool JsonReader::check_new_key(Frame& frame, std::string_view key) {
  std::size_t count = members_.size() - frame.start;
  if (frame.key_table < 0) {
    for (std::size_t i = frame.start; i < members_.size(); ++i) {
      if (same_key(members_[i].key, key)) return fail(Error::DuplicateField);
    }
    if (count < kLinearKeyCheck) return true;
    build_key_table(frame);
  }
  KeyTable& table = key_tables_[static_cast<std::size_t>(frame.key_table)];
  if ((count + 1) * 2 > table.slots.size()) {
    // Grow, and put back the keys seen so far (all distinct).
    table.slots.assign(table.slots.size() * 2, 0);
    for (std::size_t i = frame.start; i < members_.size(); ++i) insert_key(table, members_[i].key, i);
  }
  // The key goes to members_ next, at position members_.size().
  return insert_key(table, key, members_.size()) || fail(Error::DuplicateField);
}

// Takes a table for the innermost large object; tables are reused, innermost last.
void JsonReader::build_key_table(Frame& frame) {
  if (key_tables_in_use_ == key_tables_.size()) key_tables_.emplace_back();
  frame.key_table = static_cast<std::int32_t>(key_tables_in_use_++);
  KeyTable& table = key_tables_[static_cast<std::size_t>(frame.key_table)];
  table.slots.assign(kFirstKeyTableSize, 0);
  for (std::size_t i = frame.start; i < members_.size(); ++i) insert_key(table, members_[i].key, i);
}

// Records that `key` stands at `position` in members_; false if an equal key is there already.
bool JsonReader::insert_key(KeyTable& table, std::string_view key, std::size_t position) {
  std::size_t mask = table.slots.size() - 1;
  for (std::size_t slot = hash_key(key) & mask;; slot = (slot + 1) & mask) {
    std::uint32_t held = table.slots[slot];
    if (held == 0) {
      table.slots[slot] = static_cast<std::uint32_t>(position + 1);
      return true;
    }
    if (same_key(members_[held - 1].key, key)) return false;
  }
}

JsonValue JsonReader::close_array(const Frame& frame) {
  std::size_t count = items_.size() - frame.start;
  const JsonValue* items = move_to_arena(items_.data() + frame.start, count, memory_);
  items_.resize(frame.start);
  return JsonValue::array({items, count});
}

JsonValue JsonReader::close_object(const Frame& frame) {
  remember_keys(frame);
  std::size_t count = members_.size() - frame.start;
  const JsonMember* members = move_to_arena(members_.data() + frame.start, count, memory_);
  members_.resize(frame.start);
  if (frame.key_table >= 0) --key_tables_in_use_;
  return JsonValue::object({members, count});
}

// A string starting at its opening quote. Without escapes the result points into the text.
// On failure the result has no data. (Strings travel by value, in registers: a view
// stored in two halves and read back whole stalls the processor.)
std::string_view JsonReader::read_string() {
  const char* start = ++pos_;
  for (;;) {
    pos_ = skip_plain_string_bytes(pos_, end_);
    if (pos_ == end_) return failed_string(Error::UnexpectedEndOfInput);
    auto c = static_cast<unsigned char>(*pos_);
    if (c == '"') {
      ++pos_;
      return {start, static_cast<std::size_t>(pos_ - 1 - start)};
    }
    if (c == '\\') return read_escaped_string(start);
    if (c < 0x20) return failed_string(Error::SyntaxError);
    if (c < 0x80) {
      ++pos_;
      continue;
    }
    auto sequence = utf8::check_sequence(reinterpret_cast<const unsigned char*>(pos_), end_ - pos_);
    if (sequence.kind == utf8::SequenceKind::truncated) return failed_string(Error::UnexpectedEndOfInput);
    if (sequence.kind == utf8::SequenceKind::ill_formed) return failed_string(Error::SyntaxError);
    pos_ += sequence.length;
  }
}

std::string_view JsonReader::failed_string(Error error) {
  fail(error);
  return {};
}

// Appends decoded bytes to the string being decoded: over the text's own bytes, which the
// decoding has already read (an escape never decodes longer than it is written), or else
// into scratch.
void JsonReader::emit(const char* bytes, std::size_t size) {
  if (writable_ == nullptr) {
    decoded_.append(bytes, size);
    return;
  }
  std::memmove(out_, bytes, size);
  out_ += size;
}

// The decoded string once its closing quote is read: where it was decoded in place, or a
// copy of the scratch in the arena at its exact length.
std::string_view JsonReader::finish_decoded(const char* start) {
  if (writable_ == nullptr) return {move_to_arena(decoded_.data(), decoded_.size(), memory_), decoded_.size()};
  return {start, static_cast<std::size_t>(out_ - start)};
}

// The rest of a string from its first backslash on, decoded.
std::string_view JsonReader::read_escaped_string(const char* start) {
  if (writable_ == nullptr) {
    decoded_.assign(start, pos_);
  } else {
    out_ = writable_ + (pos_ - begin_);
  }
  for (;;) {
    const char* run = pos_;
    pos_ = skip_plain_string_bytes(pos_, end_);
    while (pos_ != end_) {
      auto c = static_cast<unsigned char>(*pos_);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++pos_;
    }
    emit(run, static_cast<std::size_t>(pos_ - run));
    if (pos_ == end_) return failed_string(Error::UnexpectedEndOfInput);
    auto c = static_cast<unsigned char>(*pos_);
    if (c == '"') {
      ++pos_;
      return finish_decoded(start);
    }
    if (c == '\\') {
      if (!read_escape()) return {};
    } else if (c < 0x20) {
      return failed_string(Error::SyntaxError);
    } else if (c >= 0x80) {
      auto sequence = utf8::check_sequence(reinterpret_cast<const unsigned char*>(pos_), end_ - pos_);
      if (sequence.kind == utf8::SequenceKind::truncated) return failed_string(Error::UnexpectedEndOfInput);
      if (sequence.kind == utf8::SequenceKind::ill_formed) return failed_string(Error::SyntaxError);
      emit(pos_, sequence.length);
      pos_ += sequence.length;
    }
  }
}

// One escape at a backslash, appended decoded; a high surrogate must be followed by an
// escaped low surrogate, and a low surrogate may not stand alone, unless lone surrogates are
// to be replaced.
bool JsonReader::read_escape() {
  ++pos_;
  if (pos_ == end_) return fail(Error::UnexpectedEndOfInput);
  char c = *pos_++;
  switch (c) {
    case '"': return emit_byte('"');
    case '\\': return emit_byte('\\');
    case '/': return emit_byte('/');
    case 'b': return emit_byte('\b');
    case 'f': return emit_byte('\f');
    case 'n': return emit_byte('\n');
    case 'r': return emit_byte('\r');
    case 't': return emit_byte('\t');
    case 'u': break;
    default: return fail(Error::SyntaxError);
  }
  std::uint32_t unit;
  if (!read_hex4(unit)) return false;
  std::uint32_t code_point = unit;
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    if (lone_surrogates_ == LoneSurrogates::reject) return fail(Error::SyntaxError);
    code_point = kReplacementCharacter;
    replaced_lone_surrogate_ = true;
  } else if (unit >= 0xD800 && unit <= 0xDBFF) {
    if (!read_after_high_surrogate(unit, code_point)) return false;
  }
  char bytes[4];
  emit(bytes, utf8::encode(code_point, bytes));
  return true;
}

// The low half of the pair that `high` begins. Replaced, a high surrogate without one stands
// for U+FFFD alone, and whatever follows it is read on its own.
bool JsonReader::read_after_high_surrogate(std::uint32_t high, std::uint32_t& code_point) {
  std::uint32_t low = 0;
  if (lone_surrogates_ == LoneSurrogates::replace) {
    if (!next_is_low_surrogate_escape(low)) {
      code_point = kReplacementCharacter;
      replaced_lone_surrogate_ = true;
      return true;
    }
    pos_ += 6;
  } else {
    if (pos_ == end_ || (pos_ + 1 == end_ && *pos_ == '\\')) return fail(Error::UnexpectedEndOfInput);
    if (pos_[0] != '\\' || pos_[1] != 'u') return fail(Error::SyntaxError);
    pos_ += 2;
    if (!read_hex4(low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) return fail(Error::SyntaxError);
  }
  code_point = 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
  return true;
}

bool JsonReader::next_is_low_surrogate_escape(std::uint32_t& low) const {
  if (end_ - pos_ < 6 || pos_[0] != '\\' || pos_[1] != 'u') return false;
  low = 0;
  for (int i = 2; i < 6; ++i) {
    int digit = hex_value(pos_[i]);
    if (digit < 0) return false;
    low = low * 16 + static_cast<std::uint32_t>(digit);
  }
  return low >= 0xDC00 && low <= 0xDFFF;
}

bool JsonReader::read_hex4(std::uint32_t& unit) {
  unit = 0;
  for (int i = 0; i < 4; ++i) {
    if (pos_ == end_) return fail(Error::UnexpectedEndOfInput);
    int digit = hex_value(*pos_++);
    if (digit < 0) return fail(Error::SyntaxError);
    unit = unit * 16 + static_cast<std::uint32_t>(digit);
  }
  return true;
}

// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool JsonReader::read_number(JsonValue& value) {
  const char* start = pos_;
  bool negative = *pos_ == '-';
  if (negative) ++pos_;
  if (pos_ == end_) return fail(Error::UnexpectedEndOfInput);
  std::uint64_t magnitude = 0;
  const char* digits = pos_;
  if (*pos_ == '0') {
    ++pos_;
  } else if (is_digit(*pos_)) {
    for (; pos_ != end_ && is_digit(*pos_); ++pos_) magnitude = magnitude * 10 + static_cast<unsigned>(*pos_ - '0');
  } else {
    return fail(Error::SyntaxError);
  }
  std::size_t digit_count = static_cast<std::size_t>(pos_ - digits);
  bool integral = true;
  auto skip_required_digits = [this]() {
    if (pos_ == end_) return fail(Error::UnexpectedEndOfInput);
    if (!is_digit(*pos_)) return fail(Error::SyntaxError);
    while (pos_ != end_ && is_digit(*pos_)) ++pos_;
    return true;
  };
  const char* fraction = nullptr;
  if (pos_ != end_ && *pos_ == '.') {
    integral = false;
    fraction = ++pos_;
    if (!skip_required_digits()) return false;
  }
  bool exponent = false;
  if (pos_ != end_ && (*pos_ == 'e' || *pos_ == 'E')) {
    exponent = true;
    integral = false;
    ++pos_;
    if (pos_ != end_ && (*pos_ == '+' || *pos_ == '-')) ++pos_;
    if (!skip_required_digits()) return false;
  }
  std::string_view text(start, static_cast<std::size_t>(pos_ - start));
  if (integral && text != "-0") {
    // Nineteen digits never overflow the accumulator; more never fit in 64 bits.
    constexpr std::uint64_t kMaxPositive = std::numeric_limits<std::int64_t>::max();
    if (digit_count <= 19 && magnitude <= kMaxPositive + (negative ? 1 : 0)) {
      value = JsonValue::integer(negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude));
    } else {
      value = JsonValue::number_string(text);
    }
    return true;
  }
  double number;
  if (!exponent && fraction != nullptr && read_short_decimal(digits, fraction, pos_, number)) {
    value = JsonValue::floating(negative ? -number : number);
    return true;
  }
  // Out of range covers both overflow and a nonzero number that would read as zero: kept
  // as text so that nothing is lost.
  value = read_double(text, number) ? JsonValue::floating(number) : JsonValue::number_string(text);
  return true;
}

bool JsonReader::read_literal(std::string_view word) {
  std::size_t available = static_cast<std::size_t>(end_ - pos_);
  std::size_t compared = available < word.size() ? available : word.size();
  if (std::memcmp(pos_, word.data(), compared) != 0) return fail(Error::SyntaxError);
  if (compared < word.size()) return fail(Error::UnexpectedEndOfInput);
  pos_ += word.size();
  return true;
}

bool JsonReader::expect_end() {
  skip_blanks();
  return pos_ == end_ || fail(Error::SyntaxError);
}

void JsonReader::skip_blanks() {
  while (pos_ != end_ && (*pos_ == ' ' || *pos_ == '\n' || *pos_ == '\r' || *pos_ == '\t')) ++pos_;
}

bool JsonReader::fail(Error error) {
  error_ = error;
  error_at_ = pos_;
  return false;
}

}  // namespace kelv
