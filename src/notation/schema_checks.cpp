// The schema checks. The data is walked with an explicit stack of open tuples and arrays,
// since values nest as deep as the text is long; each value is held against the type its
// field declares, and the walk descends only where the type has more to say.
#include "notation/schema_checks.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <new>
#include <unordered_set>

#include "base/blanks.h"
#include "base/out_of_memory.h"
#include "notation/field_names.h"
#include "notation/trim.h"

namespace kelv {
namespace {

enum class ScalarType : std::uint8_t { int_, float_, str, boolean, unknown };

ScalarType scalar_type_of(Node type) {
  std::string_view name = type.text();
  if (type.token_kind() != TokenKind::type_name) return ScalarType::unknown;
  if (name == "int") return ScalarType::int_;
  if (name == "float") return ScalarType::float_;
  if (name == "str") return ScalarType::str;
  if (name == "bool") return ScalarType::boolean;
  return ScalarType::unknown;
}

FoundKind found_of(JsonScalar scalar) {
  switch (scalar) {
    case JsonScalar::null: return FoundKind::null;
    case JsonScalar::integer: return FoundKind::integer;
    case JsonScalar::number: return FoundKind::number;
    case JsonScalar::boolean: return FoundKind::boolean;
    case JsonScalar::string: return FoundKind::string;
  }
  return FoundKind::other;
}

bool takes(ScalarType type, FoundKind found) {
  switch (type) {
    case ScalarType::int_: return found == FoundKind::integer;
    case ScalarType::float_: return found == FoundKind::integer || found == FoundKind::number;
    case ScalarType::str: return found == FoundKind::string;
    case ScalarType::boolean: return found == FoundKind::boolean;
    case ScalarType::unknown: return true;
  }
  return true;
}

// The key a field gives its JSON objects, as far as collisions go: a quoted name without
// escapes means its content, like the same name unquoted; with escapes it is compared as
// written, which can miss a collision written two ways but never invents one.
std::string_view field_key(Node field) {
  std::string_view name = field.text();
  if (field.token_kind() == TokenKind::identifier) return name;
  if (field.token_kind() != TokenKind::string) return {};
  if (name.size() >= 2 && name.back() == '"' && name.find('\\') == std::string_view::npos) {
    return name.substr(1, name.size() - 2);
  }
  return name;
}

// Stands for a field without a type among a schema's field types.
constexpr std::uint32_t kNoType = UINT32_MAX;

// One open tuple or array of the data, by node indexes into the flat tree: the values still
// to check, and what they are held against: a tuple's field types one by one (a run of
// `field_types_`), or an array's one element type.
struct Frame {
  std::uint32_t next = 0;  // the next value
  std::uint32_t end = 0;   // past the last value
  std::uint32_t type = 0;  // a tuple: its next field type in field_types_; an array: the element type
  std::uint32_t types_end = 0;  // a tuple: past its last field type
  std::uint32_t field = 0;  // an array: the field that holds it
  bool elements = false;
};

// What the walk asks of the header's nodes again and again, found once per header: the
// scalar type a type node names, and where a schema's field types lie in field_types_.
struct HeaderNode {
  ScalarType scalar = ScalarType::unknown;
  bool pieces = false;  // a schema whose own fields hold a name read in pieces (with whole names)
  std::uint32_t fields = 0;
  std::uint32_t first_type = 0;
};

class Walk {
 public:
  Walk(const SchemaCheckOptions& options, std::pmr::memory_resource* memory)
      : options_(options), findings_(memory), stack_(memory), header_nodes_(memory), field_types_(memory) {}

  void run(Node root);
  SchemaFindings take() { return std::move(findings_); }

