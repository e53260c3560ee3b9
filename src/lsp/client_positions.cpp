// Byte columns to UTF-16 code units and back, character by character, with ill-formed
// UTF-8 counted as the replacement characters a client would see in its place.
#include "lsp/client_positions.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/utf8.h"

namespace kelv::lsp {
namespace {

// Every conversion steps through a line with character_at, so each walk from a line's start meets
// the same character boundaries. LineIndex keeps sorted line starts, a count of non-ASCII bytes
// and, for long lines, marks that pair an offset with the units before it; edit() updates all
// three after the text has changed. ColumnConverter remembers how far it got in the last line and
// continues from there, jumps to a mark when the target is far ahead, or restarts the line when
// the target lies behind. Batches are sorted first so that this cursor mostly moves forward.
struct Character {
  std::uint32_t bytes;
  std::uint32_t units;
};

// The character that starts at `at`: four-byte sequences take a surrogate pair, every
// other character, and every ill-formed sequence, one unit.
Character character_at(std::string_view text, std::size_t at) {
  auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {1, 1};
  auto sequence = utf8::check_sequence(reinterpret_cast<const unsigned char*>(text.data()) + at, text.size() - at);
  bool pair = sequence.kind == utf8::SequenceKind::valid && sequence.length == 4;
  // A valid "é" gives {2, 1} and a valid four-byte sequence {4, 2}.
  return {sequence.length, pair ? 2u : 1u};
}

// Counts bytes, not characters, so "é" adds 2. Counts of separate pieces therefore add up even
// where an edit cuts through a character, which edit() relies on.
std::size_t count_non_ascii(std::string_view text) {
  std::size_t count = 0;
  for (char byte : text) count += static_cast<unsigned char>(byte) >= 0x80 ? 1 : 0;
  return count;
}

// The offsets just past each line feed of `bytes`, which start at `offset` in the text.
void append_line_starts(std::string_view bytes, std::uint32_t offset, std::vector<std::uint32_t>& starts) {
  const char* begin = bytes.data();
  const char* end = begin + bytes.size();
  // The search ends when memchr finds no further line feed. For "a\nb\n" at offset 10 the starts
  // are 12 and 14, the last one opening an empty line.
  for (const char* at = begin; (at = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at))));) {
    ++at;
    starts.push_back(offset + static_cast<std::uint32_t>(at - begin));
  }
}

}  // namespace

LineIndex::LineIndex(std::string_view text) : non_ascii_(count_non_ascii(text)) {
  starts_.push_back(0);
  append_line_starts(text, 0, starts_);
  if (!ascii()) marks_ = mark_lines(text, 0, line_count() - 1);
}

// Marks are kept only where a column may need counting, that is in a text that is not
// all ASCII.
std::vector<LineIndex::Mark> LineIndex::mark_lines(std::string_view text, std::uint32_t first, std::uint32_t last) const {
  std::vector<Mark> marks;
  for (std::uint32_t line = first; line <= last; ++line) {
    std::uint32_t end = line + 1 < starts_.size() ? starts_[line + 1] - 1 : static_cast<std::uint32_t>(text.size());
    if (end - starts_[line] > kLineMarkSpacing) mark_long_line(text, starts_[line], end, marks);
  }
  return marks;
}

// Walks the line character by character, as every conversion does, so that the marks fall
// on the boundaries a walk from the line's start meets.
void LineIndex::mark_long_line(std::string_view text, std::uint32_t start, std::uint32_t end,
                               std::vector<Mark>& marks) const {
  std::string_view line = text.substr(start, end - start);
  std::uint32_t units = 0;
  std::size_t marked = 0;
  for (std::size_t at = 0; at < line.size();) {
    if (at - marked >= kLineMarkSpacing) {
      // The offset counts from the start of the text but the units from the start of the line, so
      // an edit on an earlier line moves only the offset.
      marks.push_back({static_cast<std::uint32_t>(start + at), units});
      marked = at;
    }
    Character character = character_at(line, at);
    at += character.bytes;
    units += character.units;
  }
}

