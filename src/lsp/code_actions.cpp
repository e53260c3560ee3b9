// "textDocument/codeAction": quick fixes for the findings of the schema checks. A tuple with
// too few values, at any depth, gets empty values added, one with too many loses the extra
// ones; a field name with other characters is quoted as it stands, or renamed with each of
// them replaced by '_'; a value that a str field would convert to a number or boolean is
// quoted; and a scalar type that its whole column breaks becomes the type the column holds.
// Each fix is an edit after which the check no longer reports that finding; each is made
// from the finding itself. No count fix is offered while the header holds a name read in
// pieces: its fields are then not the fields the user wrote.
#include <algorithm>
#include <new>
#include <optional>

#include "base/blanks.h"
#include "base/out_of_memory.h"
#include "lsp/arena_json.h"
#include "lsp/converted_text.h"
#include "lsp/handlers.h"
#include "lsp/node_span.h"
#include "lsp/range_json.h"
#include "notation/field_names.h"
#include "notation/schema_checks.h"

namespace kelv::lsp {
namespace {

// Spans in bytes while the fixes are found, in the client's columns once they are written.
struct Fix {
  Span failure;       // the range of the diagnostic it mends
  SchemaCheck check;  // the check that made that diagnostic
  std::string_view title;
  Span edit;
  std::string_view new_text;
};

struct Request {
  Position start, end;
};

bool overlaps(const Span& span, const Request& range) {
  return span.start <= range.end && range.start <= span.end;
}

Span span_between(TextPoint from, TextPoint to) { return {from, to}; }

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
  return {token_span(tuple.token()), SchemaCheck::tuple_count,
          arena_text(memory, {"Add ", arena_decimal(memory, missing), missing == 1 ? " empty value" : " empty values"}),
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
  return {token_span(tuple.token()), SchemaCheck::tuple_count, "Remove the extra values", span_between(from, to), ""};
}

bool ends_name_run(char byte) {
  switch (byte) {
    case ' ': case '\t': case '\r': case '\n': case '{': case '}': case '[': case ']': case '(': case ')':
    case ',': case '@': case ':': case '"': case '/': return true;
    default: return false;
  }
}

// `name` with each character that cannot stand in a name replaced by '_', when that keeps
// it readable: the characters replaced are ASCII punctuation (a hyphen, a dot, a blank),
// for which '_' is the usual stand-in, and a letter or digit is left. A character beyond
// ASCII is a letter of some script, and '_' in its place loses it (`名前` would be `__`):
// such a name is only quoted. No name when the rename would not be readable.
std::optional<std::string_view> renamed(std::string_view name, std::pmr::memory_resource* memory) {
  if (std::none_of(name.begin(), name.end(), is_name_byte)) return std::nullopt;
  std::pmr::string renamed(memory);
  for (char each : name) {
    if (static_cast<unsigned char>(each) >= 0x80) return std::nullopt;
    renamed.push_back(is_name_byte(each) ? each : '_');
  }
  return arena_text(memory, {renamed});
}

// The range of a name read in pieces, from its first byte to the end of its name.
Span name_span(const SchemaFinding& finding) {
  const Token first = finding.field.token();
  const Token end = finding.expected.token();
  return {{first.line, first.column}, {end.end_line(), end.end_column()}};
}

// A name read in pieces: quoted as it stands, or renamed. The fixes mend the finding's own
// diagnostic: the one that names the whole name, or for a client that gets the pieces', the
// first stray piece's.
void add_bad_name_fixes(const SchemaFinding& finding, std::pmr::vector<Fix>& fixes) {
  std::pmr::memory_resource* memory = fixes.get_allocator().resource();
  std::string_view name = whole_name_text(finding);
  Span span = name_span(finding);
  Span failure = finding.whole ? span : token_span(finding.node.token());
  // A quoted name holds the bytes as they stand: only where they are text.
  if (is_valid_utf8(name)) {
    std::string_view quoted = quoted_name(name, memory);
    fixes.push_back(
        {failure, SchemaCheck::field_name, arena_text(memory, {"Quote the field name as ", quoted}), span, quoted});
  }
  if (std::optional<std::string_view> new_name = renamed(name, memory)) {
    fixes.push_back({failure, SchemaCheck::field_name, arena_text(memory, {"Rename the field to '", *new_name, "'"}),
                     span, *new_name});
  }
}

// The name run around a flagged name token (the bytes up to blanks and punctuation on
// both sides, which the schema reads as one name once they are all name bytes) with each
// other character replaced by '_', where that keeps it readable (see `renamed`).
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
  std::optional<std::string_view> new_name = renamed(run, memory);
  if (!new_name) return std::nullopt;
  auto column = static_cast<std::uint32_t>(name.column - (name.start_offset - start));
  Span edit{{name.line, column}, {name.line, static_cast<std::uint32_t>(column + run.size())}};
  return Fix{token_span(name), SchemaCheck::field_name, arena_text(memory, {"Rename the field to '", *new_name, "'"}),
             edit, *new_name};
}

// The value's own text, without the blanks a number or word keeps after it.
Span value_span(Node value) {
  Token token = value.token();
  while (!token.text.empty() && is_blank(token.text.back())) token.text.remove_suffix(1);
  return token_span(token);
}

// A number or boolean under str, written as a quoted string: its text needs no escapes.
Fix quote_fix(Node value, std::pmr::memory_resource* memory) {
  Span span = value_span(value);
  std::string_view text = strip_blanks(value.text());
  return {span, SchemaCheck::value_type, "Quote the value", span, arena_text(memory, {"\"", text, "\""})};
}

// The one scalar type that every value of a column passes, or none.
std::string_view column_type(FoundKinds kinds) {
  kinds &= static_cast<FoundKinds>(~found_bit(FoundKind::null));
  if (kinds == found_bit(FoundKind::integer)) return "int";
  if (kinds != 0 && (kinds & ~(found_bit(FoundKind::integer) | found_bit(FoundKind::number))) == 0) return "float";
  if (kinds == found_bit(FoundKind::boolean)) return "bool";
  if (kinds == found_bit(FoundKind::string)) return "str";
  return {};
}

// The type a whole column holds, written in place of the one declared.
std::optional<Fix> retype_fix(const SchemaFinding& finding, FoundKinds column, std::pmr::memory_resource* memory) {
  std::string_view type = column_type(column);
  if (type.empty() || type == finding.expected.text()) return std::nullopt;
  Token name = finding.field.token();
  std::string_view title =
      arena_text(memory, {finding.element ? "Change the element type of '" : "Change the type of '",
                          strip_blanks(name.text), "' to ", type});
  return Fix{value_span(finding.node), SchemaCheck::value_type, title, token_span(finding.expected.token()), type};
}

bool overlaps_node(Node node, const Request& range) { return overlaps(token_span(node.token()), range); }

// The findings that lie in `range`, each with the fixes it has. A scalar type's column is
// looked at only when a value in range breaks one: it takes the whole data.
std::pmr::vector<Fix> collect_fixes(const Document& document, const Request& range, bool warnings, std::string_view text,
                                    std::pmr::memory_resource* memory) {
  const Tree& tree = *document.root().tree();
  SchemaCheckOptions options;
  options.warnings = warnings;
  options.whole_names = warnings;
  options.from_offset = tree.offset_of(range.start.line, range.start.character);
  options.to_offset = tree.offset_of(range.end.line, range.end.character);
  SchemaFindings findings = check_schema(document.root(), options, memory);
  bool wants_columns = std::any_of(findings.warnings.begin(), findings.warnings.end(), [](const SchemaFinding& finding) {
    return finding.check == SchemaCheck::value_type;
  });
  if (wants_columns) {
    options.columns = true;
    findings = check_schema(document.root(), options, memory);
  }
  std::pmr::vector<Fix> fixes(memory);
  Node fixed_name;  // the first field of the latest name read in pieces that has its fixes
  for (const SchemaFinding& finding : findings.errors) {
    bool of_name = finding.check == SchemaCheck::field_name && finding.expected.valid();
    if (of_name) {
      // The name's fixes go with its one finding, or with its first stray piece's.
      if (!overlaps(name_span(finding), range) || finding.field == fixed_name) continue;
      if (!finding.whole && !is_stray_field(finding.node)) continue;
      add_bad_name_fixes(finding, fixes);
      fixed_name = finding.field;
      continue;
    }
    if (!overlaps_node(finding.node, range)) continue;
    if (finding.check == SchemaCheck::field_name) {
      auto fix = rename_fix(finding.node, text, memory);
      // Stray bytes next to each other are fields of their own; their fixes are one edit.
      if (fix && (fixes.empty() || fixes.back().edit != fix->edit)) fixes.push_back(*fix);
    } else if (finding.check == SchemaCheck::tuple_count) {
      // The fields of a header that holds a name read in pieces are not the ones the user wrote.
      if (finding.expected.valid() && has_bad_name(finding.expected)) continue;
      fixes.push_back(finding.count < finding.expected_count
                          ? add_values_fix(finding.node, finding.expected_count - finding.count, text, memory)
                          : remove_values_fix(finding.node, finding.expected_count, text));
    }
  }
  for (const SchemaFinding& finding : findings.warnings) {
    if (!overlaps_node(finding.node, range)) continue;
    if (finding.check == SchemaCheck::nested_count) {
      Fix fix = finding.count < finding.expected_count
                    ? add_values_fix(finding.node, finding.expected_count - finding.count, text, memory)
                    : remove_values_fix(finding.node, finding.expected_count, text);
      fix.check = SchemaCheck::nested_count;
      fixes.push_back(fix);
    } else if (finding.check == SchemaCheck::value_type) {
      if (finding.expected.text() == "str") fixes.push_back(quote_fix(finding.node, memory));
      if (auto fix = retype_fix(finding, findings.column_of(finding.expected), memory)) fixes.push_back(*fix);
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
  return Span{from, to} == span;
}

// Whether a diagnostic the client sent back is the one of `fix`'s finding: ours, at its
// range, and of its check. A diagnostic without a code (sent to a client that takes none)
// is told by its severity: the checks that carry fixes without codes are errors.
bool made_by(const JsonValue& diagnostic, const Fix& fix) {
  const JsonValue* source = diagnostic.get("source");
  const JsonValue* range = diagnostic.get("range");
  if (source == nullptr || !source->is_string() || source->as_string() != "lsp-kelv") return false;
  if (range == nullptr || !same_range(*range, fix.failure)) return false;
  if (const JsonValue* code = diagnostic.get("code")) {
    return code->is_string() && code->as_string() == schema_check_code(fix.check);
  }
  const JsonValue* severity = diagnostic.get("severity");
  return severity != nullptr && severity->is_integer() && severity->as_integer() == 1 &&
         (fix.check == SchemaCheck::field_name || fix.check == SchemaCheck::tuple_count);
}

// The diagnostic the client sent for the finding a fix mends, or nullptr.
const JsonValue* sent_diagnostic(const JsonValue& params, const Fix& fix) {
  const JsonValue* context = params.get("context");
  const JsonValue* diagnostics = context != nullptr ? context->get("diagnostics") : nullptr;
  if (diagnostics == nullptr) return nullptr;
  // Without codes a parser failure can share a check's range and severity; the checks' own
  // diagnostics are listed after the parser's, so the last that matches is the check's.
  const JsonValue* found = nullptr;
  for (const JsonValue& diagnostic : diagnostics->items()) {
    if (made_by(diagnostic, fix)) found = &diagnostic;
  }
  return found;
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
  KELV_TRY {
    if (!quick_fixes_wanted(params)) return write_result(server, id, JsonValue::array({}), arena);
    auto document = parsed_document(*open);
    if (!document) return document.error();
    ColumnConverter columns = client_columns(server, *open);
    auto fixes = collect_fixes(**document, read_range(params, columns), server.client.publish_diagnostics, open->text, &arena);
    fixes_to_client(fixes, columns, &arena);
    std::span<JsonValue> actions = arena_array_of<JsonValue>(&arena, fixes.size());
    for (std::size_t i = 0; i < fixes.size(); ++i) actions[i] = action_json(fixes[i], params, uri, &arena);
    return write_result(server, id, JsonValue::array(actions), arena);
  } KELV_CATCH(const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace kelv::lsp