 private:
  // Whether the node's token reaches into the window.
  bool in_window(Node node) const {
    if (options_.from_offset == 0 && options_.to_offset == UINT32_MAX) return true;
    return node.start_offset() <= options_.to_offset &&
           node.start_offset() + node.text().size() >= options_.from_offset;
  }
  void error(const SchemaFinding& finding) {
    // A piece of a name read in pieces is in the window when any of the name is.
    bool of_name = finding.check == SchemaCheck::field_name && finding.expected.valid();
    if (in_window(finding.node) || (of_name && in_window(finding.field, finding.expected))) {
      findings_.errors.push_back(finding);
    }
  }
  // Whether the tokens from `first` to `last` reach into the window.
  bool in_window(Node first, Node last) const {
    return first.start_offset() <= options_.to_offset &&
           last.start_offset() + last.text().size() >= options_.from_offset;
  }
  void warning(const SchemaFinding& finding) {
    if (!in_window(finding.node)) return;
    if (findings_.warnings.size() < options_.warning_limit) {
      findings_.warnings.push_back(finding);
    } else {
      ++findings_.warnings_left_out;
    }
  }

  // One child of the root: a header, or a tuple checked against the header in effect.
  void visit_entry(Node entry);
  void header(Node schema);
  void field_names(Node schema);
  void field_name(Node field, const BadName* name);
  void repeated_fields(Node header);
  void repeated_in(Node schema);
  void tuple_entry(Node tuple, Node schema);
  void check_data();
  void check_value(std::uint32_t value, std::uint32_t type, std::uint32_t field, bool element);
  [[gnu::noinline]] void check_closely(std::uint32_t value, std::uint32_t type, std::uint32_t field, bool element);
  FoundKind found_in(Node value, bool integers) const;
  void mark_column(std::uint32_t type, FoundKind found) {
    std::uint32_t at = type - findings_.columns_base;
    if (type >= findings_.columns_base && at < findings_.columns.size()) findings_.columns[at] |= found_bit(found);
  }
  bool entry_in_window(Node entry) const;
  void learn_header(Node header);
  const HeaderNode& header_node(std::uint32_t index) const { return header_nodes_[index - header_base_]; }
  Node node(std::uint32_t index) const { return {tree_, index}; }
  // Whether the node has exactly `count` children: at most count + 1 of them are stepped over.
  bool has_children_exactly(std::uint32_t index, std::uint32_t count) const {
    const NodeRecord* nodes = tree_->nodes.data();
    std::uint32_t end = nodes[index].subtree_end;
    std::uint32_t at = index + 1;
    for (std::uint32_t seen = 0; seen < count; ++seen) {
      if (at == end) return false;
      at = nodes[at].subtree_end;
    }
    return at == end;
  }

