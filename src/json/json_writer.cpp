// The compact JSON writer. Strings get exact, minimal escapes; a string that is not valid
// UTF-8 is still written as a JSON string, each ill-formed sequence replaced by U+FFFD, so
// that clients always receive the type they expect.
#include "json/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/byte_scan.h"
#include "base/utf8.h"

namespace kelv {
namespace {

// The escape for each byte below 0x20, `"` and `\`; empty for bytes written as they are.
std::string_view escape_for(unsigned char c) {
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\f': return "\\f";
    case '\r': return "\\r";
    default: return {};
  }
}

void write_control(unsigned char c, OutputBuffer& out) {
  std::string_view named = escape_for(c);
  if (!named.empty()) {
    out.append(named);
    return;
  }
  constexpr char kHex[] = "0123456789abcdef";
  char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
  out.append(std::string_view(escape, sizeof escape));
}

// How a string body treats a backslash: as a byte to escape (a decoded string), or as the
// start of an escape already written (a string literal).
enum class Backslashes : std::uint8_t { escape, keep_escapes };

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The UTF-16 unit of "\uXXXX" at `at`, or -1 when no such escape stands there.
long escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    if (!is_hex(text[i])) return -1;
    unit = unit * 16 + (text[i] <= '9' ? text[i] - '0' : (text[i] | 0x20) - 'a' + 10);
  }
  return unit;
}

// The length of the JSON escape at the backslash at `at`, or 0 when it starts none. A
// surrogate counts only as a high one followed by an escaped low one, as the reader takes it.
std::size_t escape_length(std::string_view text, std::size_t at) {
  if (at + 1 == text.size()) return 0;
  switch (text[at + 1]) {
    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': return 2;
    case 'u': break;
    default: return 0;
  }
  long unit = escaped_unit(text, at);
  if (unit < 0) return 0;
  if (unit < 0xD800 || unit > 0xDFFF) return 6;
  if (unit > 0xDBFF) return 0;
  long low = escaped_unit(text, at + 6);
  return low >= 0xDC00 && low <= 0xDFFF ? 12 : 0;
}

std::size_t digits_at(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  return end - at;
}

// The bytes of a string between its quotes: plain bytes in runs, escapes for `"`, `\` and
// control bytes, U+FFFD for each ill-formed UTF-8 sequence.
void write_string_body(std::string_view text, Backslashes backslashes, OutputBuffer& out) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t size = text.size();
  std::size_t run = 0;  // start of the bytes not yet written
  std::size_t i = 0;
  const char* end = text.data() + size;
  while (i < size) {
    i = static_cast<std::size_t>(skip_plain_string_bytes(text.data() + i, end) - text.data());
    if (i == size) break;
    unsigned char c = bytes[i];
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    if (c == '\\' && backslashes == Backslashes::keep_escapes) {
      std::size_t escape = escape_length(text, i);
      if (escape > 0) {
        i += escape;
        continue;
      }
    }
    if (c < 0x80) {
      out.append(text.substr(run, i - run));
      write_control(c, out);
      run = ++i;
      continue;
    }
    auto sequence = utf8::check_sequence(bytes + i, size - i);
    if (sequence.kind != utf8::SequenceKind::valid) {
      out.append(text.substr(run, i - run));
      out.append(utf8::kReplacementCharacter);
      run = i + sequence.length;
    }
    i += sequence.length;
  }
  out.append(text.substr(run));
}

// Shortest digits that read back as the same double, kept recognisable as a float: an
// integral value gets ".0" so that it does not come back as an integer. Infinities and
// NaN, which JSON cannot express and the reader never produces, are written as null.
void write_float(double value, OutputBuffer& out) {
  if (!std::isfinite(value)) {
    out.append("null");
    return;
  }
  char digits[32];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  std::string_view text(digits, static_cast<std::size_t>(end - digits));
  out.append(text);
  if (text.find_first_of(".e") == std::string_view::npos) out.append(".0");
}

void write_scalar(const JsonValue& value, OutputBuffer& out) {
  switch (value.kind()) {
    case JsonKind::null: out.append("null"); break;
    case JsonKind::boolean: out.append(value.as_bool() ? "true" : "false"); break;
    case JsonKind::integer: out.append_signed(value.as_integer()); break;
    case JsonKind::floating: write_float(value.as_float(), out); break;
    case JsonKind::number_string: out.append(value.as_string()); break;
    case JsonKind::string: write_json_string(value.as_string(), out); break;
    case JsonKind::array:
    case JsonKind::object: break;
  }
}

// An open array or object and the index of its next entry.
struct OpenContainer {
  const JsonValue* items;
  const JsonMember* members;
  std::uint32_t next;
  std::uint32_t size;
  bool object;
};

// Writes the opening bracket of a container and fills in `container`, or writes a scalar;
// true for a container.
bool open_or_write(const JsonValue& value, OutputBuffer& out, OpenContainer& container) {
  if (value.is_array()) {
    out.append('[');
    container = {value.items().data(), nullptr, 0, static_cast<std::uint32_t>(value.items().size()), false};
    return true;
  }
  if (value.is_object()) {
    out.append('{');
    container = {nullptr, value.members().data(), 0, static_cast<std::uint32_t>(value.members().size()), true};
    return true;
  }
  write_scalar(value, out);
  return false;
}

}  // namespace

void write_json_string(std::string_view text, OutputBuffer& out) {
  out.append('"');
  write_string_body(text, Backslashes::escape, out);
  out.append('"');
}

void write_json_string_body(std::string_view text, OutputBuffer& out) {
  write_string_body(text, Backslashes::escape, out);
}

void write_json_string_literal(std::string_view literal, OutputBuffer& out) {
  if (literal.starts_with('"')) literal.remove_prefix(1);
  if (literal.ends_with('"')) literal.remove_suffix(1);
  out.append('"');
  write_string_body(literal, Backslashes::keep_escapes, out);
  out.append('"');
}

bool is_json_number(std::string_view text) {
  std::size_t at = text.starts_with('-') ? 1 : 0;
  std::size_t whole = digits_at(text, at);
  if (whole == 0 || (whole > 1 && text[at] == '0')) return false;
  at += whole;
  if (at < text.size() && text[at] == '.') {
    std::size_t fraction = digits_at(text, at + 1);
    if (fraction == 0) return false;
    at += 1 + fraction;
  }
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    std::size_t exponent = digits_at(text, at);
    if (exponent == 0) return false;
    at += exponent;
  }
  return at == text.size();
}

void write_json(const JsonValue& value, OutputBuffer& out) {
  std::vector<OpenContainer> stack;
  OpenContainer container;
  if (!open_or_write(value, out, container)) return;
  stack.push_back(container);
  while (!stack.empty() && !out.failed()) {
    OpenContainer& top = stack.back();
    if (top.next == top.size) {
      out.append(top.object ? '}' : ']');
      stack.pop_back();
      continue;
    }
    if (top.next > 0) out.append(',');
    const JsonValue* entry;
    if (top.object) {
      const JsonMember& member = top.members[top.next];
      write_json_string(member.key, out);
      out.append(':');
      entry = &member.value;
    } else {
      entry = &top.items[top.next];
    }
    ++top.next;
    if (open_or_write(*entry, out, container)) stack.push_back(container);
  }
}

}  // namespace kelv
