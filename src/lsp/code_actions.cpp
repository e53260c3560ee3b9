// "textDocument/codeAction": quick fixes for the server's own schema checks. A tuple with
// too few values gets empty values added, one with too many loses the extra ones, and a
// field name with other characters is quoted as it stands, or renamed with each of them
// replaced by '_'. Each fix is an edit after which the check no longer reports that
// failure. No count fix is offered while the header holds a name read in pieces: its
// fields are then not the fields the user wrote.
#include <algorithm>
#include <new>
#include <optional>

#include "lsp/arena_json.h"
#include "lsp/converted_text.h"
#include "lsp/diagnostics.h"
#include "lsp/handlers.h"
#include "lsp/node_span.h"
#include "lsp/range_json.h"
#include "notation/field_names.h"

namespace kelv::lsp {
namespace {

// Spans in bytes while the fixes are found, in the client's columns once they are written.
struct Fix {
  Span failure;                  // the range of the diagnostic it mends
  std::string_view message_start;  // how that diagnostic's message begins
  std::string_view title;
  Span edit;
  std::string_view new_text;
};

struct Request {
  Point start, end;
};

bool overlaps(const Span& span, const Request& range) {
  return Point{span.start_line, span.start_character} <= range.end && range.start <= Point{span.end_line, span.end_character};
}

Span span_between(TextPoint from, TextPoint to) { return {from.line, from.character, to.line, to.character}; }

bool is_omitted(Node value) { return value.kind() == NodeKind::scalar && value.token_kind() == TokenKind::comma; }

// Whether a comma follows `offset` before anything but blanks, line feeds and comments.
bool comma_follows(std::string_view text, std::size_t offset) {
  while (offset < text.size()) {
    char byte = text[offset];
    if (byte == ',') return true;
    if (text.substr(offset, 2) == "/*") {
      std::size_t end = text.find("*/", offset + 2);
      if (end == std::string_view::npos) return false;
      offset = end + 2;
    } else if (byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n') {
      ++offset;
    } else {
      return false;
    }
  }
  return false;
}

// A comma after a value asks for the next one; only a comma that follows another comma (or
// the opening bracket) is an empty value. So behind a value the first comma added is a
// separator, while behind an open comma every comma added is a value.
Fix add_values_fix(Node tuple, std::uint32_t missing, std::string_view text, std::pmr::memory_resource* memory) {
  TextPoint at = token_end_point(tuple.token());
  bool open_comma = true;
  if (tuple.has_children()) {
    Node last = tuple.last_child();
    at = closed_end_point(last, text);
    open_comma = is_omitted(last) || comma_follows(text, at.offset);
  }
  std::size_t commas = missing + (open_comma ? 0 : 1);
  auto* bytes = static_cast<char*>(memory->allocate(commas, 1));
  std::fill_n(bytes, commas, ',');
  return {token_span(tuple.token()), "tuple has ", arena_text(memory, {"Add ", arena_decimal(memory, missing), missing == 1 ? " empty value" : " empty values"}),
          span_between(at, at), std::string_view(bytes, commas)};
}

// From behind the last value kept (or the opening bracket) to behind the last value.
Fix remove_values_fix(Node tuple, std::uint32_t expected, std::string_view text) {
  Node kept;  // the last value kept
  Node last;
  std::uint32_t count = 0;
  for (Node value : tuple.children()) {
    if (count++ < expected) kept = value;
    last = value;
  }
  TextPoint from = expected == 0 ? token_end_point(tuple.token()) : closed_end_point(kept, text);
  TextPoint to = closed_end_point(last, text);
  return {token_span(tuple.token()), "tuple has ", "Remove the extra values", span_between(from, to), ""};
}

bool ends_name_run(char byte) {
  switch (byte) {
    case ' ': case '\t': case '\r': case '\n': case '{': case '}': case '[': case ']': case '(': case ')':
    case ',': case '@': case ':': case '"': case '/': return true;
    default: return false;
  }
}

// `name` with each character that cannot stand in a name, a whole UTF-8 sequence or a
// stray byte, replaced by '_'.
std::string_view renamed(std::string_view name, std::pmr::memory_resource* memory) {
  std::pmr::string renamed(memory);
  for (std::size_t i = 0; i < name.size(); ++i) {
    auto byte = static_cast<unsigned char>(name[i]);
    if (is_name_byte(name[i])) {
      renamed.push_back(name[i]);
      continue;
    }
    renamed.push_back('_');
    if (byte >= 0xC0) {
      while (i + 1 < name.size() && (static_cast<unsigned char>(name[i + 1]) & 0xC0) == 0x80) ++i;
    }
  }
  return arena_text(memory, {renamed});
}

// A name read in pieces: quoted as it stands, or renamed. The fixes mend the one diagnostic
// that names it for a client that declares its diagnostics, else the first piece's own.
void add_bad_name_fixes(const BadName& name, bool whole_names, std::pmr::vector<Fix>& fixes) {
  std::pmr::memory_resource* memory = fixes.get_allocator().resource();
  Span span = name_span(name);
  Span failure = span;
  std::string_view message_start = "field name '";
  if (!whole_names) {
    message_start = "invalid character '";
    for (Node piece : Children(name.first.tree(), name.first.index(), name.last.subtree_end())) {
      if (!is_stray_field(piece)) continue;
      failure = token_span(piece.token());
      break;
    }
  }
  // A quoted name holds the bytes as they stand: only where they are text.
  if (is_valid_utf8(name.text)) {
    std::string_view quoted = quoted_name(name.text, memory);
    fixes.push_back({failure, message_start, arena_text(memory, {"Quote the field name as ", quoted}), span, quoted});
  }
  std::string_view new_name = renamed(name.text, memory);
  fixes.push_back(
      {failure, message_start, arena_text(memory, {"Rename the field to '", new_name, "'"}), span, new_name});
}

// The name run around a flagged name token (the bytes up to blanks and punctuation on
// both sides, which the schema reads as one name once they are all name bytes) with each
// other character, a whole UTF-8 sequence or a stray byte, replaced by '_'.
std::optional<Fix> rename_fix(Node field, std::string_view text, std::pmr::memory_resource* memory) {
  const Token name = field.token();
  // An unterminated string or comment swallows the rest of the text: no rename mends that.
  if (name.text.empty() || name.text.find('\n') != std::string_view::npos || name.text[0] == '"' ||
      name.text.starts_with("/*")) {
    return std::nullopt;
  }
  std::size_t start = name.start_offset;
  std::size_t end = name.end_offset();
  while (start > 0 && !ends_name_run(text[start - 1])) --start;
  while (end < text.size() && !ends_name_run(text[end])) ++end;
  std::string_view run = text.substr(start, end - start);
  std::string_view new_name = renamed(run, memory);
  auto column = static_cast<std::uint32_t>(name.column - (name.start_offset - start));
  Span edit{name.line, column, name.line, static_cast<std::uint32_t>(column + run.size())};
  return Fix{token_span(name), "invalid character '", arena_text(memory, {"Rename the field to '", new_name, "'"}),
             edit, new_name};
}

bool flagged(const Token& name) {
  return name.kind != TokenKind::string &&
         std::any_of(name.text.begin(), name.text.end(), [](char byte) { return !is_name_byte(byte); });
}

// The fixes for the flagged field names of `schema` and the schemas nested in it: those of
// the names read in pieces, and a rename for any other flagged name.
void add_name_fixes(Node schema, const Request& range, std::string_view text, bool whole_names,
                    std::pmr::vector<Fix>& fixes) {
  std::pmr::memory_resource* memory = fixes.get_allocator().resource();
  walk_field_names(
      schema, memory,
      [&](const BadName& name) {
        if (overlaps(name_span(name), range)) add_bad_name_fixes(name, whole_names, fixes);
      },
      [&](Node field) {
        Token name = field.token();
        if (!flagged(name) || !overlaps(token_span(name), range)) return;
        auto fix = rename_fix(field, text, memory);
        // The bytes of one character are flagged one by one; their fixes are one edit.
        if (fix && (fixes.empty() || fixes.back().edit != fix->edit)) fixes.push_back(*fix);
      });
}

// The fixes for the failures of the schema checks that lie in `range`, checked as the
// diagnostics check them: each tuple against the latest header before it.
std::pmr::vector<Fix> collect_fixes(Node root, const Request& range, std::string_view text, bool whole_names,
                                    std::pmr::memory_resource* memory) {
  std::pmr::vector<Fix> fixes(memory);
  bool schema_seen = false;
  bool counted = true;  // the header holds no name read in pieces
  std::uint32_t expected = 0;
  for (Node entry : root.children()) {
    if (entry.kind() == NodeKind::schema || entry.kind() == NodeKind::array_type) {
      Node element = entry.kind() == NodeKind::schema ? entry : Node{};
      if (entry.kind() == NodeKind::array_type && entry.has_children()) element = entry.first_child();
      counted = true;
      if (element.valid() && element.kind() == NodeKind::schema) {
        add_name_fixes(element, range, text, whole_names, fixes);
        counted = !has_bad_name(element);
      }
      schema_seen = true;
      expected = element.valid() ? element.child_count() : 0;
    } else if (entry.kind() == NodeKind::tuple && schema_seen && counted) {
      std::uint32_t count = entry.child_count();
      if (count == expected || !overlaps(token_span(entry.token()), range)) continue;
      fixes.push_back(count < expected ? add_values_fix(entry, expected - count, text, memory)
                                       : remove_values_fix(entry, expected, text));
    }
  }
  return fixes;
}

bool same_range(const JsonValue& range, const Span& span) {
  const JsonValue* start = range.get("start");
  const JsonValue* end = range.get("end");
  if (start == nullptr || end == nullptr) return false;
  Position from = read_position(*start);
  Position to = read_position(*end);
  return Span{from.line, from.character, to.line, to.character} == span;
}

// The diagnostic the client sent for the failure a fix mends, or nullptr.
const JsonValue* sent_diagnostic(const JsonValue& params, const Fix& fix) {
  const JsonValue* context = params.get("context");
  const JsonValue* diagnostics = context != nullptr ? context->get("diagnostics") : nullptr;
  if (diagnostics == nullptr) return nullptr;
  for (const JsonValue& diagnostic : diagnostics->items()) {
    const JsonValue* message = diagnostic.get("message");
    const JsonValue* range = diagnostic.get("range");
    if (message != nullptr && message->is_string() && message->as_string().starts_with(fix.message_start) &&
        range != nullptr && same_range(*range, fix.failure)) {
      return &diagnostic;
    }
  }
  return nullptr;
}

// Whether the client's "only" filter, when it sent one, admits quick fixes.
bool quick_fixes_wanted(const JsonValue& params) {
  const JsonValue* context = params.get("context");
  const JsonValue* only = context != nullptr ? context->get("only") : nullptr;
  if (only == nullptr || !only->is_array()) return true;
  for (const JsonValue& kind : only->items()) {
    if (kind.is_string() && (kind.as_string().empty() || kind.as_string() == "quickfix")) return true;
  }
  return false;
}

JsonValue action_json(const Fix& fix, const JsonValue& params, std::string_view uri, std::pmr::memory_resource* memory) {
  JsonValue edit = arena_object(memory, {{"range", range_json(memory, fix.edit)}, {"newText", JsonValue::string(fix.new_text)}});
  JsonValue changes = arena_object(memory, {{"changes", arena_object(memory, {{uri, arena_array(memory, {edit})}})}});
  JsonObjectBuilder action(memory);
  action.put("title", JsonValue::string(fix.title));
  action.put("kind", JsonValue::string("quickfix"));
  if (const JsonValue* diagnostic = sent_diagnostic(params, fix)) action.put("diagnostics", arena_array(memory, {*diagnostic}));
  action.put("edit", changes);
  return action.finish();
}

// params.range in bytes.
Request read_range(const JsonValue& params, ColumnConverter& columns) {
  const JsonValue* range = params.get("range");
  if (range == nullptr) return {};
  const JsonValue* start = range->get("start");
  const JsonValue* end = range->get("end");
  Position from = byte_position(columns, start != nullptr ? read_position(*start) : Position{});
  Position to = end != nullptr ? byte_position(columns, read_position(*end)) : from;
  return {{from.line, from.character}, {to.line, to.character}};
}

// The fixes' spans in the client's columns, as the diagnostics the client sends back are.
void fixes_to_client(std::span<Fix> fixes, ColumnConverter& columns, std::pmr::memory_resource* memory) {
  ClientSpans client(columns, memory);
  for (Fix& fix : fixes) {
    client.add(fix.failure);
    client.add(fix.edit);
  }
  client.convert();
}

}  // namespace

Status handle_code_actions(Server& server, const JsonValue& id, const JsonValue& params, MessageArena& arena) {
  std::string_view uri = document_uri(params);
  const OpenDocument* open = find_document(server.documents, uri);
  if (open == nullptr) return write_result(server, id, JsonValue{}, arena);
  try {
    if (!quick_fixes_wanted(params)) return write_result(server, id, JsonValue::array({}), arena);
    auto document = parsed_document(*open);
    if (!document) return document.error();
    ColumnConverter columns = client_columns(server, *open);
    auto fixes = collect_fixes((*document)->root(), read_range(params, columns), open->text,
                               server.client.publish_diagnostics, &arena);
    fixes_to_client(fixes, columns, &arena);
    std::span<JsonValue> actions = arena_array_of<JsonValue>(&arena, fixes.size());
    for (std::size_t i = 0; i < fixes.size(); ++i) actions[i] = action_json(fixes[i], params, uri, &arena);
    return write_result(server, id, JsonValue::array(actions), arena);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace kelv::lsp
