// Diagnostics for one version of a document. The schema checks walk with explicit
// stacks, since schemas can nest as deep as the text is long.
#include "lsp/diagnostics.h"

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
  Diagnostics failures = diagnostics_of(document, &arena);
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

std::pmr::vector<ParseFailure> check_schema(Node root, std::pmr::memory_resource* memory) {
  std::pmr::vector<ParseFailure> failures(memory);
  bool schema_seen = false;
  std::uint32_t expected = 0;
  for (Node entry : root.children()) {
    if (entry.kind() == NodeKind::schema) {
      check_field_names(entry, failures);
      expected = entry.child_count();
      schema_seen = true;
    } else if (entry.kind() == NodeKind::array_type) {
      // The header of the object-array form: its element is the schema of every tuple.
      Node element = entry.has_children() ? entry.first_child() : Node{};
      if (element.valid() && element.kind() == NodeKind::schema) check_field_names(element, failures);
      expected = element.valid() ? element.child_count() : 0;
      schema_seen = true;
    } else if (entry.kind() == NodeKind::tuple && schema_seen) {
      check_tuple_count(entry, expected, failures);
    }
  }
  return failures;
}

Diagnostics diagnostics_of(const Document& document, std::pmr::memory_resource* memory) {
  return {document.failures(), check_schema(document.root(), memory)};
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