// `text` is the text after the edit, while `removed` holds the bytes that stood at `start` before
// it.
void LineIndex::edit(std::string_view text, std::uint32_t start, std::string_view removed, std::uint32_t inserted) {
  const auto old_size = static_cast<std::uint32_t>(text.size() - inserted + removed.size());
  const auto old_end = start + static_cast<std::uint32_t>(removed.size());
  // The lines that held the removed bytes: from the one holding `start` to the one holding
  // `old_end`, whose following line starts are the first to move.
  auto first = std::partition_point(starts_.begin(), starts_.end(), [start](std::uint32_t s) { return s <= start; }) - 1;
  // Starts after `first` and up to `old_end` belong to line feeds that were removed. With starts
  // 0, 3, 6 and bytes 1 to 3 removed, `first` is 0, `moved` is 6, and start 3 goes.
  auto moved = std::partition_point(first, starts_.end(), [old_end](std::uint32_t s) { return s <= old_end; });
  const auto first_line = static_cast<std::uint32_t>(first - starts_.begin());
  // Taken before the starts are shifted, because the marks it is compared with below still hold
  // old offsets.
  const std::uint32_t old_touched_end = moved == starts_.end() ? old_size : *moved;
  const std::int64_t shift = static_cast<std::int64_t>(inserted) - static_cast<std::int64_t>(removed.size());

  std::vector<std::uint32_t> added;
  append_line_starts(text.substr(start, inserted), start, added);
  for (auto at = moved; at != starts_.end(); ++at) *at = static_cast<std::uint32_t>(*at + shift);
  // Changing the vector invalidates `first` and `moved`, so the code below uses `first_line`
  // instead.
  auto kept = starts_.erase(first + 1, moved);
  starts_.insert(kept, added.begin(), added.end());

  const bool was_ascii = ascii();
  non_ascii_ = non_ascii_ - count_non_ascii(removed) + count_non_ascii(text.substr(start, inserted));
  if (ascii()) {
    marks_.clear();
    return;
  }
  // An ASCII text has no marks even on its long lines, so the first non-ASCII byte means marking
  // all lines, not just the touched ones.
  if (was_ascii) {
    marks_ = mark_lines(text, 0, line_count() - 1);
    return;
  }
  // The marks of the touched lines are made again; those after them move along.
  const std::uint32_t touched_start = starts_[first_line];
  auto drop_from = std::partition_point(marks_.begin(), marks_.end(), [&](const Mark& m) { return m.offset < touched_start; });
  auto drop_to = std::partition_point(drop_from, marks_.end(), [&](const Mark& m) { return m.offset < old_touched_end; });
  for (auto at = drop_to; at != marks_.end(); ++at) at->offset = static_cast<std::uint32_t>(at->offset + shift);
  const auto last_line = first_line + static_cast<std::uint32_t>(added.size());
  std::vector<Mark> remade = mark_lines(text, first_line, last_line);
  auto after = marks_.erase(drop_from, drop_to);
  // The new marks go between the kept and the shifted ones, so offsets stay sorted for the binary
  // searches.
  marks_.insert(after, remade.begin(), remade.end());
}

std::span<const LineIndex::Mark> LineIndex::marks_of(std::uint32_t line) const {
  if (marks_.empty() || line >= starts_.size()) return {};
  std::uint32_t start = starts_[line];
  std::uint32_t end = line + 1 < starts_.size() ? starts_[line + 1] : UINT32_MAX;
  auto by_offset = [](const Mark& mark, std::uint32_t offset) { return mark.offset < offset; };
  auto first = std::lower_bound(marks_.begin(), marks_.end(), start, by_offset);
  auto last = std::lower_bound(first, marks_.end(), end, by_offset);
  return {first, last};
}

LinePoint LineIndex::mark_by_bytes(std::uint32_t line, std::uint32_t bytes) const {
  std::span<const Mark> marks = marks_of(line);
  if (marks.empty()) return {};
  std::uint32_t start = starts_[line];
  // Finds the first mark past the column; the one before it is the answer. With marks at columns
  // 300 and 600, column 450 gets the mark at 300.
  auto after = std::upper_bound(marks.begin(), marks.end(), bytes,
                                [start](std::uint32_t column, const Mark& mark) { return column < mark.offset - start; });
  if (after == marks.begin()) return {};
  return {std::prev(after)->offset - start, std::prev(after)->units};
}

LinePoint LineIndex::mark_by_units(std::uint32_t line, std::uint32_t units) const {
  std::span<const Mark> marks = marks_of(line);
  if (marks.empty()) return {};
  // Units grow along a line just as offsets do, so the same marks can be searched by units.
  auto after = std::upper_bound(marks.begin(), marks.end(), units,
                                [](std::uint32_t asked, const Mark& mark) { return asked < mark.units; });
  if (after == marks.begin()) return {};
  return {std::prev(after)->offset - starts_[line], std::prev(after)->units};
}

// The line feed is left out, but a carriage return before it stays. A line past the last one is
// empty.
std::string_view LineIndex::line(std::string_view text, std::uint32_t line) const {
  if (line >= starts_.size()) return {};
  std::size_t start = starts_[line];
  std::size_t end = line + 1 < starts_.size() ? starts_[line + 1] - 1 : text.size();
  return text.substr(start, end - start);
}

