// The cursor lookups: the node under a position and the value path, type label and span of
// the value under or near it. Besides tables of tricky positions, random texts compare the
// lookups with a plain reading of their rules (a full pre-order walk, and a scan over every
// value entry) at every position.
#include "lsp/cursor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "notation/parser.h"
#include "support/value_entries.h"

namespace kelv::lsp {
namespace {

struct Parsed {
  std::pmr::monotonic_buffer_resource arena;
  std::string text;
  Document document;

  explicit Parsed(std::string source) : text(std::move(source)), document(parse_or_die(text, &arena)) {}

  static Document parse_or_die(std::string_view text, std::pmr::memory_resource* memory) {
    auto parsed = parse(text, memory);
    if (!parsed) throw std::runtime_error("parse failed");
    return std::move(*parsed);
  }
};

// What a node is, in a form that compares: "kind:text@line:column", or "none".
std::string describe(const std::optional<Node>& node) {
  if (!node) return "none";
  static constexpr const char* kKinds[] = {"document",   "schema", "field", "scalar_type", "array_type",
                                           "unused",     "unused", "tuple", "array",       "scalar"};
  Token token = node->token();
  return std::string(kKinds[static_cast<int>(node->kind())]) + ":" + std::string(token.text) + "@" +
         std::to_string(token.line) + ":" + std::to_string(token.column);
}

std::string describe(const CursorInfo& info) {
  if (info.beyond_fields) return "beyond " + std::to_string(info.header_fields);
  if (!info.found) return "none";
  const Span& s = info.span;
  return std::string(info.path) + " " + std::string(info.type) + " " + std::to_string(s.start.line) + ":" +
         std::to_string(s.start.character) + "-" + std::to_string(s.end.line) + ":" + std::to_string(s.end.character);
}

std::string node_at_text(std::string text, std::uint32_t line, std::uint32_t character) {
  Parsed parsed(std::move(text));
  return describe(node_at(parsed.document, line, character));
}

std::string cursor_info_text(std::string text, std::uint32_t line, std::uint32_t character, bool whole_names = false) {
  Parsed parsed(std::move(text));
  auto info = cursor_info(parsed.document, line, character, &parsed.arena, whole_names);
  return info ? describe(*info) : "OutOfMemory";
}

struct PositionCase {
  const char* text;
  std::uint32_t line;
  std::uint32_t character;
  const char* expected;
};

TEST(NodeAt, FindsTheNodeWhoseOwnTokenHoldsThePosition) {
  const PositionCase cases[] = {
      {"", 0, 0, "document:@0:0"},
      {"", 0, 1, "none"},
      {"/* only */\n", 0, 3, "none"},
      // Adjacent tokens: the later one wins, and the position behind a token still touches it.
      {"{a,b@int}:(x,1)", 0, 1, "field:a@0:1"},
      {"{a,b@int}:(x,1)", 0, 0, "schema:{@0:0"},
      {"{a,b@int}:(x,1)", 0, 4, "field:b@0:3"},
      {"{a,b@int}:(x,1)", 0, 5, "scalar_type:int@0:5"},
      {"{a,b@int}:(x,1)", 0, 10, "tuple:(@0:10"},
      {"{a,b@int}:(x,1)", 0, 11, "scalar:x@0:11"},
      {"{a,b@int}:(x,1)", 0, 14, "scalar:1@0:13"},
      {"{a,b@int}:(x,1)", 0, 15, "none"},
      // Closing brackets and the header colon belong to no node.
      {"{a} : (x)", 0, 4, "none"},
      {"{a} : (x)", 0, 9, "none"},
      // The type node made from the token that stood where a type belongs.
      {"{a@}", 0, 3, "scalar_type:}@0:3"},
      {"{a@", 0, 3, "scalar_type:@0:3"},
      {"[{a}]:(1)", 0, 0, "array_type:[@0:0"},
      {"[1,2]", 0, 0, "array:[@0:0"},
      // An omitted value carries the comma after the gap.
      {"(1,,3)", 0, 3, "scalar:@0:3"},
      // Tokens over several lines.
      {"(\"ab\ncd\", x)", 1, 2, "scalar:\"ab\ncd\"@0:1"},
      {"(x, /* a\ncomment */ y)", 1, 1, "none"},
      {"{a}:(1)\n(2)", 1, 1, "scalar:2@1:1"},
      {"{a}:(1)", 0, 4294967295u, "none"},
      {"{a}:(1)", 4294967295u, 0, "none"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(node_at_text(c.text, c.line, c.character), c.expected) << c.text << " at " << c.line << ":" << c.character;
  }
}

TEST(CursorInfo, DescribesTheValueUnderOrNearThePosition) {
  const PositionCase cases[] = {
      {"", 0, 0, "none"},
      {"/* only a comment */", 0, 3, "none"},
      {"{a,b@int}:(x,1)", 0, 13, "$.b int 0:13-0:14"},
      {"{a}:(x)", 0, 6, "$.a str 0:5-0:6"},
      {"{a@int}:(5)", 0, 10, "$.a int 0:9-0:10"},
      // One object has no index, several do; the object-array form always indexes.
      {"{a}:(1)", 0, 5, "$.a int 0:5-0:6"},
      {"{a}:(1),(2)", 0, 5, "$[0].a int 0:5-0:6"},
      {"{a}:(1),(2)", 0, 9, "$[1].a int 0:9-0:10"},
      {"[{a}]:(1)", 0, 7, "$[0].a int 0:7-0:8"},
      {"[{name,address@{city}}]:\n(A,(X))\n(Berenice,(Oslo))", 2, 12, "$[1].address.city str 2:11-2:15"},
      // A smaller value near on the line beats the object that holds the position.
      {"[{name,address@{city}}]:\n(A,(X))\n(Berenice,(Oslo))", 2, 10, "$[1].address.city str 2:11-2:15"},
      // Non-tuple entries after a header get no entries but keep their place in the count.
      {"{a}:(1) x (2)", 0, 11, "$[1].a int 0:11-0:12"},
      // Headerless values label themselves.
      {"[1,2,3]", 0, 0, "$[0] int 0:1-0:2"},
      {"[1,2,3]", 0, 2, "$[0] int 0:1-0:2"},
      {"[1,2,3]", 0, 6, "$[2] int 0:5-0:6"},
      {"1.5", 0, 0, "$ float 0:0-0:3"},
      {"2e3", 0, 1, "$ float 0:0-0:3"},
      // A value that holds the position, its edges included, is the one named, however small
      // its neighbours.
      {"(true, \"q\", w x)", 0, 1, "$[0] bool 0:1-0:5"},
      {"(true, \"q\", w x)", 0, 5, "$[0] bool 0:1-0:5"},
      {"(true, \"q\", w x)", 0, 2, "$[0] bool 0:1-0:5"},
      {"(true, \"q\", w x)", 0, 4, "$[0] bool 0:1-0:5"},
      {"(true, \"quote\")", 0, 4, "$[0] bool 0:1-0:5"},
      {"{name,age@int}:(Alice Smith,30)", 0, 22, "$.name str 0:16-0:27"},
      {"{name,age@int}:(Alice Smith,30)", 0, 27, "$.name str 0:16-0:27"},
      {"[{name,age@int}]:\n(Alice Smith,30)", 1, 1, "$[0].name str 1:1-1:12"},
      {"[{name,age@int}]:\n(Alice Smith,30)", 1, 12, "$[0].name str 1:1-1:12"},
      {"[{name,city,age@int}]:\n(Ann,New York,30)", 1, 5, "$[0].city str 1:5-1:13"},
      // A container whose schema gives it no parts is a value like any other.
      {"{name,tags@str}:(Bob,[red,green])", 0, 28, "$.tags str 0:21-0:31"},
      {"{name,tags@str}:(Bob,[red,green])", 0, 21, "$.tags str 0:21-0:31"},
      // A value past the header's fields has no path.
      {"[{name,age@int}]:\n(Bob,25,extra)", 1, 10, "beyond 2"},
      {"[{name,age@int}]:\n(Bob,25,extra)", 1, 13, "beyond 2"},
      {"{a,b@{c}}:(x,(y,(z)))", 0, 17, "beyond 1"},
      {"[{name,age@int}]:\n(Bob,25,extra)", 1, 7, "$[0].age int 1:5-1:7"},
      {"[{name,city,age@int,mail}]:\n(Jos\xC3\xA9 M\xC3\xBCller,S\xC3\xA3o Paulo,41,jose@example.com)", 1, 38,
       "$[0].mail str 1:29-1:45"},
      {"(true, \"q\", w x)", 0, 9, "$[1] str 0:7-0:10"},
      {"(true, \"q\", w x)", 0, 13, "$[2] str 0:12-0:15"},
      // Schema types label the values they describe, whatever the values look like.
      {"{tags@[str]}:([x,y])", 0, 15, "$.tags[0] str 0:15-0:16"},
      {"{m@[[int]]}:([[1]])", 0, 13, "$.m[0] array<int> 0:14-0:16"},
      {"{o@[{a}]}:([(1)])", 0, 13, "$.o[0].a int 0:13-0:14"},
      {"{n@int}:(word)", 0, 10, "$.n int 0:9-0:13"},
      {"{q@{x}}:(5)", 0, 8, "$.q object 0:9-0:10"},
      // On the brackets of a tuple or array a smaller value near still wins.
      {"{a,b@[int]}:(word,[1,2])", 0, 18, "$.b[0] int 0:19-0:20"},
      {"(word,(1,22))", 0, 6, "$[1][0] int 0:7-0:8"},
      // The blank between two values lies only inside the tuple; the smaller value wins.
      {"(Alice, 30)", 0, 7, "$[1] int 0:8-0:10"},
      // Before the comma the position is still at Alice's end.
      {"(Alice, 30)", 0, 6, "$[0] str 0:1-0:6"},
      {"(1,,3)", 0, 3, "$[1] value 0:3-0:4"},
      // Values beyond the schema's fields get no entries; missing values leave fields out.
      {"{a}:(1,2)", 0, 7, "beyond 1"},
      {"{a}:(1, 2)", 0, 7, "$.a int 0:5-0:6"},
      {"{a,b}:(1)", 0, 7, "$.a int 0:7-0:8"},
      // Multi-line values: a line strictly inside a tuple finds nothing, one inside a string
      // finds the string.
      {"(\n1,\n2\n)", 1, 0, "$[0] int 1:0-1:1"},
      {"(\n(1,\n2,\n3))", 2, 5, "$[0][1] int 2:0-2:1"},
      {"{a}:(\n\"x\ny\nz\")", 2, 0, "$.a str 1:0-3:2"},
      {"(x\n,\ny)", 1, 0, "none"},
      {"{a}:(1)", 0, 4294967295u, "$.a int 0:5-0:6"},
      {"{a}:(1)", 4294967295u, 4294967295u, "none"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cursor_info_text(c.text, c.line, c.character), c.expected)
        << c.text << " at " << c.line << ":" << c.character;
  }
}

// A field name the parser read in pieces is one field of the path with whole names, its type
// the one the name has once quoted; without, each piece is a field, as the parser read it.
TEST(CursorInfo, NamesAFieldReadInPiecesWholeWhenAsked) {
  struct Case {
    const char* text;
    std::uint32_t character;
    const char* whole;
    const char* pieces;
  };
  const Case cases[] = {
      {"{\xE5\x90\x8D\xE5\x89\x8D,age@int}:(x,30)", 21, "$.age int 0:20-0:22", "$.\x90 int 0:20-0:22"},
      {"{\xE5\x90\x8D\xE5\x89\x8D,age@int}:(x,30)", 18, "$.\xE5\x90\x8D\xE5\x89\x8D str 0:18-0:19", "$.\xE5 str 0:18-0:19"},
      {"{e-mail,age}:(x,y,z)", 16, "$.age str 0:16-0:17", "$.- str 0:16-0:17"},
      {"{e-mail,age}:(x,y,z)", 14, "$.e-mail str 0:14-0:15", "$.e str 0:14-0:15"},
      // The type after a stray "@", and the nested schema of a name's own type.
      {"{\xC3\xA9t\xC3\xA9@int,b}:(1,2)", 15, "$.\xC3\xA9t\xC3\xA9 int 0:15-0:16", "$.\xC3 int 0:15-0:16"},
      {"{e-mail@{x-y,z},n}:((1,2),3)", 23, "$.e-mail.z int 0:23-0:24", "$.e[1] int 0:23-0:24"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cursor_info_text(c.text, 0, c.character, true), c.whole) << c.text << " at " << c.character;
    EXPECT_EQ(cursor_info_text(c.text, 0, c.character), c.pieces) << c.text << " at " << c.character;
  }
}

TEST(TypeLabels, ComeFromTheValueOrFromTheSchema) {
  Parsed parsed("{a@int,b@[[float]],c@[{x}],d@{y},e}:(1,[[2.5]],[(3)],(4),5e1)");
  auto fields = parsed.document.root().first_child().children();
  std::vector<std::string> schema_labels;
  for (Node field : fields) {
    if (!field.has_children()) continue;
    auto label = schema_type_label(field.first_child(), &parsed.arena);
    ASSERT_TRUE(label.ok());
    schema_labels.emplace_back(*label);
  }
  EXPECT_EQ(schema_labels, (std::vector<std::string>{"int", "array<array<float>>", "array<object>", "object"}));
  std::vector<std::string> value_labels;
  for (Node value : parsed.document.root().children().rest().front().children()) {
    value_labels.emplace_back(value_type_label(value));
  }
  EXPECT_EQ(value_labels, (std::vector<std::string>{"int", "array", "array", "tuple", "float"}));
  EXPECT_EQ(value_type_label(parsed.document.root()), "value");
}

TEST(Extent, RunsFromTheOwnTokenToTheFurthestEndBelow) {
  Parsed parsed("(a, (b,\n \"c\nd\")  )");
  EXPECT_EQ(extent(parsed.document.root().first_child()), (Span{{0, 0}, {2, 2}}));
  Parsed empty_tuple("()");
  EXPECT_EQ(extent(empty_tuple.document.root().first_child()), (Span{{0, 0}, {0, 1}}));
}

// Anywhere on a value of any length, its edges included, however short its neighbours, the
// cursor names that value; on the blanks and brackets between, the near rule still decides
// (checked against the plain reading of the rules below).
TEST(CursorInfo, NamesTheValueEveryColumnOfItIsOn) {
  for (std::size_t length = 1; length <= 12; ++length) {
    std::string word;
    for (std::size_t i = 0; i < length; ++i) word += i % 4 == 2 && i + 1 < length ? ' ' : static_cast<char>('a' + i);
    for (std::size_t neighbour = 1; neighbour <= 3; ++neighbour) {
      std::string number(neighbour, '7');
      const std::string values[] = {number, word, number};
      struct Form {
        std::string prefix;
        std::string suffix;
        const char* paths[3];
      };
      const Form forms[] = {{"(", ")", {"$[0]", "$[1]", "$[2]"}},
                            {"{a@int,b,c@int}:(", ")", {"$.a", "$.b", "$.c"}},
                            {"[{a@int,b,c@int}]:\n(", ")", {"$[0].a", "$[0].b", "$[0].c"}},
                            {"(1,[", "],2)", {"$[1][0]", "$[1][1]", "$[1][2]"}}};
      for (const Form& form : forms) {
        std::string text = form.prefix + values[0] + "," + values[1] + ", " + values[2] + form.suffix;
        auto line = static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n'));
        std::size_t line_start = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
        std::size_t start = form.prefix.size() - line_start;
        for (int i = 0; i < 3; ++i) {
          std::size_t end = start + values[i].size();
          for (std::size_t column = start; column <= end; ++column) {
            std::string found = cursor_info_text(text, line, static_cast<std::uint32_t>(column));
            EXPECT_EQ(found.substr(0, found.find(' ')), form.paths[i]) << text << " at " << column;
          }
          start = end + (i == 0 ? 1 : 2);
        }
      }
    }
  }
}

TEST(ValueEntries, ListEveryValueInPreOrder) {
  Parsed parsed("{a,b@[int]}:(x,[1,2])");
  auto entries = value_entries(parsed.document, &parsed.arena);
  ASSERT_TRUE(entries.ok());
  std::vector<std::string> listed;
  for (const ValueEntry& entry : *entries) listed.push_back(describe(CursorInfo{entry.path, entry.type, entry.span, true}));
  EXPECT_EQ(listed, (std::vector<std::string>{"$ object 0:12-0:19", "$.a str 0:13-0:14", "$.b array<int> 0:15-0:19",
                                               "$.b[0] int 0:16-0:17", "$.b[1] int 0:18-0:19"}));
}

// ---- Comparison with the rules read plainly --------------------------------------------

std::optional<Node> node_at_by_full_walk(const Document& document, Span point) {
  auto holds = [&](const Token& token) {
    auto at = std::pair(point.start.line, point.start.character);
    return std::pair(token.line, token.column) <= at && at <= std::pair(token.end_line(), token.end_column());
  };
  std::optional<Node> match;
  std::vector<Node> pending{document.root()};
  while (!pending.empty()) {
    Node node = pending.back();
    pending.pop_back();
    if (holds(node.token())) match = node;
    std::vector<Node> children(node.children().begin(), node.children().end());
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return match;
}

CursorInfo cursor_info_by_scan(const Document& document, std::uint32_t line, std::uint32_t character,
                               std::pmr::memory_resource* memory) {
  std::vector<ValueBeyondFields> beyond;
  auto entries = value_entries(document, memory, &beyond);
  if (!entries) throw std::runtime_error("out of memory");
  auto at = std::pair(line, character);
  auto holds = [&](const Span& s) {
    return std::pair(s.start.line, s.start.character) <= at && at <= std::pair(s.end.line, s.end.character);
  };
  auto size_of = [](const Span& s) -> std::uint64_t {
    std::uint64_t size = std::uint64_t{s.end.line - s.start.line} * 10000;
    return s.start.line == s.end.line ? size + s.end.character - s.start.character
                                      : size + s.start.character + s.end.character;
  };
  // A value without parts that holds the position, edges included: the smallest, the later
  // of equals.
  const ValueEntry* held = nullptr;
  for (const auto& e : *entries) {
    if (!e.has_parts && holds(e.span) && (held == nullptr || size_of(e.span) <= size_of(held->span))) held = &e;
  }
  if (held != nullptr) return {held->path, held->type, held->span, true};
  for (const auto& value : beyond) {
    if (holds(value.span)) return {{}, {}, {}, false, true, value.fields};
  }
  bool any_on_line = false;
  for (const auto& e : *entries) any_on_line = any_on_line || e.span.start.line == line || e.span.end.line == line;
  if (!any_on_line) return {};
  const ValueEntry* inside = nullptr;
  const ValueEntry* near = nullptr;
  std::uint64_t near_distance = 0;
  for (const auto& e : *entries) {
    auto start = std::pair(e.span.start.line, e.span.start.character);
    auto end = std::pair(e.span.end.line, e.span.end.character);
    if (start <= at && at <= end) {
      if (inside == nullptr || size_of(e.span) <= size_of(inside->span)) inside = &e;
    } else if (e.span.start.line == line || e.span.end.line == line) {
      std::uint64_t distance = 0;
      if (e.span.start.line == e.span.end.line) {
        distance = at < start ? e.span.start.character - character : character - e.span.end.character;
      }
      if (near == nullptr || distance < near_distance ||
          (distance == near_distance && size_of(e.span) <= size_of(near->span))) {
        near = &e;
        near_distance = distance;
      }
    }
  }
  const ValueEntry* chosen = inside;
  if (near != nullptr && (inside == nullptr || size_of(near->span) < size_of(inside->span))) chosen = near;
  if (chosen == nullptr) return {};
  return {chosen->path, chosen->type, chosen->span, true};
}

// Short texts over several lines, and now and then a long one on a single line, where every
// value lies on the cursor's line.
std::string random_text(std::mt19937& random) {
  static constexpr std::string_view kPieces[] = {"{", "}", "(", ")", "[", "]", ",", ",", ":", "@", "a", "bc", "int",
                                                 "str", "1", "2.5", "x y", "true", "\n", "\n", " ", "/*c*/", "/*\n*/",
                                                 "\"s\"", "\"t\nu\"", "{a,b@int}:", "[{a,b}]:", "(1,2)", "é"};
  const bool one_line = std::uniform_int_distribution<int>(0, 3)(random) == 0;
  std::uniform_int_distribution<std::size_t> length(0, one_line ? 40 : 14);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
  std::string text;
  for (std::size_t n = length(random); n > 0; --n) {
    std::string_view next = kPieces[piece(random)];
    if (one_line && next.find('\n') != std::string_view::npos) next = ",";
    text += next;
  }
  return text;
}

TEST(CursorLookups, AgreeWithAPlainReadingOfTheirRulesOnRandomTexts) {
  std::mt19937 random(20261216);
  for (int round = 0; round < 3000; ++round) {
    Parsed parsed(random_text(random));
    const auto lines = static_cast<std::uint32_t>(std::count(parsed.text.begin(), parsed.text.end(), '\n'));
    for (std::uint32_t line = 0; line <= lines + 1; ++line) {
      for (std::uint32_t character = 0; character <= parsed.text.size() + 1; ++character) {
        ASSERT_EQ(describe(node_at(parsed.document, line, character)),
                  describe(node_at_by_full_walk(parsed.document, Span{{line, character}, {}})))
            << parsed.text << " at " << line << ":" << character;
        auto fast = cursor_info(parsed.document, line, character, &parsed.arena);
        ASSERT_TRUE(fast.ok());
        ASSERT_EQ(describe(*fast), describe(cursor_info_by_scan(parsed.document, line, character, &parsed.arena)))
            << parsed.text << " at " << line << ":" << character;
      }
    }
  }
}

// ---- Depth --------------------------------------------------------------------------------

constexpr std::size_t kDepth = 1'000'000;

TEST(CursorLookups, WalkDocumentsNestedAMillionDeep) {
  Parsed parsed(std::string(kDepth, '(') + "7" + std::string(kDepth, ')'));
  auto inner = static_cast<std::uint32_t>(kDepth);
  EXPECT_EQ(describe(node_at(parsed.document, 0, inner)), "scalar:7@0:" + std::to_string(inner));
  auto info = cursor_info(parsed.document, 0, inner, &parsed.arena);
  ASSERT_TRUE(info.ok());
  std::string path = "$";
  for (std::size_t i = 0; i < kDepth; ++i) path += "[0]";
  EXPECT_EQ(info->path, path);
  EXPECT_EQ(info->type, "int");
  Span whole = extent(parsed.document.root().first_child());
  EXPECT_EQ(whole, (Span{{0, 0}, {0, inner + 1}}));
}

TEST(CursorLookups, LabelArrayTypesNestedAMillionDeep) {
  Parsed parsed("{a@" + std::string(kDepth, '[') + "int" + std::string(kDepth, ']') + "}:(" +
                std::string(3, '[') + "1" + std::string(3, ']') + ")");
  auto info = cursor_info(parsed.document, 0, 0, &parsed.arena);
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->path, "$");
  auto value = cursor_info(parsed.document, 0, static_cast<std::uint32_t>(2 * kDepth + 12), &parsed.arena);
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(value->path, "$.a[0][0][0]");
  std::string label;
  for (std::size_t i = 3; i < kDepth; ++i) label += "array<";
  label += "int";
  for (std::size_t i = 3; i < kDepth; ++i) label += ">";
  EXPECT_EQ(value->type, label);
}

}  // namespace
}  // namespace kelv::lsp
