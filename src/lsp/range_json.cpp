// Positions, ranges and locations as JSON, built in the message arena.
#include "lsp/range_json.h"

#include "lsp/arena_json.h"
#include "lsp/server.h"

namespace kelv::lsp {

// Braced initialisers run left to right, so the start is converted before the end and the
// converter is asked in text order.
Span client_span(ColumnConverter& columns, const Span& span) {
  return {{span.start.line, columns.to_client(span.start.line, span.start.character)},
          {span.end.line, columns.to_client(span.end.line, span.end.character)}};
}

void ClientSpans::add(Span& span) {
  if (columns_.identity()) return;
  // Pointers to the characters are kept, so convert() rewrites the caller's span in place; lines
  // are the same in both units.
  refs_.push_back({span.start.line, &span.start.character});
  refs_.push_back({span.end.line, &span.end.character});
}

JsonValue range_json(std::pmr::memory_resource* memory, const Span& span) {
  return arena_object(memory, {{"start", position_json(memory, span.start.line, span.start.character)},
                               {"end", position_json(memory, span.end.line, span.end.character)}});
}

JsonValue location_json(std::pmr::memory_resource* memory, std::string_view uri, const Span& span) {
  return arena_object(memory, {{"uri", JsonValue::string(uri)}, {"range", range_json(memory, span)}});
}

// Start 2:4 and end 2:9 give {"start":{"line":2,"character":4},"end":{"line":2,"character":9}}.
// Nothing is returned about a failed append; write_locations tests out.failed() before each
// value's location instead.
void append_range_json(OutputBuffer& out, const Span& span) {
  out.append(R"({"start":{"line":)");
  out.append_unsigned(span.start.line);
  out.append(R"(,"character":)");
  out.append_unsigned(span.start.character);
  out.append(R"(},"end":{"line":)");
  out.append_unsigned(span.end.line);
  out.append(R"(,"character":)");
  out.append_unsigned(span.end.character);
  out.append("}}");
}

}  // namespace kelv::lsp
