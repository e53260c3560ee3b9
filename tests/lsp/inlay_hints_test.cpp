// Pairing tuples with their schema for field-name hints, the hints' JSON, and the request.
#include "lsp/inlay_hints.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "base/output_buffer.h"
#include "support/handler_request.h"
#include "notation/parser.h"
#include "support/kelv_text_generator.h"

namespace kelv::lsp {
namespace {

// The hints of `text` as "label@line:column" joined by blanks.
std::string hints_of(std::string_view text, bool whole_names = false) {
  // Declared before the document and the hints because both draw on it and must be gone before it
  // is.
  std::pmr::monotonic_buffer_resource arena;
  Result<Document> document = parse(text, &arena);
  if (!document) return std::string(error_name(document.error()));
  HintList hints(&arena);
  // No range is given, so the hints of the whole document are collected.
  collect_hints(document->root(), hints, std::nullopt, whole_names);
  document->release();
  std::string shown;
  // The hints are read after the document's release, so a field name has to stay readable without
  // it; the text and the arena are still alive here.
  for (const InlayHint& hint : hints) {
    if (!shown.empty()) shown += ' ';
    shown += std::string(hint.field) + ":@" + std::to_string(hint.line) + ":" + std::to_string(hint.column);
  }
  return shown;
}

struct Case {
  const char* name;
  std::string_view text;
  const char* hints;
};

// Lines and columns count from 0, and columns count bytes. A value that is itself a tuple or array
// is hinted at its opening bracket before the values inside it: in "{p@{x,y}}:((1,2))" p is at 11,
// the inner parenthesis, and x at 12. Where a value's shape does not fit its type, the field's own
// hint stays but nothing inside is paired, so "(1)" given for an array of {y} yields t and no y.
const Case kCases[] = {
    {"object", "{name,age@int}:(Alice,30)", "name:@0:16 age:@0:22"},
    {"array of objects", "[{a,b}]:(1,2),(3,4)", "a:@0:9 b:@0:11 a:@0:15 b:@0:17"},
    {"fewer values than fields", "{a,b}:(1)", "a:@0:7"},
    {"more values than fields", "{a,b}:(1,2,3)", "a:@0:7 b:@0:9"},
    {"nested object", "{p@{x,y}}:((1,2))", "p:@0:11 x:@0:12 y:@0:14"},
    {"array of nested objects", "{t@[{x}]}:([(1),(2)])", "t:@0:11 x:@0:13 x:@0:17"},
    {"array type around an array of objects", "{t@[[{x}]]}:([(1),[(2)]])", "t:@0:13 x:@0:15"},
    {"plain array", "[1,2,3]", ""},
    {"tuple without a header", "(1,2)", ""},
    {"empty text", "", ""},
    {"omitted values sit at the following comma", "{a,b,c}:(,,3)", "a:@0:9 b:@0:10 c:@0:11"},
    {"value of another shape than its type", "{p@{x},t@[{y}],n@int}:(5,(1),[2])", "p:@0:23 t:@0:25 n:@0:29"},
    {"later header replaces the earlier", "{a}:(1){b}:(2)", "a:@0:5 b:@0:12"},
    {"tuple before any header", "(1){a}:(2)", "a:@0:8"},
    {"quoted field name keeps its quotes", "{\"first name\"}:(Ann)", "\"first name\":@0:16"},
    {"positions on later lines", "{a,b}\n:(1,\n  2)", "a:@1:2 b:@2:2"},
    {"syntax errors do not stop the hints", "{a,b}:(1,2", "a:@0:7 b:@0:9"},
    {"object array header without a schema gives nothing", "[1]:(1)", ""},
};

TEST(InlayHints, PairsValuesWithFields) {
  for (const Case& c : kCases) EXPECT_EQ(hints_of(c.text), c.hints) << c.name;
}

// With whole names, a field name the parser read in pieces names its value as written, and
// the values after it pair with the fields after it; without, each piece is a field.
TEST(InlayHints, NameAFieldReadInPiecesWholeWhenAsked) {
  struct NameCase {
    std::string_view text;
    const char* whole;
    const char* pieces;
  };
  // Pieces shift the pairing: "{e-mail,age}" has two fields when names are whole, so z gets no
  // hint, but four as pieces, so x, y and z take "e", "-" and "mail". In the nested case the
  // schema hangs on "mail", the third piece, which the two values never reach, so x-y and z have
  // no hints there.
  const NameCase cases[] = {
      {"{\xE5\x90\x8D\xE5\x89\x8D,age@int}:(x,30)", "\xE5\x90\x8D\xE5\x89\x8D:@0:18 age:@0:20",
       "\xE5:@0:18 \x90:@0:20"},
      {"{e-mail,age}:(x,y,z)", "e-mail:@0:14 age:@0:16", "e:@0:14 -:@0:16 mail:@0:18"},
      {"{e-mail@{x-y,z},n}:((1,2),3)", "e-mail:@0:20 x-y:@0:21 z:@0:23 n:@0:26", "e:@0:20 -:@0:26"},
      {"[{id,a-b}]:(1,2),(3,4)", "id:@0:12 a-b:@0:14 id:@0:18 a-b:@0:20", "id:@0:12 a:@0:14 id:@0:18 a:@0:20"},
      // Stray pieces that make no name stay fields of their own.
      {"{a,@int}:(1,2,3)", "a:@0:10 @:@0:12 int:@0:14", "a:@0:10 @:@0:12 int:@0:14"},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(hints_of(c.text, true), c.whole) << c.text;
    EXPECT_EQ(hints_of(c.text), c.pieces) << c.text;
  }
  // The hints of a range start at the first value in it, whatever fields come before.
  std::string text = "{a-b,c}:(1,\n2)";
  std::pmr::monotonic_buffer_resource arena;
  Result<Document> document = parse(text, &arena);
  ASSERT_TRUE(document.ok());
  HintList hints(&arena);
  // The range covers just the 2 on the second line. It is the second value of its tuple, so the
  // value before the range must still be counted, and with "a-b" as one field it pairs with c; as
  // pieces it would pair with "-".
  collect_hints(document->root(), hints, Span{{1, 0}, {1, 1}}, true);
  ASSERT_EQ(hints.size(), 1u);
  EXPECT_EQ(hints[0].field, "c");
}

TEST(InlayHints, DeepNestingIsWalkedWithoutRecursion) {
  // Deep enough that a walk using one call frame a level could exhaust the stack.
  constexpr std::size_t kDepth = 1'000'000;
  std::string text;
  for (std::size_t i = 1; i < kDepth; ++i) text += "{a@";
  text += "{a}";
  text.append(kDepth - 1, '}');
  text += ':';
  text.append(kDepth, '(');
  text.append(kDepth, ')');
  std::pmr::monotonic_buffer_resource arena;
  Result<Document> document = parse(text, &arena);
  ASSERT_TRUE(document.ok());
  HintList hints(&arena);
  collect_hints(document->root(), hints);
  // Each tuple but the innermost holds one value, the next tuple; the innermost is empty and has
  // nothing to hint. With a depth of 2 the text is "{a@{a}}:(())", which has one hint, at column
  // 9, or 5 * 2 - 1.
  ASSERT_EQ(hints.size(), kDepth - 1);
  EXPECT_EQ(hints.back().column, 5 * kDepth - 1);  // the innermost "("
  document->release();
}

TEST(InlayHints, DeepArrayTypeFindsItsSchema) {
  // The type nests a million arrays around {x}, but the value has a single one, so the schema must
  // be found through all the levels at the first tuple.
  constexpr std::size_t kDepth = 1'000'000;
  std::string text = "{t@";
  text.append(kDepth, '[');
  text += "{x}";
  text.append(kDepth, ']');
  text += "}:([(1)])";
  // The header takes 2 * kDepth + 7 bytes: "{t@", the opening brackets, "{x}", the closing ones
  // and "}". The colon and the parenthesis follow, which puts the array at + 9 and the 1 at + 11.
  EXPECT_EQ(hints_of(text), "t:@0:" + std::to_string(2 * kDepth + 9) + " x:@0:" + std::to_string(2 * kDepth + 11));
}

TEST(InlayHints, WritesHintObjects) {
  // Labels have to become valid JSON whatever bytes the field holds. The second field has a byte
  // that is not UTF-8 and the third ends inside a character; each fault becomes one U+FFFD, and
  // the quotes are escaped. The second line number does not fit a signed 32-bit integer, so it
  // must be written as unsigned.
  const InlayHint hints[] = {{"name", 0, 16}, {"\"a\xff\"", 4'000'000'000u, 2}, {"\"\xe2\x82", 1, 1}};
  OutputBuffer out;
  write_hints(hints, out);
  EXPECT_EQ(out.view(),
            "[{\"position\":{\"line\":0,\"character\":16},\"label\":\"name:\",\"kind\":1},"
            "{\"position\":{\"line\":4000000000,\"character\":2},\"label\":\"\\\"a\xef\xbf\xbd\\\":\",\"kind\":1},"
            "{\"position\":{\"line\":1,\"character\":1},\"label\":\"\\\"\xef\xbf\xbd:\",\"kind\":1}]");
}

TEST(InlayHints, StopsWritingAtTheOutputBound) {
  // A million hints of a 1 MiB field name would make a reply of a terabyte.
  const std::string name(1 << 20, 'n');
  // The hints all refer to the one name, which must outlive them; the list itself stays small.
  const HintList hints(1'000'000, InlayHint{name, 0, 0});
  // The bound is 64 MiB, so the labels cross it by the 64th hint, since each adds its JSON to the
  // 1 MiB name.
  OutputBuffer out(std::pmr::get_default_resource(), 64 << 20);
  write_hints(hints, out);
  EXPECT_TRUE(out.failed());
}

// The hints that a range asks for are exactly the whole document's hints inside it, though
// the walk for a range starts in the middle of wide arrays and tuples and stops behind it.
// One object whose array holds rows of nested objects and arrays, several on some lines.
std::string one_object(testing::Generator& random) {
  // The outer tuple holds one array of 3000 rows, so a range deep in the text starts inside that
  // array and not at a tuple of the top level.
  std::string text = "{name, rows@[{id@int, at@{x, y}, tags@[{t}], note}]}:\n(catalog, [\n";
  for (int row = 0; row < 3000; ++row) {
    text += "    (" + std::to_string(row) + ", (" + std::to_string(row % 7) + ", 2), [";
    for (std::uint32_t tag = random.below(4); tag > 0; --tag) text += "(a),";
    // About one row in five omits its note, whose hint then sits on the closing comma. Row 12 may
    // read "(12, (5, 2), [(a),(a),], note),".
    text += random.chance(20) ? "], ,)," : "], note),";
    text += random.chance(70) ? "\n" : " ";
  }
  return text + "])\n";
}

// Rows of their own, some over two lines, several on some lines, under headers that
// change now and then.
std::string many_rows(testing::Generator& random) {
  std::string text = "[{id@int, at@{x, y}}]:\n";
  for (int row = 0; row < 3000; ++row) {
    // Around 60 of the 3000 rows are preceded by a new header, so a walk starting in the middle
    // has to know which header governs the rows it meets.
    if (random.chance(2)) text += random.chance(50) ? "{a, b}:\n" : "[{p, q@{r}}]\n";
    text += '(';
    text += std::to_string(row);
    // Some rows continue on a second line, so a range can begin between the values of one tuple.
    text += random.chance(10) ? ",\n  (1, 2))" : ", (1, 2))";
    text += random.chance(70) ? "\n" : " ";
  }
  return text;
}

TEST(InlayHints, ARangeGetsTheWholeDocumentsHintsInsideIt) {
  // A fixed seed gives the same texts and ranges on every run, and the braced list below builds
  // its texts from left to right, so the draws keep their order.
  testing::Generator random(5);
  for (const std::string& text : {one_object(random), many_rows(random)}) {
    std::pmr::monotonic_buffer_resource arena;
    Result<Document> document = parse(text, &arena);
    ASSERT_TRUE(document.ok());
    HintList all(&arena);
    // The walk without a range is the reference; the hints of each range are checked against a
    // plain filter of this list.
    collect_hints(document->root(), all);
    // The field is part of the key, so a hint at the right place with the wrong name, as from a
    // miscounted field or a missed header, fails too.
    auto key = [](const InlayHint& hint) { return std::tuple(hint.line, hint.column, hint.field); };
    const auto lines = static_cast<std::uint32_t>(document->root().tree()->line_starts.size());
    for (int trial = 0; trial < 60; ++trial) {
      // The start may lie up to two lines past the last one, where no hints are expected.
      Span range{{random.below(lines + 2), random.below(120)}, {}};
      // The end character is drawn on its own, so when both ends share a line the end can come
      // before the start; the filter then expects nothing.
      range.end = {range.start.line + random.below(60), random.below(120)};
      // An empty range still gets a hint that sits exactly on it.
      if (trial % 10 == 0) range.end = range.start;
      HintList asked(&arena);
      collect_hints(document->root(), asked, range);
      std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string_view>> expected;
      std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string_view>> got;
      for (const InlayHint& hint : all) {
        auto at = std::pair(hint.line, hint.column);
        auto start = std::pair(range.start.line, range.start.character);
        auto end = std::pair(range.end.line, range.end.character);
        // Both ends are inclusive, and pairs compare by line first, then by column.
        if (at >= start && at <= end) expected.push_back(key(hint));
      }
      for (const InlayHint& hint : asked) got.push_back(key(hint));
      // Comparing the lists in order also catches hints given twice or out of document order.
      ASSERT_EQ(got, expected) << "lines " << range.start.line << ":" << range.start.character << " to "
                               << range.end.line << ":" << range.end.character;
    }
    document->release();
  }
}

using InlayHintRequest = testing::HandlerRequest;

TEST_F(InlayHintRequest, AnswersWithHintsOrTheEmptyArray) {
  server_.documents.store("file:///a.kelv", "{n}:(1)");
  server_.documents.store("file:///plain.kelv", "[1,2]");
  EXPECT_EQ(request(handle_inlay_hints, "file:///a.kelv"),
            "Content-Length: 95\r\n\r\n"
            "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":[{\"position\":{\"line\":0,\"character\":5},\"label\":\"n:\",\"kind\":1}]}");
  // A known document without hints and a document never stored get the same answer, an empty array
  // and not null.
  EXPECT_EQ(request(handle_inlay_hints, "file:///plain.kelv"), "Content-Length: 36\r\n\r\n{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":[]}");
  EXPECT_EQ(request(handle_inlay_hints, "file:///other.kelv"), "Content-Length: 36\r\n\r\n{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":[]}");
}

TEST_F(InlayHintRequest, RunsOutOfMemoryWithoutWritingHalfAReply) {
  // The loop ends at 16,666 tuples, which would make 33,332 hints.
  std::string text = "{a,b}:";
  while (text.size() < 100'000) text += "(1,2),";
  server_.documents.store("file:///big.kelv", text);
  Status status;
  // The header states the length of the body, so a reply broken off partway would leave the client
  // out of step with the stream; on failure nothing may be written, and the error is handed back
  // in the status.
  EXPECT_EQ(request(handle_inlay_hints, "file:///big.kelv", &status), "");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), Error::OutOfMemory);
}

}  // namespace
}  // namespace kelv::lsp
