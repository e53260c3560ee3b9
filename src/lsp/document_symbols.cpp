// "textDocument/documentSymbol": the outline of a Kelv text. The header's fields form a
// tree (nested objects and arrays of objects as children, the type as detail); the data
// entries follow, each tuple shown by its first value with its index or field as detail,
// nested tuples and arrays as children, as deep as a small outline allows. A long text is
// outlined as groups of rows ("rows 52,001–53,000") gathered by tens into larger ones: the
// outline stays whole, so that the breadcrumb names where the cursor stands anywhere in the
// text, and small, since editors ask for it again after every keystroke.
#include <algorithm>
#include <iterator>
#include <new>

#include "base/out_of_memory.h"
#include "json/json_writer.h"
#include "lsp/arena_json.h"
#include "lsp/cursor.h"
#include "lsp/handlers.h"
#include "lsp/node_span.h"
#include "lsp/range_json.h"
#include "lsp/streamed_result.h"
#include "notation/schema_checks.h"

namespace kelv::lsp {
namespace {

// At most this many field symbols; the rest are counted.
constexpr std::size_t kMaxSymbols = 5000;
// Data entries are listed one by one, with their nested values down to the deepest level
// that keeps the data's symbols within this many, when there are no more entries than that.
// A symbol takes some 200 bytes of JSON: the outline stays below about 64 KiB.
constexpr std::size_t kMaxListed = 250;
// More entries are outlined as groups: the smallest groups hold 10, 20 or 50 rows times a
// power of ten, the least that makes at most this many of them, and each level above gathers
// ten groups of the one below until ten or fewer remain at the top.
constexpr std::size_t kMaxLeafGroups = 128;
constexpr std::size_t kGroupFanout = 10;
// Levels deeper than this are left out of the outline.
constexpr std::uint32_t kMaxDepth = 64;
// A first value shown as a tuple's name is cut to this many bytes.
constexpr std::size_t kMaxNameBytes = 40;

// The protocol's SymbolKind.
enum SymbolKind : int {
  kNamespace = 3, kField = 8, kString = 15, kNumber = 16, kBoolean = 17, kArray = 18, kObject = 19, kNull = 21,
  kStruct = 23,
};

constexpr std::uint32_t kNoParent = UINT32_MAX;

struct Symbol {
  std::string_view name;
  std::string_view detail;
  int kind;
  Span range;  // for a node's symbol, filled in once all symbols are known
  Span selection;
  std::uint32_t parent;
  Node node{};  // the node it shows, whose range runs to its closer; none for a summary
  Node last{};  // for a group of entries, its last entry, whose closer ends the range
};

// A value as a symbol name: its text cut short at a character boundary, or its form.
std::string_view preview(Node value) {
  switch (value.kind()) {
    case NodeKind::tuple: return "(...)";
    case NodeKind::array: return "[...]";
    case NodeKind::schema: return "{...}";
    default: break;
  }
  std::string_view text = value.text();
  if (text.empty()) return "(empty)";
  if (text.size() <= kMaxNameBytes) return text;
  std::size_t cut = kMaxNameBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

int scalar_kind(Node value) {
  std::string_view label = value_type_label(value);
  if (label == "int" || label == "float") return kNumber;
  if (label == "bool") return kBoolean;
  if (label == "str") return kString;
  return kNull;
}

Node first_child_or_none(Node node) { return node.has_children() ? node.first_child() : Node{}; }

// Collects the symbols in pre-order, each with the index of its parent.
class Outline {
 public:
  Outline(Node root, std::pmr::memory_resource* memory)
      : root_(root), memory_(memory), lines_(*root.tree()), symbols_(memory), pending_(memory) {}

  void add_header(Node header) {
    auto label = schema_type_label(header, memory_);
    std::uint32_t self = emit({"schema", label ? *label : std::string_view{}, kStruct, {}, token_span(header.token()),
                               kNoParent, header});
    push_fields(object_schema(header), self, 1);
    std::size_t listed = 0, unlisted = 0;
    while (!pending_.empty()) {
      Pending at = pending_.back();
      pending_.pop_back();
      std::uint32_t index = kNoParent;
      if (listed < kMaxSymbols) {
        ++listed;
        index = emit(field_symbol(at));
      } else {
        ++unlisted;
      }
      if (at.type.valid()) push_fields(object_schema(at.type), index, at.depth + 1);
    }
    if (unlisted > 0) {
      emit({more(unlisted, " more fields"), "not listed", kNamespace, {}, symbols_[self].selection, self, header});
    }
  }

  // The data entries: the `entry_count` top-level entries `entries` (from place `first_place`
  // among the root's children), tuples described by `schema`. Few entries are listed each
  // with its nested values as deep as the outline stays small; many are grouped.
  void add_data(Children entries, std::uint32_t first_place, std::size_t entry_count, Node schema, bool rows) {
    if (entry_count > kMaxListed) {
      add_groups(first_place, entry_count, rows);
      return;
    }
    const std::uint32_t depth = listed_depth(entries, entry_count);
    std::size_t index = 0;
    for (Node entry : entries) {
      Node type = entry.kind() == NodeKind::tuple ? schema : Node{};
      pending_.push_back({entry, type, kNoParent, 0, index_piece(index++)});
      while (!pending_.empty()) {
        Pending at = pending_.back();
        pending_.pop_back();
        push_values(at, emit(data_symbol(at)), depth);
      }
    }
  }

  // The symbols, with the ranges of node symbols run to their closers: descendants are
  // closed before their ancestors, so that each spine is walked once.
  std::span<const Symbol> finish() {
    ClosedEnds ends(*root_.tree(), memory_);
    for (auto it = symbols_.rbegin(); it != symbols_.rend(); ++it) {
      if (!it->node.valid()) continue;
      TextPoint end = ends.end_of(it->last.valid() ? it->last : it->node);
      Token token = lines_.token(it->node);
      it->range = {{token.line, token.column}, end};
    }
    return symbols_;
  }

 private:
  struct Pending {
    Node node;
    Node type;  // the schema-side node describing a data node, or a field's type; none when nothing does
    std::uint32_t parent;
    std::uint32_t depth;
    std::string_view piece;  // its field name or index, shown as detail; a field's name
    Node name_end{};  // a field read in pieces: the field nodes that end its name and its stretch
    Node last{};
  };

  std::uint32_t emit(const Symbol& symbol) {
    symbols_.push_back(symbol);
    return static_cast<std::uint32_t>(symbols_.size() - 1);
  }

  std::string_view index_piece(std::size_t index) { return arena_text(memory_, {"[", arena_decimal(memory_, index), "]"}); }

  std::string_view more(std::size_t count, std::string_view what) {
    return arena_text(memory_, {arena_decimal(memory_, count), what});
  }

  // The fields as written, a name read in pieces as one. Pushed in reverse, so that they
  // are taken in text order.
  void push_fields(Node schema, std::uint32_t parent, std::uint32_t depth) {
    if (depth > kMaxDepth || !schema.valid()) return;
    std::size_t mark = pending_.size();
    for (WrittenFields fields(schema); !fields.empty();) {
      WrittenField field = fields.next();
      pending_.push_back({field.first, field.type, parent, depth, field.name, field.name_end, field.last});
    }
    std::reverse(pending_.begin() + static_cast<std::ptrdiff_t>(mark), pending_.end());
  }

  // How many levels of nested values below the entries can be listed whole, counted level by
  // level until the symbols would pass kMaxListed: a level is listed for every entry or for
  // none, so that no part of the outline looks emptier than it is.
  std::uint32_t listed_depth(Children entries, std::size_t entry_count) {
    std::size_t total = entry_count;
    std::pmr::vector<Node> level(memory_), next(memory_);
    for (Node entry : entries) {
      if (is_data_container(entry)) level.push_back(entry);
    }
    std::uint32_t depth = 0;
    for (; !level.empty() && depth < kMaxDepth; ++depth) {
      next.clear();
      for (Node node : level) {
        for (Node child : node.children()) {
          if (!is_data_container(child)) continue;
          if (++total > kMaxListed) return depth;
          next.push_back(child);
        }
      }
      level.swap(next);
    }
    return depth;
  }

  // Groups of entries, each level gathering kGroupFanout groups of the level below. Only
  // the first and last entry of each group are looked up: the work follows the number of
  // groups, not of entries.
  void add_groups(std::uint32_t first_place, std::size_t entry_count, bool rows) {
    // 10, 20, 50, 100, 200, 500, ...: round numbers, none more than 2.5 times the one before.
    constexpr std::size_t kSteps[] = {1, 2, 5};
    std::size_t decade = kGroupFanout, step = 0;
    std::size_t leaf = decade;
    while ((entry_count + leaf - 1) / leaf > kMaxLeafGroups) {
      if (++step == std::size(kSteps)) {
        step = 0;
        decade *= 10;
      }
      leaf = decade * kSteps[step];
    }
    std::size_t top = leaf;
    while ((entry_count + top - 1) / top > kGroupFanout) top *= kGroupFanout;
    groups_ = {first_place, leaf, rows};
    for (std::size_t first = 0; first < entry_count; first += top) {
      add_group(first, std::min(top, entry_count - first), top, kNoParent);
    }
  }

  // Recursion bounded by the levels of groups: ten at most for 32-bit counts.
  void add_group(std::size_t first, std::size_t count, std::size_t size, std::uint32_t parent) {
    Node first_entry = root_.child_at(static_cast<std::uint32_t>(groups_.first_place + first));
    Node last_entry = root_.child_at(static_cast<std::uint32_t>(groups_.first_place + first + count - 1));
    Symbol group{group_name(first, count), {}, kArray, {}, token_span(lines_.token(first_entry)), parent, first_entry};
    group.last = last_entry;
    std::uint32_t self = emit(group);
    if (size == groups_.leaf) return;
    const std::size_t below = size / kGroupFanout;
    for (std::size_t at = first; at < first + count; at += below) {
      add_group(at, std::min(below, first + count - at), below, self);
    }
  }

  // "rows 52,001–53,000", counting from 1; "row 7" for a group of one.
  std::string_view group_name(std::size_t first, std::size_t count) {
    const bool one = count == 1;
    std::string_view noun = groups_.rows ? (one ? "row " : "rows ") : (one ? "entry " : "entries ");
    if (one) return arena_text(memory_, {noun, grouped_decimal(first + 1)});
    return arena_text(memory_, {noun, grouped_decimal(first + 1), "\u2013", grouped_decimal(first + count)});
  }

  // A count with commas between groups of three digits, as people read long numbers.
  std::string_view grouped_decimal(std::size_t value) {
    std::string_view digits = arena_decimal(memory_, value);
    const std::size_t commas = (digits.size() - 1) / 3;
    char* out = static_cast<char*>(memory_->allocate(digits.size() + commas, 1));
    std::size_t at = 0;
    for (std::size_t i = 0; i < digits.size(); ++i) {
      if (i > 0 && (digits.size() - i) % 3 == 0) out[at++] = ',';
      out[at++] = digits[i];
    }
    return {out, at};
  }

  Symbol field_symbol(const Pending& at) {
    std::string_view detail;
    if (at.type.valid()) {
      auto label = schema_type_label(at.type, memory_);
      if (label) detail = *label;
    }
    Span selection = token_span(lines_.token(at.node));
    if (!(at.name_end == at.node)) {
      Token end = lines_.token(at.name_end);
      selection.end = {end.end_line(), end.end_column()};
    }
    std::string_view name = at.piece.empty() ? std::string_view("(empty)") : at.piece;
    Symbol symbol{name, detail, kField, {}, selection, at.parent, at.node};
    if (!(at.last == at.node)) symbol.last = at.last;
    return symbol;
  }

  Symbol data_symbol(const Pending& at) {
    Node node = at.node;
    Span selection = token_span(lines_.token(node));
    switch (node.kind()) {
      case NodeKind::tuple: {
        std::string_view name = node.has_children() ? preview(node.first_child()) : std::string_view("()");
        return {name, at.piece, kObject, {}, selection, at.parent, node};
      }
      case NodeKind::array: return {at.piece, {}, kArray, {}, selection, at.parent, node};
      case NodeKind::schema: return {"{...}", at.piece, kObject, {}, selection, at.parent, node};
      default: return {preview(node), at.piece, scalar_kind(node), {}, selection, at.parent, node};
    }
  }

  // The nested tuples and arrays of a value, each with its field name or index, down to
  // `depth` levels below the entries.
  void push_values(const Pending& at, std::uint32_t parent, std::uint32_t depth) {
    Node node = at.node;
    if (at.depth + 1 > depth || !is_data_container(node)) return;
    const bool object = node.kind() == NodeKind::tuple && at.type.valid() && at.type.kind() == NodeKind::schema;
    WrittenFields fields = object ? WrittenFields(at.type) : WrittenFields{};
    const bool typed = node.kind() == NodeKind::array && at.type.valid() && at.type.kind() == NodeKind::array_type;
    Node element = typed ? first_child_or_none(at.type) : Node{};
    std::size_t mark = pending_.size();
    std::size_t i = 0;
    // The values pair with the schema's fields in order, as far as both go.
    for (Node value : node.children()) {
      WrittenField field;
      if (!fields.empty()) field = fields.next();
      if (is_data_container(value)) {
        Node type = field.first.valid() ? field.type : element;
        std::string_view piece = field.first.valid() ? field.name : index_piece(i);
        pending_.push_back({value, type, parent, at.depth + 1, piece});
      }
      ++i;
    }
    std::reverse(pending_.begin() + static_cast<std::ptrdiff_t>(mark), pending_.end());
  }

  Node root_;
  std::pmr::memory_resource* memory_;
  LineCursor lines_;
  std::pmr::vector<Symbol> symbols_;
  std::pmr::vector<Pending> pending_;
  struct Groups {
    std::uint32_t first_place = 0;  // of the first data entry among the root's children
    std::size_t leaf = 0;           // entries in a group of the lowest level
    bool rows = false;              // under a header: "rows", else "entries"
  } groups_;
};

std::pmr::vector<Symbol> outline(Node root, std::pmr::memory_resource* memory) {
  Outline outline(root, memory);
  Children entries = root.children();
  std::size_t entry_count = root.child_count();
  std::uint32_t first_place = 0;
  Node schema;
  const bool header =
      !entries.empty() && (entries.front().kind() == NodeKind::schema || entries.front().kind() == NodeKind::array_type);
  if (header) {
    outline.add_header(entries.front());
    schema = object_schema(entries.front());
    entries = entries.rest();
    --entry_count;
    first_place = 1;
  }
  outline.add_data(entries, first_place, entry_count, schema, header);
  auto symbols = outline.finish();
  return std::pmr::vector<Symbol>(symbols.begin(), symbols.end(), memory);
}

// DocumentSymbol trees, written straight out: the symbols come in pre-order, so a symbol's
// object stays open while its descendants follow, and closes when a symbol comes that is
// none of them. An outline of 5,000 rows is a megabyte of JSON: built as a tree of values
// first, it took several times that in memory and the time to fill it.
void write_symbol_trees(std::span<const Symbol> symbols, OutputBuffer& out, std::pmr::memory_resource* memory) {
  std::pmr::vector<bool> has_children(symbols.size(), false, memory);
  for (const Symbol& symbol : symbols) {
    if (symbol.parent != kNoParent) has_children[symbol.parent] = true;
  }
  reserve_estimate(out, 2 + symbols.size() * 200);
  std::pmr::vector<std::uint32_t> open(memory);  // the symbols whose children are being written
  bool first = true;                              // nothing written yet at this level
  out.append('[');
  for (std::uint32_t at = 0; at < symbols.size(); ++at) {
    const Symbol& symbol = symbols[at];
    while (!open.empty() && open.back() != symbol.parent) {
      out.append("]}");
      open.pop_back();
      first = false;
    }
    if (!first) out.append(',');
    out.append(R"({"name":)");
    write_json_string(symbol.name, out);
    if (!symbol.detail.empty()) {
      out.append(R"(,"detail":)");
      write_json_string(symbol.detail, out);
    }
    out.append(R"(,"kind":)");
    out.append_unsigned(static_cast<std::uint32_t>(symbol.kind));
    out.append(R"(,"range":)");
    append_range_json(out, symbol.range);
    out.append(R"(,"selectionRange":)");
    append_range_json(out, symbol.selection);
    if (has_children[at]) {
      out.append(R"(,"children":[)");
      open.push_back(at);
      first = true;
    } else {
      out.append('}');
      first = false;
    }
  }
  for (; !open.empty(); open.pop_back()) out.append("]}");
  out.append(']');
}

// Flat SymbolInformation, for clients without hierarchical support.
JsonValue symbol_list_json(std::span<const Symbol> symbols, std::string_view uri, std::pmr::memory_resource* memory) {
  std::span<JsonValue> items = arena_array_of<JsonValue>(memory, symbols.size());
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    const Symbol& symbol = symbols[i];
    JsonObjectBuilder object(memory);
    object.put("name", JsonValue::string(symbol.name));
    object.put("kind", JsonValue::integer(symbol.kind));
    object.put("location", location_json(memory, uri, symbol.range));
    if (symbol.parent != kNoParent) object.put("containerName", JsonValue::string(symbols[symbol.parent].name));
    items[i] = object.finish();
  }
  return JsonValue::array(items);
}

}  // namespace

Status handle_document_symbols(Server& server, const JsonValue& id, const JsonValue& params, MessageArena& arena) {
  std::string_view uri = document_uri(params);
  const OpenDocument* open = find_document(server.documents, uri);
  if (open == nullptr) return write_result(server, id, JsonValue{}, arena);
  KELV_TRY {
    auto document = parsed_document(*open);
    if (!document) return document.error();
    auto symbols = outline((*document)->root(), &arena);
    ColumnConverter columns = client_columns(server, *open);
    ClientSpans client(columns, &arena);
    for (Symbol& symbol : symbols) {
      client.add(symbol.range);
      client.add(symbol.selection);
    }
    client.convert();
    if (server.client.hierarchical_symbols) {
      return write_streamed_result(
          server, id, [&](OutputBuffer& out) { write_symbol_trees(symbols, out, &arena); }, arena);
    }
    // A symbol takes some 200 bytes of JSON with its location: room for them at once spares
    // the reply its growing copies.
    return write_result(server, id, symbol_list_json(symbols, uri, &arena), arena, 256 + symbols.size() * 200);
  } KELV_CATCH(const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace kelv::lsp
