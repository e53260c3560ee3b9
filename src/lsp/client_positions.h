// Columns as the client counts them. The server counts columns in bytes since the last
// line feed; a client that can take only UTF-16 counts code units instead. All conversion
// happens here, at the edges: incoming positions are turned into bytes once, as they are
// read, and outgoing ones into the client's units as they are written, so that every
// handler works in bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "lsp/client_capabilities.h"

namespace kelv::lsp {

// A character boundary of a line: its byte column and the UTF-16 units before it.
struct LinePoint {
  std::uint32_t bytes = 0;
  std::uint32_t units = 0;
};

// Where each line of a text starts, made once per document when a client needs UTF-16 or
// sends ranged edits, and kept up to date through each edit. A long line also keeps a
// boundary every kLineMarkSpacing bytes or so, from which a column far along it is counted,
// instead of from the line's start.
class LineIndex {
 public:
  static constexpr std::uint32_t kLineMarkSpacing = 4096;

  explicit LineIndex(std::string_view text);

  // Whether every byte of the text is ASCII, where bytes and UTF-16 units agree.
  bool ascii() const { return non_ascii_ == 0; }
  // Lines of the text: one more than its line feeds.
  std::uint32_t line_count() const { return static_cast<std::uint32_t>(starts_.size()); }
  // The offset where `line` starts; `line` must be below line_count().
  std::uint32_t line_start(std::uint32_t line) const { return starts_[line]; }
  // The bytes of `line` without its line feed; empty past the last line.
  std::string_view line(std::string_view text, std::uint32_t line) const;
  // The last boundary kept on `line` at or before byte column `bytes`, or before unit
  // `units`; the line's start when none is.
  LinePoint mark_by_bytes(std::uint32_t line, std::uint32_t bytes) const;
  LinePoint mark_by_units(std::uint32_t line, std::uint32_t units) const;

  // Takes in an edit of the text: `removed` (the old bytes at `start`) gave way to
  // `inserted` bytes, and `text` is the whole text after it. Only the lines the edit touched
  // are looked at again; those after it move along. Throws std::bad_alloc.
  void edit(std::string_view text, std::uint32_t start, std::string_view removed, std::uint32_t inserted);

  bool operator==(const LineIndex&) const = default;

 private:
  struct Mark {
    std::uint32_t offset;  // in the text
    std::uint32_t units;   // from the line's start
    bool operator==(const Mark&) const = default;
  };
  // The marks of the lines from `first` to `last`, in text order.
  std::vector<Mark> mark_lines(std::string_view text, std::uint32_t first, std::uint32_t last) const;
  void mark_long_line(std::string_view text, std::uint32_t start, std::uint32_t end, std::vector<Mark>& marks) const;
  // The marks of `line`, in order.
  std::span<const Mark> marks_of(std::uint32_t line) const;

  std::vector<std::uint32_t> starts_;  // the offset of each line
  std::vector<Mark> marks_;            // of the long lines, in text order
  std::size_t non_ascii_ = 0;          // bytes of the text from 0x80 up
};

// UTF-16 code units of the characters that start before byte `column` of `line`: a column
// inside a character counts the whole character, so no character is ever split. Each
// ill-formed sequence counts as the one unit of the U+FFFD that stands for it.
std::uint32_t utf16_column(std::string_view line, std::uint32_t column);
// UTF-16 code units of `bytes`, counted the same way.
std::uint32_t utf16_length(std::string_view bytes);
// The byte column where the character holding UTF-16 unit `units` of `line` starts; past
// the end of the line, the bytes of the line plus the units beyond it.
std::uint32_t byte_column(std::string_view line, std::uint32_t units);

// A column to convert in place, with the line it lies on.
struct ColumnRef {
  std::uint32_t line;
  std::uint32_t* column;
};

// Converts the columns of one document for one request, in one pass over each line it
// touches when the columns come in order, as they do in the replies that list many; a
// batch in any order is put in order first.
class ColumnConverter {
 public:
  // Bytes for clients that count bytes or declare nothing; the text and index outlive this.
  ColumnConverter(PositionEncoding encoding, std::string_view text, const LineIndex* lines);

  bool identity() const { return identity_; }
  std::uint32_t to_client(std::uint32_t line, std::uint32_t byte_column);
  // The client's length of a token's bytes.
  std::uint32_t length_to_client(std::string_view bytes) const;
  std::uint32_t to_bytes(std::uint32_t line, std::uint32_t client_column);
  // Every column of `refs`, in line and column order (`refs` is sorted so), so that a reply
  // whose ranges nest or repeat still reads each line once.
  void to_client(std::span<ColumnRef> refs);
  void to_bytes(std::span<ColumnRef> refs);

 private:
  bool identity_;
  std::string_view text_;
  const LineIndex* lines_;
  // Moves the cursor to line `line`, at its start unless it is there already at or before
  // the given column, in bytes or in units; returns the bytes of the line.
  std::string_view seek(std::uint32_t line, bool before);
  void skip_ahead(LinePoint mark);

  // The character boundary of the last conversion, from which a later column on the same
  // line continues, whichever way it converts.
  std::uint32_t last_line_ = UINT32_MAX;
  std::uint32_t last_bytes_ = 0;
  std::uint32_t last_units_ = 0;
};

}  // namespace kelv::lsp
