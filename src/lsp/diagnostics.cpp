// Diagnostics for one version of a document. The schema checks walk with explicit
// stacks, since schemas can nest as deep as the text is long.
#include "lsp/diagnostics.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <new>
#include <vector>

#include "lsp/arena_json.h"
#include "notation/field_names.h"

namespace kelv::lsp {
namespace {

ParseFailure failure_at(const Token& token, std::string_view message) {
  return {message, token.line, token.column, token.end_line(), token.end_column(), Severity::error};
}

// `pieces` joined in the arena, or `fallback` when the arena cannot hold them.
std::string_view joined_or(std::pmr::memory_resource* memory, std::initializer_list<std::string_view> pieces,
                           std::string_view fallback) {
  try {
    std::size_t size = 0;
    for (std::string_view piece : pieces) size += piece.size();
    char* text = static_cast<char*>(memory->allocate(size, 1));
    std::size_t at = 0;
    for (std::string_view piece : pieces) {
      piece.copy(text + at, piece.size());
      at += piece.size();
    }
    return {text, size};
  } catch (const std::bad_alloc&) {
    return fallback;
  }
}

std::string_view decimal(char (&digits)[24], std::uint64_t value) {
  char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return {digits, static_cast<std::size_t>(end - digits)};
}

// Quoted names are never examined; any other name token is checked for its first byte
// that is no ASCII letter, digit or '_'.
void check_field_name(Node field, std::pmr::vector<ParseFailure>& failures) {
  if (field.token_kind() == TokenKind::string) return;
  const Token name = field.token();
  if (name.kind == TokenKind::string) return;
  for (char byte : name.text) {
    if (is_name_byte(byte)) continue;
    std::string_view message = joined_or(failures.get_allocator().resource(),
                                         {"invalid character '", std::string_view(&byte, 1), "' in field name '",
                                          name.text, "'"},
                                         "invalid field name char");
    failures.push_back(failure_at(name, message));
    return;
  }
}

// Every field name of `schema` and of the schemas nested in it, in text order.
void check_field_names(Node schema, std::pmr::vector<ParseFailure>& failures) {
  std::pmr::vector<Children> stack(failures.get_allocator().resource());  // the fields still to check
  stack.push_back(schema.children());
  while (!stack.empty()) {
    Children& top = stack.back();
    if (top.empty()) {
      stack.pop_back();
      continue;
    }
    Node field = top.front();
    top = top.rest();
    if (field.kind() != NodeKind::field) continue;
    check_field_name(field, failures);
    if (Node nested = nested_schema(field); nested.valid()) stack.push_back(nested.children());
  }
}

// One failure for a name the parser read in pieces, over the name, in place of the pieces'
// own; their starts go to `hidden`, so that the parser's failures for them are passed over.
void report_bad_name(const BadName& name, std::pmr::vector<ParseFailure>& failures, std::pmr::vector<Point>& hidden) {
  std::pmr::memory_resource* memory = failures.get_allocator().resource();
  std::string_view message = "invalid field name char";
  try {
    message = joined_or(memory,
                        {"field name '", name.text, "' may hold only letters, digits and _; quote it as ",
                         quoted_name(name.text, memory)},
                        message);
  } catch (const std::bad_alloc&) {
  }
  Span span = name_span(name);
  failures.push_back(
      {message, span.start_line, span.start_character, span.end_line, span.end_character, Severity::error});
  for (Node piece : Children(name.first.tree(), name.first.index(), name.last.subtree_end())) {
    if (is_stray_field(piece)) hidden.push_back(token_start(piece.token()));
  }
}

// The names of one schema and those nested in it, each bad name once and whole, every other
// field checked as before.
void check_whole_names(Node schema, std::pmr::vector<ParseFailure>& failures, std::pmr::vector<Point>& hidden) {
  walk_field_names(
      schema, failures.get_allocator().resource(),
      [&](const BadName& name) { report_bad_name(name, failures, hidden); },
      [&](Node field) { check_field_name(field, failures); });
}

void check_tuple_count(Node tuple, std::uint32_t expected, std::pmr::vector<ParseFailure>& failures) {
  std::uint32_t count = tuple.child_count();
  if (count == expected) return;
  char values[24];
  char fields[24];
  std::string_view message = joined_or(failures.get_allocator().resource(),
                                       {"tuple has ", decimal(values, count), " values but schema has ",
                                        decimal(fields, expected), " fields"},
                                       "count mismatch");
  failures.push_back(failure_at(tuple.token(), message));
}

JsonValue diagnostic_json(std::pmr::memory_resource* memory, const ParseFailure& failure, ColumnConverter& columns) {
  std::uint32_t start = columns.to_client(failure.line, failure.column);
  std::uint32_t end = columns.to_client(failure.end_line, failure.end_column);
  JsonValue range = arena_object(memory, {{"start", position_json(memory, failure.line, start)},
                                          {"end", position_json(memory, failure.end_line, end)}});
  return arena_object(memory, {{"range", range},
                               {"severity", JsonValue::integer(static_cast<int>(failure.severity) + 1)},
                               {"message", JsonValue::string(failure.message)},
                               {"source", JsonValue::string("lsp-kelv")}});
}

JsonValue diagnostics_notification(std::pmr::memory_resource* memory, std::string_view uri,
                                   std::span<const JsonValue> diagnostics) {
  JsonValue params = arena_object(memory, {{"uri", JsonValue::string(uri)}, {"diagnostics", JsonValue::array(diagnostics)}});
  return arena_object(memory, {{"jsonrpc", JsonValue::string("2.0")},
                               {"method", JsonValue::string("textDocument/publishDiagnostics")},
                               {"params", params}});
}

JsonValue notification_json(std::pmr::memory_resource* memory, std::string_view uri, const Diagnostics& failures,
                            ColumnConverter& columns) {
  std::span<JsonValue> diagnostics = arena_array_of<JsonValue>(memory, failures.size());
  std::size_t at = 0;
  failures.for_each([&](const ParseFailure& failure) { diagnostics[at++] = diagnostic_json(memory, failure, columns); });
  return diagnostics_notification(memory, uri, diagnostics);
}

Status send_diagnostics(Server& server, const OpenDocument& open, const Document& document, MessageArena& arena) {
  Diagnostics failures =
      diagnostics_of(document, &arena, server.client.publish_diagnostics ? NameReport::whole : NameReport::pieces);
  ColumnConverter columns = client_columns(server, open);
  std::string_view uri = open.uri;
  JsonValue notification = notification_json(&arena, uri, failures, columns);
  // A diagnostic takes some 130 bytes plus its message.
  std::size_t size_hint = 128 + uri.size();
  failures.for_each([&](const ParseFailure& failure) { size_hint += 130 + failure.message.size(); });
  return write_json_message(server, notification, arena, size_hint);
}

}  // namespace

// A field has at most its one type as child, and an array type its one element.
Node nested_schema(Node field) {
  if (!field.has_children()) return {};
  Node type = field.first_child();
  if (type.kind() == NodeKind::schema) return type;
  if (type.kind() == NodeKind::array_type && type.has_children() && type.first_child().kind() == NodeKind::schema) {
    return type.first_child();
  }
  return {};
}

std::pmr::vector<ParseFailure> check_schema(Node root, std::pmr::memory_resource* memory, NameReport names,
                                            std::pmr::vector<Point>* hidden) {
  std::pmr::vector<ParseFailure> failures(memory);
  std::pmr::vector<Point> unused(memory);
  if (hidden == nullptr) hidden = &unused;
  bool schema_seen = false;
  bool counted = true;  // the header's fields are the fields the user wrote
  std::uint32_t expected = 0;
  auto check_names = [&](Node schema) {
    if (names == NameReport::pieces) return check_field_names(schema, failures);
    check_whole_names(schema, failures, *hidden);
    // The pieces of a name are no fields of their own: the rows are not counted against them.
    counted = !has_bad_name(schema);
  };
  for (Node entry : root.children()) {
    if (entry.kind() == NodeKind::schema) {
      counted = true;
      check_names(entry);
      expected = entry.child_count();
      schema_seen = true;
    } else if (entry.kind() == NodeKind::array_type) {
      // The header of the object-array form: its element is the schema of every tuple.
      Node element = entry.has_children() ? entry.first_child() : Node{};
      counted = true;
      if (element.valid() && element.kind() == NodeKind::schema) check_names(element);
      expected = element.valid() ? element.child_count() : 0;
      schema_seen = true;
    } else if (entry.kind() == NodeKind::tuple && schema_seen && counted) {
      check_tuple_count(entry, expected, failures);
    }
  }
  std::sort(hidden->begin(), hidden->end());
  return failures;
}

Diagnostics diagnostics_of(const Document& document, std::pmr::memory_resource* memory, NameReport names) {
  std::pmr::vector<Point> hidden(memory);
  auto checked = check_schema(document.root(), memory, names, &hidden);
  return {document.failures(), std::move(checked), std::move(hidden)};
}

Span name_span(const BadName& name) {
  const Token first = name.first.token();
  const Token end = name.name_end.token();
  return {first.line, first.column, end.end_line(), end.end_column()};
}

bool has_bad_name(Node schema) {
  bool found = false;
  for_each_bad_name(schema, [&](const BadName&) { found = true; });
  return found;
}

bool is_stray_field(Node field) { return is_stray_header_token(NodeKind::field, field.token_kind()); }

std::string_view quoted_name(std::string_view name, std::pmr::memory_resource* memory) {
  constexpr char kHexDigits[] = "0123456789abcdef";
  std::pmr::string quoted(memory);
  quoted.reserve(name.size() + 2);
  quoted.push_back('"');
  for (char each : name) {
    auto byte = static_cast<unsigned char>(each);
    if (each == '"' || each == '\\') {
      quoted.push_back('\\');
      quoted.push_back(each);
    } else if (byte < 0x20) {
      quoted.append("\\u00");
      quoted.push_back(kHexDigits[byte >> 4]);
      quoted.push_back(kHexDigits[byte & 0xF]);
    } else {
      quoted.push_back(each);
    }
  }
  quoted.push_back('"');
  auto* bytes = static_cast<char*>(memory->allocate(quoted.size(), 1));
  quoted.copy(bytes, quoted.size());
  return {bytes, quoted.size()};
}

Status publish_diagnostics(Server& server, const OpenDocument& open, MessageArena& arena) {
  try {
    auto document = parsed_document(open);
    if (!document.ok()) return document.error();
    return send_diagnostics(server, open, **document, arena);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

Status publish_due_diagnostics(Server& server, MessageArena& arena) {
  if (server.diagnostics_due.empty()) return {};
  std::string uri = std::move(server.diagnostics_due);
  server.diagnostics_due.clear();
  const OpenDocument* open = find_document(server.documents, uri);
  return open != nullptr ? publish_diagnostics(server, *open, arena) : Status{};
}

Status publish_no_diagnostics(Server& server, std::string_view uri, MessageArena& arena) {
  try {
    return write_json_message(server, diagnostics_notification(&arena, uri, {}), arena, 128 + uri.size());
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace kelv::lsp