std::uint32_t utf16_column(std::string_view line, std::uint32_t column) {
  std::uint32_t units = 0;
  std::size_t at = 0;
  while (at < column && at < line.size()) {
    Character character = character_at(line, at);
    at += character.bytes;
    units += character.units;
  }
  // Columns past the end count one unit per byte: column 5 of "é" gives 1 + 3 = 4. A column inside
  // a character counts that whole character.
  return units + (column > at ? column - static_cast<std::uint32_t>(at) : 0);
}

std::uint32_t utf16_length(std::string_view bytes) {
  return utf16_column(bytes, static_cast<std::uint32_t>(bytes.size()));
}

std::uint32_t byte_column(std::string_view line, std::uint32_t units) {
  std::uint32_t counted = 0;
  std::size_t at = 0;
  while (at < line.size()) {
    Character character = character_at(line, at);
    // A unit in the middle of a surrogate pair maps to the first byte of its character.
    if (counted + character.units > units) return static_cast<std::uint32_t>(at);
    at += character.bytes;
    counted += character.units;
  }
  return static_cast<std::uint32_t>(at) + (units - counted);
}

// Columns pass through unchanged when bytes are wanted, when there is no index, or when the text
// is all ASCII, where bytes and units agree.
ColumnConverter::ColumnConverter(PositionEncoding encoding, std::string_view text, const LineIndex* lines)
    : identity_(encoding != PositionEncoding::utf16 || lines == nullptr || lines->ascii()),
      text_(text),
      lines_(lines) {}

// `before` tells whether the cursor is at or before the wanted column; otherwise the walk
// restarts, since it cannot go back.
std::string_view ColumnConverter::seek(std::uint32_t line, bool before) {
  if (line != last_line_ || !before) {
    last_line_ = line;
    last_bytes_ = 0;
    last_units_ = 0;
  }
  return lines_->line(text_, line);
}

// A conversion far ahead of the cursor starts from the last mark before its column.
void ColumnConverter::skip_ahead(LinePoint mark) {
  if (mark.bytes > last_bytes_) {
    last_bytes_ = mark.bytes;
    last_units_ = mark.units;
  }
}

std::uint32_t ColumnConverter::to_client(std::uint32_t line, std::uint32_t byte_column) {
  if (identity_) return byte_column;
  std::string_view bytes = seek(line, last_bytes_ <= byte_column);
  // After seek() the cursor is not past the column, so this unsigned difference cannot wrap.
  if (byte_column - last_bytes_ > LineIndex::kLineMarkSpacing) skip_ahead(lines_->mark_by_bytes(line, byte_column));
  while (last_bytes_ < byte_column && last_bytes_ < bytes.size()) {
    Character character = character_at(bytes, last_bytes_);
    last_bytes_ += character.bytes;
    last_units_ += character.units;
  }
  return last_units_ + (byte_column > last_bytes_ ? byte_column - last_bytes_ : 0);
}

std::uint32_t ColumnConverter::length_to_client(std::string_view bytes) const {
  return identity_ ? static_cast<std::uint32_t>(bytes.size()) : utf16_length(bytes);
}

// Stops at the start of the character that holds unit `client_column`.
std::uint32_t ColumnConverter::to_bytes(std::uint32_t line, std::uint32_t client_column) {
  if (identity_) return client_column;
  std::string_view bytes = seek(line, last_units_ <= client_column);
  if (client_column - last_units_ > LineIndex::kLineMarkSpacing) skip_ahead(lines_->mark_by_units(line, client_column));
  while (last_bytes_ < bytes.size()) {
    Character character = character_at(bytes, last_bytes_);
    // The cursor stays at this character's start, so asking for the same column again continues
    // without a restart.
    if (last_units_ + character.units > client_column) return last_bytes_;
    last_bytes_ += character.bytes;
    last_units_ += character.units;
  }
  return last_bytes_ + (client_column - last_units_);
}

namespace {

// Reorders the caller's refs, but results are written through the column pointers and still reach
// their owners.
void sort_by_position(std::span<ColumnRef> refs) {
  auto before = [](const ColumnRef& a, const ColumnRef& b) {
    return a.line != b.line ? a.line < b.line : *a.column < *b.column;
  };
  if (!std::is_sorted(refs.begin(), refs.end(), before)) std::sort(refs.begin(), refs.end(), before);
}

}  // namespace

void ColumnConverter::to_client(std::span<ColumnRef> refs) {
  if (identity_) return;
  sort_by_position(refs);
  // The column is overwritten in place, so two refs must not share one, or it would be converted
  // twice.
  for (ColumnRef& ref : refs) *ref.column = to_client(ref.line, *ref.column);
}

void ColumnConverter::to_bytes(std::span<ColumnRef> refs) {
  if (identity_) return;
  // Here the columns are still client units, so the order matches the unit count that to_bytes
  // compares with its cursor.
  sort_by_position(refs);
  for (ColumnRef& ref : refs) *ref.column = to_bytes(ref.line, *ref.column);
}

}  // namespace kelv::lsp
