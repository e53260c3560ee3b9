// Positions, ranges and locations as the protocol's JSON objects, and the turning of the
// byte spans the handlers find into the client's columns before they are written.
#pragma once

#include <memory_resource>
#include <span>
#include <string_view>
#include <vector>

#include "base/output_buffer.h"
#include "json/json_value.h"
#include "lsp/client_positions.h"
#include "lsp/cursor.h"

namespace kelv::lsp {

// The span in the client's columns. Spans that come in text order, as the values of a
// column do, read each line once.
Span client_span(ColumnConverter& columns, const Span& span);

// The spans of one reply, gathered and then turned into the client's columns at once, so
// that spans that nest or run back (a symbol and its children, a selection chain) still
// read each line once. Nothing is gathered when the client counts bytes.
class ClientSpans {
 public:
  ClientSpans(ColumnConverter& columns, std::pmr::memory_resource* memory) : columns_(columns), refs_(memory) {}
  // Throws std::bad_alloc. The span must stay in place until convert().
  void add(Span& span);
  void convert() { columns_.to_client(refs_); }

 private:
  ColumnConverter& columns_;
  std::pmr::vector<ColumnRef> refs_;
};

// {"start","end"}. Throws std::bad_alloc.
JsonValue range_json(std::pmr::memory_resource* memory, const Span& span);
// {"uri","range"}. Throws std::bad_alloc.
JsonValue location_json(std::pmr::memory_resource* memory, std::string_view uri, const Span& span);

// Appends the text of range_json's value, for replies written straight as text.
void append_range_json(OutputBuffer& out, const Span& span);

}  // namespace kelv::lsp
