// Positions, ranges and locations as JSON, built in the message arena.
#include "lsp/range_json.h"

#include "lsp/arena_json.h"
#include "lsp/server.h"

namespace kelv::lsp {

// Lines are the same in both units, so only the characters are converted, the start before the
// end, as braces evaluate left to right.
Span client_span(ColumnConverter& columns, const Span& span) {
  return {span.start_line, columns.to_client(span.start_line, span.start_character), span.end_line,
          columns.to_client(span.end_line, span.end_character)};
}

void ClientSpans::add(Span& span) {
  if (columns_.identity()) return;
  // Only the character goes in by address, so that convert() can rewrite it inside the caller's
  // span.
  refs_.push_back({span.start_line, &span.start_character});
  refs_.push_back({span.end_line, &span.end_character});
}

// Writes the numbers as they stand, so the span must already be in the client's columns.
JsonValue range_json(std::pmr::memory_resource* memory, const Span& span) {
  return arena_object(memory, {{"start", position_json(memory, span.start_line, span.start_character)},
                               {"end", position_json(memory, span.end_line, span.end_character)}});
}

JsonValue location_json(std::pmr::memory_resource* memory, std::string_view uri, const Span& span) {
  return arena_object(memory, {{"uri", JsonValue::string(uri)}, {"range", range_json(memory, span)}});
}

// Keep the keys in step with range_json. A span from 2:4 to 2:9 gives
// {"start":{"line":2,"character":4},"end":{"line":2,"character":9}}.
void append_range_json(OutputBuffer& out, const Span& span) {
  out.append(R"({"start":{"line":)");
  out.append_unsigned(span.start_line);
  out.append(R"(,"character":)");
  out.append_unsigned(span.start_character);
  out.append(R"(},"end":{"line":)");
  out.append_unsigned(span.end_line);
  out.append(R"(,"character":)");
  out.append_unsigned(span.end_character);
  out.append("}}");
}

}  // namespace kelv::lsp