  const SchemaCheckOptions& options_;
  SchemaFindings findings_;
  std::pmr::vector<Frame> stack_;
  const Tree* tree_ = nullptr;
  std::uint32_t header_base_ = 0;
  std::pmr::vector<HeaderNode> header_nodes_;  // the current header's nodes, by index less header_base_
  std::pmr::vector<std::uint32_t> field_types_;  // each schema's field types in order, kNoType for none
  bool columns_ = false;
  bool windowed_ = false;  // only findings in a window are kept
  // The header in effect, as the entries are visited in order.
  Node schema_;              // the fields of the tuples that follow, when there are any
  bool schema_seen_ = false;
  bool counted_ = true;      // the header's fields are the fields the user wrote
  bool first_entry_ = true;
  Node counted_schema_;  // the schema whose fields schema_fields_ counts
  std::uint32_t schema_fields_ = 0;
};

// Every type of the data is a node of the header that describes it, so the walk reads all
// it needs of types from these small tables.
void Walk::learn_header(Node header) {
  header_base_ = header.index();
  header_nodes_.assign(header.subtree_end() - header.index(), HeaderNode{});
  field_types_.clear();
  for (std::uint32_t at = header.index(); at < header.subtree_end(); ++at) {
    Node each = node(at);
    HeaderNode& known = header_nodes_[at - header_base_];
    if (each.kind() == NodeKind::scalar_type) known.scalar = scalar_type_of(each);
    if (each.kind() != NodeKind::schema) continue;
    known.pieces = options_.whole_names && has_bad_name(each);
    known.first_type = static_cast<std::uint32_t>(field_types_.size());
    for (Node field : each.children()) {
      field_types_.push_back(field.kind() == NodeKind::field && field.has_children() ? field.index() + 1 : kNoType);
    }
    known.fields = static_cast<std::uint32_t>(field_types_.size()) - known.first_type;
  }
}

void Walk::run(Node root) {
  tree_ = root.tree();
  // A walk for a window keeps nothing of the entries around it: those before it are passed
  // over, but for the header in effect, and the walk stops after it.
  windowed_ = !options_.columns && (options_.from_offset != 0 || options_.to_offset != UINT32_MAX);
  Children entries = root.children();
  if (windowed_ && root.has_children()) {
    Node from = root.last_child_starting_by(options_.from_offset).node;
    if (from.valid()) {
      if (std::uint32_t header = tree_->header_before(from.index()); header != 0) visit_entry(Node(tree_, header));
      entries = root.children_from(from);
    }
  }
  for (Node entry : entries) {
    if (windowed_ && entry.start_offset() > options_.to_offset) break;
    visit_entry(entry);
  }
}

void Walk::visit_entry(Node entry) {
  if (entry.kind() == NodeKind::schema || entry.kind() == NodeKind::array_type) {
    // The object-array form's header: its element is the schema of every tuple.
    schema_ = entry.kind() == NodeKind::schema ? entry : (entry.has_children() ? entry.first_child() : Node{});
    if (schema_.valid() && schema_.kind() != NodeKind::schema) schema_ = Node{};
    if (schema_.valid()) field_names(schema_);
    // The pieces of a name are no fields of their own: the rows are not counted against them.
    counted_ = !(options_.whole_names && schema_.valid() && has_bad_name(schema_));
    if (options_.warnings) {
      repeated_fields(entry);
      learn_header(entry);
    }
    schema_seen_ = true;
    if (first_entry_ && options_.columns) {
      columns_ = true;
      findings_.columns_base = entry.index();
      findings_.columns.assign(entry.subtree_end() - entry.index(), 0);
    } else {
      columns_ = false;  // only the document's own header keeps its columns
    }
  } else if (entry.kind() == NodeKind::tuple && schema_seen_ && counted_ && (!windowed_ || entry_in_window(entry))) {
    tuple_entry(entry, schema_);
  }
  first_entry_ = false;
}

bool Walk::entry_in_window(Node entry) const {
  if (entry.start_offset() > options_.to_offset) return false;
  Node last = entry.last_descendant();
  return last.start_offset() + last.text().size() >= options_.from_offset;
}

void Walk::tuple_entry(Node tuple, Node schema) {
  // Every row of a table is held against the same header: its count is found once.
  if (!(schema == counted_schema_)) {
    counted_schema_ = schema;
    schema_fields_ = schema.valid() ? schema.child_count() : 0;
  }
  if (!has_children_exactly(tuple.index(), schema_fields_)) {
    error({SchemaCheck::tuple_count, tuple, Node{}, schema, FoundKind::tuple, false, tuple.child_count(), schema_fields_});
  }
  if (!options_.warnings || !schema.valid()) return;
  if (!columns_ && !entry_in_window(tuple)) return;
  const HeaderNode& fields = header_node(schema.index());
  stack_.push_back(Frame{tuple.index() + 1, tuple.subtree_end(), fields.first_type, fields.first_type + fields.fields, 0, false});
  check_data();
}

// Quoted names are never examined; any other name token is checked for its first byte
// that is no ASCII letter, digit or '_'. A field that is a piece of a bad name says so.
void Walk::field_name(Node field, const BadName* name) {
  if (field.token_kind() == TokenKind::string ||
      std::all_of(field.text().begin(), field.text().end(), is_name_byte)) {
    return;
  }
  SchemaFinding finding{SchemaCheck::field_name, field, field, Node{}, FoundKind::other};
  if (name != nullptr) {
    finding.field = name->first;
    finding.expected = name->name_end;
  }
  error(finding);
}

// The schema and those nested in it, in text order. With whole names, a name the parser
// read in pieces is one finding in place of its pieces' own, and its stray pieces' starts
// are kept, so that the parser's failures for them are passed over.
void Walk::field_names(Node schema) {
  std::pmr::memory_resource* memory = stack_.get_allocator().resource();
  struct Open {
    Children rest;           // the fields still to check
    std::size_t names_from;  // the schema's bad names in `names`
    std::size_t next_name;
  };
  std::pmr::vector<Open> pending(memory);
  std::pmr::vector<BadName> names(memory);  // the bad names of the open schemas
  auto open = [&](Node at) {
    std::size_t from = names.size();
    for_each_bad_name(at, [&](const BadName& name) { names.push_back(name); });
    pending.push_back({at.children(), from, from});
  };
  open(schema);
  while (!pending.empty()) {
    Open& top = pending.back();
    if (top.rest.empty()) {
      names.resize(top.names_from);
      pending.pop_back();
      continue;
    }
    Node field = top.rest.front();
    top.rest = top.rest.rest();
    if (field.kind() != NodeKind::field) continue;
    while (top.next_name < names.size() && names[top.next_name].last.index() < field.index()) ++top.next_name;
    const BadName* name = top.next_name < names.size() && names[top.next_name].first.index() <= field.index()
                              ? &names[top.next_name]
                              : nullptr;
    if (name == nullptr || !options_.whole_names) {
      field_name(field, name);
    } else if (field.index() == name->first.index()) {
      SchemaFinding finding{SchemaCheck::field_name, field, field, name->name_end, FoundKind::other};
      finding.whole = true;
      error(finding);
    }
    if (name != nullptr && options_.whole_names && is_stray_field(field)) {
      Token piece = field.token();
      findings_.hidden.push_back({piece.line, piece.column});
    }
    if (Node nested = nested_schema(field); nested.valid()) open(nested);  // `top` is stale after
  }
}

// Every schema of the header, at any depth: the nodes of a subtree lie in one run.
void Walk::repeated_fields(Node header) {
  const Tree* tree = header.tree();
  for (std::uint32_t at = header.index(); at < header.subtree_end(); ++at) {
    Node node(tree, at);
    if (node.kind() == NodeKind::schema) repeated_in(node);
  }
}

void Walk::repeated_in(Node schema) {
  constexpr std::uint32_t kPairwise = 32;  // up to this many fields, compared pairwise
  std::pmr::vector<Node> seen(stack_.get_allocator());
  std::pmr::unordered_set<std::string_view> keys(stack_.get_allocator());
  for (Node field : schema.children()) {
    std::string_view key = field_key(field);
    if (key.data() == nullptr) continue;
    if (seen.size() < kPairwise) {
      auto first = std::find_if(seen.begin(), seen.end(), [&](Node other) { return field_key(other) == key; });
      if (first != seen.end()) {
        warning({SchemaCheck::repeated_field, field, field, *first, FoundKind::other});
        continue;
      }
      seen.push_back(field);
      if (seen.size() == kPairwise) {
        for (Node each : seen) keys.insert(field_key(each));
      }
      continue;
    }
    if (!keys.insert(key).second) {
      auto first = std::find_if(schema.children().begin(), schema.children().end(),
                                [&](Node other) { return field_key(other) == key; });
      warning({SchemaCheck::repeated_field, field, field, *first, FoundKind::other});
    }
  }
}

FoundKind Walk::found_in(Node value, bool integers) const {
  switch (value.kind()) {
    case NodeKind::tuple: return FoundKind::tuple;
    case NodeKind::array: return FoundKind::array;
    default: return found_of(json_scalar(value.unplaced_token(), integers || columns_));
  }
}

// Most values that pass are told by their token's kind, a number by a glance at its text;
// the others are looked at closely, as the message needs.
bool passes_at_a_glance(ScalarType scalar, const NodeRecord& record, const Tree& tree, std::uint32_t index) {
  switch (record.token_kind) {
    case TokenKind::string: return scalar == ScalarType::str;
    case TokenKind::unquoted: return scalar == ScalarType::str;  // a word, or blanks: null
    case TokenKind::boolean: return scalar == ScalarType::boolean;
    case TokenKind::number: {
      if (scalar != ScalarType::float_ && scalar != ScalarType::int_) return false;
      std::size_t length = record.length != kLongToken ? record.length : tree.length_of(index);
      std::string_view text(tree.text.data() + record.offset, length);
      if (!is_json_number_token(text)) return false;
      return scalar == ScalarType::float_ || is_integer_text(text);
    }
    default: return false;
  }
}

// The common case, a single value that passes its scalar type, stays in the walk's loop.
inline void Walk::check_value(std::uint32_t value, std::uint32_t type, std::uint32_t field, bool element) {
  const NodeRecord& record = tree_->nodes[value];
  if (!columns_ && record.kind == NodeKind::scalar && tree_->nodes[type].kind == NodeKind::scalar_type) {
    ScalarType scalar = header_node(type).scalar;
    if (scalar == ScalarType::unknown || passes_at_a_glance(scalar, record, *tree_, value)) return;
  }
  check_closely(value, type, field, element);
}

void Walk::check_closely(std::uint32_t value, std::uint32_t type, std::uint32_t field, bool element) {
  const NodeRecord& record = tree_->nodes[value];
  NodeKind kind = record.kind;
  if (kind != NodeKind::scalar && kind != NodeKind::tuple && kind != NodeKind::array) {
    return;  // inline object data, reported by the parser
  }
  const NodeRecord& type_record = tree_->nodes[type];
  switch (type_record.kind) {
    case NodeKind::scalar_type: {
      ScalarType scalar = header_node(type).scalar;
      if (scalar == ScalarType::unknown) return;  // a type the parser did not take
      FoundKind found = found_in(node(value), scalar == ScalarType::int_);
      if (columns_) mark_column(type, found);
      if (found == FoundKind::null || takes(scalar, found)) return;
      SchemaCheck check = kind == NodeKind::scalar ? SchemaCheck::value_type : SchemaCheck::value_shape;
      return warning({check, node(value), node(field), node(type), found, element});
    }
    case NodeKind::schema: {
      if (kind != NodeKind::tuple) {
        FoundKind found = found_in(node(value), false);
        if (found != FoundKind::null) warning({SchemaCheck::value_shape, node(value), node(field), node(type), found, element});
        return;
      }
      const HeaderNode& fields = header_node(type);
      if (fields.pieces) return;  // its fields are not the ones the user wrote
      if (!has_children_exactly(value, fields.fields)) {
        warning({SchemaCheck::nested_count, node(value), node(field), node(type), FoundKind::tuple, element,
                 node(value).child_count(), fields.fields});
      }
      stack_.push_back(Frame{value + 1, record.subtree_end, fields.first_type, fields.first_type + fields.fields, 0, false});
      return;
    }
    case NodeKind::array_type: {
      if (type_record.subtree_end == type + 1) return;  // an array type without element takes any array
      if (kind != NodeKind::array) {
        FoundKind found = found_in(node(value), false);
        if (found != FoundKind::null) warning({SchemaCheck::value_shape, node(value), node(field), node(type), found, element});
        return;
      }
      stack_.push_back(Frame{value + 1, record.subtree_end, type + 1, 0, field, true});
      return;
    }
    default: return;
  }
}

void Walk::check_data() {
  const NodeRecord* nodes = tree_->nodes.data();
  while (!stack_.empty()) {
    Frame& top = stack_.back();
    if (top.next == top.end || (!top.elements && top.type == top.types_end)) {
      stack_.pop_back();
      continue;
    }
    std::uint32_t value = top.next;
    top.next = nodes[value].subtree_end;
    if (top.elements) {
      check_value(value, top.type, top.field, true);  // may grow the stack: `top` is stale after
      continue;
    }
    std::uint32_t type = field_types_[top.type++];
    if (type != kNoType) check_value(value, type, type - 1, false);  // a type is its field's first child
  }
}

// `pieces` joined in the arena, or `fallback` when the arena cannot hold them.
std::string_view joined_or(std::pmr::memory_resource* memory, std::initializer_list<std::string_view> pieces,
                           std::string_view fallback) {
  KELV_TRY {
    std::size_t size = 0;
    for (std::string_view piece : pieces) size += piece.size();
    char* text = static_cast<char*>(memory->allocate(size, 1));
    std::size_t at = 0;
    for (std::string_view piece : pieces) {
      piece.copy(text + at, piece.size());
      at += piece.size();
    }
    return {text, size};
  } KELV_CATCH(const std::bad_alloc&) {
    return fallback;
  }
}

std::string_view decimal(char (&digits)[24], std::uint64_t value) {
  char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return {digits, static_cast<std::size_t>(end - digits)};
}

// A quoted name as written, any other between single quotes.
struct Label {
  std::string_view open, name, close;
};
Label label_of(Node field) {
  if (field.token_kind() == TokenKind::string) return {"", field.text(), ""};
  return {"'", field.text(), "'"};
}

// A value as a message shows it: trimmed, and cut after kShownBytes on a character boundary.
constexpr std::size_t kShownBytes = 40;
struct Shown {
  std::string_view text, ellipsis;
};
Shown shown_value(Node value) {
  std::string_view text = trim_blanks(value.text());
  if (text.size() <= kShownBytes) return {text, ""};
  std::size_t cut = kShownBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return {text.substr(0, cut), "..."};
}

std::string_view type_words(Node type) {
  switch (type.kind()) {
    case NodeKind::schema: return "an object";
    case NodeKind::array_type: return "an array";
    default: return type.text();
  }
}

std::string_view plural(std::uint32_t count, std::string_view one, std::string_view many) {
  return count == 1 ? one : many;
}

std::string_view count_message(const SchemaFinding& finding, std::pmr::memory_resource* memory) {
  char values[24];
  char fields[24];
  std::string_view count = decimal(values, finding.count);
  std::string_view expected = decimal(fields, finding.expected_count);
  if (finding.check == SchemaCheck::tuple_count) {
    return joined_or(memory, {"tuple has ", count, " values but schema has ", expected, " fields"}, "count mismatch");
  }
  Label label = label_of(finding.field);
  return joined_or(memory,
                   {finding.element ? "tuple in " : "tuple for ", label.open, label.name, label.close, " has ", count,
                    plural(finding.count, " value", " values"), " but its schema has ", expected,
                    plural(finding.expected_count, " field", " fields")},
                   "count mismatch");
}

std::string_view value_message(const SchemaFinding& finding, std::pmr::memory_resource* memory) {
  Label label = label_of(finding.field);
  std::string_view subject = finding.element ? "element of " : "field ";
  std::string_view expects = type_words(finding.expected);
  if (finding.found == FoundKind::tuple || finding.found == FoundKind::array) {
    return joined_or(memory,
                     {subject, label.open, label.name, label.close, " expects ", expects, ", found ",
                      finding.found == FoundKind::tuple ? "a tuple" : "an array"},
                     "type mismatch");
  }
  Shown shown = shown_value(finding.node);
  std::string_view becomes;
  if (finding.check == SchemaCheck::value_type && scalar_type_of(finding.expected) == ScalarType::str) {
    becomes = finding.found == FoundKind::boolean ? ", which converts to a boolean" : ", which converts to a number";
  }
  return joined_or(memory,
                   {subject, label.open, label.name, label.close, " expects ", expects, ", found '", shown.text,
                    shown.ellipsis, "'", becomes},
                   "type mismatch");
}

Severity severity_of(SchemaCheck check) {
  switch (check) {
    case SchemaCheck::field_name:
    case SchemaCheck::tuple_count: return Severity::error;
    case SchemaCheck::more_warnings: return Severity::information;
    default: return Severity::warning;
  }
}

ParseFailure failure_at(Token token, std::string_view message, Severity severity) {
  return {message, token.line, token.column, token.end_line(), token.end_column(), severity};
}

}  // namespace

std::string_view schema_check_code(SchemaCheck check) {
  switch (check) {
    case SchemaCheck::field_name: return "field-name";
    case SchemaCheck::tuple_count: return "tuple-count";
    case SchemaCheck::value_type: return "value-type";
    case SchemaCheck::value_shape: return "value-shape";
    case SchemaCheck::nested_count: return "nested-count";
    case SchemaCheck::repeated_field: return "repeated-field";
    case SchemaCheck::more_warnings: return "more-warnings";
  }
  return "schema";
}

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

SchemaFindings check_schema(Node root, const SchemaCheckOptions& options, std::pmr::memory_resource* memory) {
  Walk walk(options, memory);
  walk.run(root);
  SchemaFindings findings = walk.take();
  std::sort(findings.hidden.begin(), findings.hidden.end());
  return findings;
}

bool is_stray_field(Node field) { return is_stray_header_token(NodeKind::field, field.token_kind()); }

WrittenField field_as_read(Node field) {
  return {field, field, field, field.text(), field.has_children() ? field.first_child() : Node{}, false};
}

WrittenField WrittenFields::next() {
  Node first = rest_.front();
  rest_ = rest_.rest();
  WrittenField single = field_as_read(first);
  // Only a stray piece joins its neighbour, and a typed field ends its stretch.
  if (first.index() < plain_end_ || first.has_children() ||
      (!is_stray_field(first) && (rest_.empty() || !is_stray_field(rest_.front())))) {
    return single;
  }
  std::string_view text = first.tree()->text;
  Node last = first;
  Node name_end;
  Node at_sign;           // the first stray "@", which ends the name
  bool stray = false;     // the name holds a stray piece
  bool open_end = false;  // the stretch holds an unterminated string or comment
  auto take = [&](Node field) {
    if (field.token_kind() == TokenKind::at && !at_sign.valid()) at_sign = field;
    if (!at_sign.valid()) {
      name_end = field;
      stray = stray || is_stray_field(field);
    }
    if (field.token_kind() == TokenKind::invalid) {
      std::string_view piece = field.text();
      open_end = open_end || piece.starts_with('"') || piece.starts_with("/*");
    }
  };
  take(first);
  Children after = rest_;
  while (!after.empty() && !last.has_children() && joins_previous_field(text, last, after.front())) {
    last = after.front();
    take(last);
    after = after.rest();
  }
  if (!stray || open_end || !name_end.valid()) {
    plain_end_ = last.subtree_end();  // the stretch is no name: each of its fields stands alone
    return single;
  }
  rest_ = after;
  std::uint32_t start = first.start_offset();
  WrittenField name{first, last, name_end, text.substr(start, name_end.unplaced_token().end_offset() - start), Node{}, true};
  if (name_end == last) {
    if (last.has_children()) name.type = last.first_child();
  } else if (at_sign.index() == name_end.subtree_end() && last.index() == at_sign.subtree_end() &&
             last.token_kind() == TokenKind::type_name) {
    name.type = last;
  }
  return name;
}

std::uint32_t written_field_count(Node schema) {
  std::uint32_t count = 0;
  for (WrittenFields fields(schema); !fields.empty(); fields.next()) ++count;
  return count;
}

WrittenField written_field_at(Node schema, std::uint32_t place) {
  WrittenFields fields(schema);
  for (std::uint32_t at = 0; !fields.empty(); ++at) {
    WrittenField field = fields.next();
    if (at == place) return field;
  }
  return {};
}

PlacedField written_field_holding(Node schema, Node field) {
  WrittenFields fields(schema);
  for (std::uint32_t place = 0; !fields.empty(); ++place) {
    WrittenField written = fields.next();
    if (written.first.index() <= field.index() && field.index() <= written.last.index()) return {written, place};
  }
  return {};
}

bool has_bad_name(Node schema) {
  bool found = false;
  for_each_bad_name(schema, [&](const BadName&) { found = true; });
  return found;
}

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

std::string_view finding_message(const SchemaFinding& finding, std::pmr::memory_resource* memory) {
  switch (finding.check) {
    case SchemaCheck::field_name: {
      if (finding.whole) {
        std::string_view name = whole_name_text(finding);
        std::string_view message = "invalid field name char";
        KELV_TRY {
          message = joined_or(memory,
                              {"field name '", name, "' may hold only letters, digits and _; quote it as ",
                               quoted_name(name, memory)},
                              message);
        } KELV_CATCH(const std::bad_alloc&) {
        }
        return message;
      }
      std::string_view name = finding.node.text();
      auto bad = std::find_if_not(name.begin(), name.end(), is_name_byte);
      std::string_view byte = bad == name.end() ? std::string_view{} : std::string_view(&*bad, 1);
      return joined_or(memory, {"invalid character '", byte, "' in field name '", name, "'"},
                       "invalid field name char");
    }
    case SchemaCheck::tuple_count:
    case SchemaCheck::nested_count: return count_message(finding, memory);
    case SchemaCheck::value_type:
    case SchemaCheck::value_shape: return value_message(finding, memory);
    case SchemaCheck::repeated_field: {
      Label label = label_of(finding.field);
      return joined_or(memory,
                       {"field ", label.open, label.name, label.close,
                        " is repeated in this schema; the JSON keys would collide"},
                       "repeated field");
    }
    case SchemaCheck::more_warnings: return "more warnings";
  }
  return "schema check";
}

std::string_view whole_name_text(const SchemaFinding& finding) {
  std::uint32_t start = finding.field.start_offset();
  return finding.field.tree()->text.substr(start, finding.expected.unplaced_token().end_offset() - start);
}

ListedDiagnostic finding_diagnostic(const SchemaFinding& finding, std::pmr::memory_resource* memory) {
  Token token = finding.node.token();
  if (finding.whole) {
    const Token end = finding.expected.token();
    ParseFailure failure{finding_message(finding, memory), token.line, token.column, end.end_line(), end.end_column(),
                         Severity::error};
    return {failure, true, finding.check};
  }
  // A number or word keeps the blanks written after it; the mark ends with the value.
  if (finding.node.kind() == NodeKind::scalar && token.kind != TokenKind::string) {
    while (!token.text.empty() && is_blank(token.text.back())) token.text.remove_suffix(1);
  }
  Severity severity = severity_of(finding.check);
  return {failure_at(token, finding_message(finding, memory), severity), true, finding.check};
}

SchemaFindings listed_findings(const Document& document, bool warnings, std::pmr::memory_resource* memory) {
  SchemaCheckOptions options;
  options.warnings = warnings;
  options.warning_limit = Diagnostics::kWarningLimit;
  options.whole_names = warnings;
  return check_schema(document.root(), options, memory);
}

ListedDiagnostic more_warnings_note(const ParseFailure& last, std::size_t left_out, std::pmr::memory_resource* memory) {
  ListedDiagnostic note{last, true, SchemaCheck::more_warnings};
  char digits[24];
  std::string_view count = decimal(digits, left_out);
  std::string_view words = left_out == 1 ? " more warning is not listed" : " more warnings are not listed";
  note.failure.message = joined_or(memory, {count, words}, "more warnings");
  note.failure.severity = Severity::information;
  return note;
}

Diagnostics diagnostics_of(const Document& document, bool warnings, std::pmr::memory_resource* memory) {
  SchemaFindings findings = listed_findings(document, warnings, memory);
  Diagnostics diagnostics{document.failures(), std::pmr::vector<ListedDiagnostic>(memory), std::move(findings.hidden)};
  diagnostics.checked.reserve(findings.errors.size() + findings.warnings.size() + 1);
  for_each_finding_diagnostic(findings, memory,
                              [&](const ListedDiagnostic& diagnostic) { diagnostics.checked.push_back(diagnostic); });
  return diagnostics;
}

}  // namespace kelv
