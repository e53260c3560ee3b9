// The conversion to JSON text: the converter of json_converter.h hands the JSON of a Kelv
// text to a sink that writes it on one line, each value the moment it is read, its strings
// and numbers through the JSON writer's primitives.
#include <algorithm>
#include <cstdint>
#include <memory_resource>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/out_of_memory.h"
#include "base/output_buffer.h"
#include "json/json_writer.h"
#include "notation/conversions.h"
#include "notation/json_scalar.h"
#include "notation/json_converter.h"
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

// The converter's sink that writes JSON text on one line, its strings and numbers through
// the JSON writer's primitives.
class JsonTextSink {
 public:
  // `sized`: the buffer already has room for the whole result.
  JsonTextSink(std::string_view text, OutputBuffer& out, bool sized) : text_size_(text.size()), out_(out) {
    if (sized) grow_at_ = SIZE_MAX;
  }

  bool failed() const { return out_.failed(); }
  void before_value(const Token& token, std::uint32_t data_start) {
    if (out_.size() + token.text.size() >= grow_at_) make_room(token, data_start);
  }
  void scalar(const Token& token) { write_scalar(token, out_); }
  void null() { out_.append("null"); }
  void empty_object() { out_.append("{}"); }
  void open_list() { out_.append('['); }
  void close_list() { out_.append(']'); }
  void open_object() { out_.append('{'); }
  void close_object() { out_.append('}'); }
  void key(const HeaderTable& header, std::uint32_t field, bool first) { out_.append(header.key(header[field], first)); }
  void next_item() { out_.append(", "); }
  void mark_first_object() { first_object_at_ = out_.size(); }
  void wrap_first_object() { out_.insert(first_object_at_, "["); }

 private:
  void make_room(const Token& token, std::uint32_t data_start);

  std::size_t text_size_;
  OutputBuffer& out_;
  std::size_t first_object_at_ = 0;  // the single-object form: where its first object begins
  // Output size at which the buffer is sized again. Below the first mark the first
  // reservation serves; past it the rate of output to text is steady enough to project.
  std::size_t grow_at_ = std::size_t{64} << 10;
};

// Sizes the buffer for the whole result, projected from the share of the data read so far
// (a header writes little for its size), so that it is copied at most a few times while
// small instead of doubling through the whole result. Room that is never written costs
// nothing. A result projected past the
// output bound is only counted from here on: writing it would touch a GiB of memory, most
// likely only to fail at the bound.
void JsonTextSink::make_room(const Token& token, std::uint32_t data_start) {
  constexpr std::size_t kSlack = 4096;
  std::uint64_t read = std::max<std::uint64_t>(token.start_offset - data_start, 1);
  std::uint64_t projected = static_cast<std::uint64_t>(out_.size()) * (text_size_ - data_start) / read;
  std::uint64_t wanted = std::max<std::uint64_t>(projected + projected / 8, (out_.size() + token.text.size()) * 3 / 2) + 16 * kSlack;
  if (wanted > kMaxOutputSize) {
    out_.count_only();
    grow_at_ = SIZE_MAX;
    return;
  }
  out_.reserve(static_cast<std::size_t>(wanted));
  grow_at_ = static_cast<std::size_t>(wanted) - kSlack;
}

// One conversion of the whole text into `out`, telling in `mismatched`, when given, what
// the JSON does not hold as written.
Status convert(std::string_view text, OutputBuffer& out, bool sized, std::pmr::memory_resource* memory,
               MismatchedValues* mismatched) {
  JsonConverter<JsonTextSink> converter(memory, text, out, sized);
  ParseEngine<JsonConverter<JsonTextSink>> engine(text, converter, memory);
  engine.run();
  if (converter.refused()) return Error::ParseError;
  if (converter.out_of_memory()) return Error::OutOfMemory;
  if (mismatched != nullptr) *mismatched = converter.mismatched(text);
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

namespace {

// "1 value was" or "3 values were", with `what` between noun and verb.
std::string count_of_values(std::size_t count, std::string_view what) {
  std::string text = std::to_string(count);
  text.append(what).append(count == 1 ? " value was" : " values were");
  return text;
}

}  // namespace

std::string mismatch_warning(const MismatchedValues& mismatched) {
  if (mismatched.dropped + mismatched.padded == 0) return {};
  std::string what;
  if (mismatched.dropped > 0) what = count_of_values(mismatched.dropped, "").append(" dropped");
  if (mismatched.dropped > 0 && mismatched.padded > 0) what.append(" and ");
  if (mismatched.padded > 0) what.append(count_of_values(mismatched.padded, " missing")).append(" written as null");
  what.append(" (first at ")
      .append(std::to_string(mismatched.first_line + 1))
      .append(":")
      .append(std::to_string(mismatched.first_column + 1))
      .append(")");
  return what;
}

}  // namespace kelv
