// The schema checks: each scalar type against each kind of value, shapes, nested and array
// cases, counts at depth, repeated names, the warning limit, windows and columns.
#include <gtest/gtest.h>

#include <memory_resource>
#include <string>
#include <tuple>
#include <vector>

#include "notation/parser.h"
#include "notation/schema_checks.h"
#include "support/kelv_text_generator.h"

namespace kelv {
namespace {

// "LINE:COLUMN code: message" per warning (1-based), one per line.
std::string warnings_of(std::string_view text) {
  std::pmr::monotonic_buffer_resource memory;
  auto document = parse(text, &memory);
  EXPECT_TRUE(document.ok());
  Diagnostics diagnostics = diagnostics_of(*document, true, &memory);
  std::string lines;
  for (const ListedDiagnostic& each : diagnostics.checked) {
    if (each.failure.severity == Severity::error) continue;
    lines += std::to_string(each.failure.line + 1) + ":" + std::to_string(each.failure.column + 1) + " " +
             std::string(schema_check_code(each.check)) + ": " + std::string(each.failure.message) + "\n";
  }
  return lines;
}

// One value under each scalar type: the message of each type's warning, "" when it passes.
TEST(SchemaChecks, EachScalarTypeAgainstEachKindOfValue) {
  struct Case {
    const char* value;
    const char* int_;
    const char* float_;
    const char* str;
    const char* bool_;
  };
  const Case cases[] = {
      {"42", "", "", "'42', which converts to a number", "'42'"},
      {"-7 ", "", "", "'-7', which converts to a number", "'-7'"},
      {"-1.5", "'-1.5'", "", "'-1.5', which converts to a number", "'-1.5'"},
      {"1e3", "'1e3'", "", "'1e3', which converts to a number", "'1e3'"},
      {"true", "'true'", "'true'", "'true', which converts to a boolean", ""},
      {"false", "'false'", "'false'", "'false', which converts to a boolean", ""},
      {"thirty", "'thirty'", "'thirty'", "", "'thirty'"},
      {"\"30\"", "'\"30\"'", "'\"30\"'", "", "'\"30\"'"},
      // A number JSON does not take is written as a string.
      {"007", "'007'", "'007'", "", "'007'"},
      {"", "", "", "", ""},
      {"  ", "", "", "", ""},
      {"(1)", "a tuple", "a tuple", "a tuple", "a tuple"},
      {"[1]", "an array", "an array", "an array", "an array"},
  };
  for (const Case& c : cases) {
    const char* types[] = {"int", "float", "str", "bool"};
    const char* expected[] = {c.int_, c.float_, c.str, c.bool_};
    for (int i = 0; i < 4; ++i) {
      std::string text = std::string("{v@") + types[i] + "}:(" + c.value + ")";
      std::string want;
      if (*expected[i] != '\0') {
        bool shape = expected[i][0] == 'a';
        want += "1:" + std::to_string(7 + std::string_view(types[i]).size());
        want += shape ? " value-shape" : " value-type";
        want += ": field 'v' expects ";
        want += types[i];
        want += ", found ";
        want += expected[i];
        want += "\n";
      }
      EXPECT_EQ(warnings_of(text), want) << text;
    }
  }
}

TEST(SchemaChecks, ShapesNestingAndArrays) {
  struct Case {
    const char* text;
    const char* warnings;
  };
  const Case cases[] = {
      // Objects take tuples (counted against their schema) and nothing else.
      {"{o@{x}}:(1)", "1:10 value-shape: field 'o' expects an object, found '1'\n"},
      {"{o@{x}}:([1])", "1:10 value-shape: field 'o' expects an object, found an array\n"},
      {"{o@{x}}:()", ""},
      {"{o@{x}}:((1,2))", "1:10 nested-count: tuple for 'o' has 2 values but its schema has 1 field\n"},
      {"{o@{x,y}}:(())", "1:12 nested-count: tuple for 'o' has 0 values but its schema has 2 fields\n"},
      // Arrays take arrays, whose elements are held against the element type.
      {"{t@[int]}:(5)", "1:12 value-shape: field 't' expects an array, found '5'\n"},
      {"{t@[int]}:((5))", "1:12 value-shape: field 't' expects an array, found a tuple\n"},
      {"{t@[int]}:([1,,x,(1)])",
       "1:16 value-type: element of 't' expects int, found 'x'\n"
       "1:18 value-shape: element of 't' expects int, found a tuple\n"},
      {"{t@[[str]]}:([[a,1],b,(c),[]])",
       "1:18 value-type: element of 't' expects str, found '1', which converts to a number\n"
       "1:21 value-shape: element of 't' expects an array, found 'b'\n"
       "1:23 value-shape: element of 't' expects an array, found a tuple\n"},
      {"{i@[{s,q@int}]}:([(A,1),(B,x,3),C,()])",
       "1:25 nested-count: tuple in 'i' has 3 values but its schema has 2 fields\n"
       "1:28 value-type: field 'q' expects int, found 'x'\n"
       "1:33 value-shape: element of 'i' expects an object, found 'C'\n"
       "1:35 nested-count: tuple in 'i' has 0 values but its schema has 2 fields\n"},
      // Objects in objects, arrays in objects, in text order.
      {"{a@{b@{c,d@bool}},e@float}:(((1,2,3)),x),(((1,yes)),1.5)",
       "1:30 nested-count: tuple for 'b' has 3 values but its schema has 2 fields\n"
       "1:33 value-type: field 'd' expects bool, found '2'\n"
       "1:39 value-type: field 'e' expects float, found 'x'\n"
       "1:47 value-type: field 'd' expects bool, found 'yes'\n"},
      {"[{n,a@{x@[int]}}]:(1,([1,y])),(2,([z]))",
       "1:26 value-type: element of 'x' expects int, found 'y'\n1:36 value-type: element of 'x' expects int, found 'z'\n"},
      // A field without a type takes anything; values past the fields are not held.
      {"{a,b@int}:((1,2),3,x)", ""},
      // A quoted name is shown as written.
      {"{\"my age\"@int}:(x)", "1:17 value-type: field \"my age\" expects int, found 'x'\n"},
      // Long values are cut on a character boundary.
      {"{a@int}:(abcdefghijklmnopqrstuvwxyzabcdefghijklm\xC3\xA9xyz)",
       "1:10 value-type: field 'a' expects int, found 'abcdefghijklmnopqrstuvwxyzabcdefghijklm...'\n"},
      // Without a header nothing is checked; the top-level count stays an error of its own.
      {"(1,x),[2]", ""},
      {"{a@int}:(x,2)", "1:10 value-type: field 'a' expects int, found 'x'\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(warnings_of(c.text), c.warnings) << c.text;
}

TEST(SchemaChecks, RepeatedFieldNames) {
  struct Case {
    std::string text;
    std::string warnings;
  };
  // Past the pairwise comparisons, a schema's names are hashed.
  std::string wide = "{";
  for (int i = 0; i < 40; ++i) {
    wide += 'f';
    wide += std::to_string(i);
    wide += ',';
  }
  std::string wide_warnings;
  wide_warnings += "1:" + std::to_string(wide.size() + 1);
  wide_warnings += " repeated-field: field 'f3' is repeated in this schema; the JSON keys would collide\n";
  wide_warnings += "1:" + std::to_string(wide.size() + 4);
  wide_warnings += " repeated-field: field 'f39' is repeated in this schema; the JSON keys would collide\n";
  wide += "f3,f39,g}";
  const Case cases[] = {
      {"{a,b,a}", "1:6 repeated-field: field 'a' is repeated in this schema; the JSON keys would collide\n"},
      // A quoted name without escapes is the same key as the bare one.
      {"{a,\"a\",\"b\\u0041\",\"b\\u0041\"}",
       "1:4 repeated-field: field \"a\" is repeated in this schema; the JSON keys would collide\n"
       "1:18 repeated-field: field \"b\\u0041\" is repeated in this schema; the JSON keys would collide\n"},
      // Each schema has its own names, at any depth.
      {"{a@{a,b@[[{c,c}]]},b}", "1:14 repeated-field: field 'c' is repeated in this schema; the JSON keys would collide\n"},
      {"[{x,x}]:(1,2)", "1:5 repeated-field: field 'x' is repeated in this schema; the JSON keys would collide\n"},
      {wide, wide_warnings},
  };
  for (const Case& c : cases) EXPECT_EQ(warnings_of(c.text), c.warnings) << c.text;
}

// After the limit one note says how many more there are; errors are never held back.
TEST(SchemaChecks, WarningsStopAtTheLimitErrorsDoNot) {
  std::string text = "{a@int}:";
  for (int i = 0; i < 1500; ++i) text += "(x)(1,2)";
  std::pmr::monotonic_buffer_resource memory;
  auto document = parse(text, &memory);
  ASSERT_TRUE(document.ok());
  Diagnostics diagnostics = diagnostics_of(*document, true, &memory);
  std::size_t errors = 0, warnings = 0;
  for (const ListedDiagnostic& each : diagnostics.checked) {
    errors += each.failure.severity == Severity::error;
    warnings += each.failure.severity == Severity::warning;
  }
  EXPECT_EQ(errors, 1500u);
  EXPECT_EQ(warnings, Diagnostics::kWarningLimit);
  const ListedDiagnostic& note = diagnostics.checked.back();
  EXPECT_EQ(note.failure.severity, Severity::information);
  EXPECT_EQ(note.check, SchemaCheck::more_warnings);
  EXPECT_EQ(note.failure.message, "500 more warnings are not listed");

  Diagnostics without = diagnostics_of(*document, false, &memory);
  EXPECT_EQ(without.checked.size(), 1500u);  // the errors alone, as before the checks had warnings
}

TEST(SchemaChecks, WindowAndColumns) {
  std::string text = "{a@int,b@[int]}:(1,[1]),(2.5,[x]),(,[2.5]),(3,[])";
  std::pmr::monotonic_buffer_resource memory;
  auto document = parse(text, &memory);
  ASSERT_TRUE(document.ok());
  SchemaCheckOptions options;
  options.warnings = true;
  options.from_offset = static_cast<std::uint32_t>(text.find("[x]"));
  options.to_offset = options.from_offset + 2;
  options.columns = true;
  SchemaFindings findings = check_schema(document->root(), options, &memory);
  ASSERT_EQ(findings.warnings.size(), 1u);
  EXPECT_EQ(findings.warnings[0].node.text(), "x");
  EXPECT_TRUE(findings.warnings[0].element);
  Node fields = document->root().first_child();
  Node a_type = fields.first_child().first_child();
  Node b_element = fields.child_at(1).first_child().first_child();
  EXPECT_EQ(findings.column_of(a_type),
            found_bit(FoundKind::integer) | found_bit(FoundKind::number) | found_bit(FoundKind::null));
  EXPECT_EQ(findings.column_of(b_element),
            found_bit(FoundKind::integer) | found_bit(FoundKind::number) | found_bit(FoundKind::string));
}

// A walk for a window passes over the entries around it, starting at the header in effect:
// it must keep exactly what a walk of the whole text keeps in that window.
TEST(SchemaChecks, AWindowKeepsWhatTheWholeWalkFindsThere) {
  testing::Generator random(17);
  for (int round = 0; round < 40; ++round) {
    std::string text;
    for (std::uint32_t part = random.below(20) + 2; part > 0; --part) text += random.document() + "\n";
    std::pmr::monotonic_buffer_resource memory;
    auto document = parse(text, &memory);
    ASSERT_TRUE(document.ok());
    SchemaCheckOptions whole;
    whole.warnings = true;
    whole.whole_names = true;
    SchemaFindings all = check_schema(document->root(), whole, &memory);
    for (int trial = 0; trial < 20; ++trial) {
      SchemaCheckOptions window = whole;
      window.from_offset = random.below(static_cast<std::uint32_t>(text.size()) + 1);
      window.to_offset = window.from_offset + random.below(40);
      auto reaches = [&](Node first, Node last) {
        return first.start_offset() <= window.to_offset &&
               last.start_offset() + last.text().size() >= window.from_offset;
      };
      auto key = [](const SchemaFinding& f) {
        return std::tuple(f.check, f.node.index(), f.field.valid() ? f.field.index() : 0,
                          f.expected.valid() ? f.expected.index() : 0, f.count, f.whole);
      };
      std::vector<decltype(key(all.errors[0]))> expected, got;
      for (const SchemaFinding& f : all.errors) {
        bool of_name = f.check == SchemaCheck::field_name && f.expected.valid();
        if (reaches(f.node, f.node) || (of_name && reaches(f.field, f.expected))) expected.push_back(key(f));
      }
      for (const SchemaFinding& f : all.warnings) {
        if (reaches(f.node, f.node)) expected.push_back(key(f));
      }
      SchemaFindings found = check_schema(document->root(), window, &memory);
      for (const SchemaFinding& f : found.errors) got.push_back(key(f));
      for (const SchemaFinding& f : found.warnings) got.push_back(key(f));
      ASSERT_EQ(got, expected) << "window " << window.from_offset << "+" << window.to_offset - window.from_offset
                               << " of " << text;
    }
  }
}

// The fields of a schema as written, "name@type" (the type node's text, or "-" for none)
// joined by blanks.
std::string written_fields_of(std::string_view text, bool pieces_apart = false) {
  std::pmr::monotonic_buffer_resource memory;
  auto document = parse(text, &memory);
  EXPECT_TRUE(document.ok());
  Node schema = object_schema(document->root().first_child());
  std::string shown;
  std::uint32_t count = 0;
  for (WrittenFields fields(schema, pieces_apart); !fields.empty(); ++count) {
    WrittenField field = fields.next();
    if (!shown.empty()) shown += ' ';
    shown += std::string(field.name) + "@" + (field.type.valid() ? std::string(field.type.text()) : "-");
    if (field.pieces) shown += "*";
  }
  if (!pieces_apart) {
    EXPECT_EQ(written_field_count(schema), count) << text;
  }
  return shown;
}

// A name read in pieces (marked *) is one field, typed as it will be once quoted; stray
// pieces that make no name, and names quoted or plain, stand alone.
TEST(WrittenFields, GatherANameReadInPiecesIntoOneField) {
  struct Case {
    const char* text;
    const char* fields;
  };
  const Case cases[] = {
      {"{a,b@int}", "a@- b@int"},
      {"{e-mail,age}", "e-mail@-* age@-"},
      {"{e-mail@int,x}", "e-mail@int* x@-"},
      {"{\xE5\x90\x8D\xE5\x89\x8D@int,x}", "\xE5\x90\x8D\xE5\x89\x8D@int* x@-"},
      {"{e-mail@{x},y}", "e-mail@{* y@-"},
      {"[{first-name@[str]}]", "first-name@[*"},
      {"{/*c*/e-mail/*d*/}", "e-mail@-*"},
      {"{a,@int}", "a@- @@- int@-"},
      {"{-}", "-@-*"},
      {"{\"x\",y-z}", "\"x\"@- y-z@-*"},
      {"{a-\"b}", "a-@-* \"b}@-"},
      {"{}", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(written_fields_of(c.text), c.fields) << c.text;
  EXPECT_EQ(written_fields_of("{e-mail,age}", true), "e@- -@- mail@- age@-");
}

// Stray pieces that make no name are told apart once per stretch, not once per field of it.
TEST(WrittenFields, TakeLinearTimeOverALongStretchOfStrayPieces) {
  std::string text = "{" + std::string(2'000'000, '@') + "}";
  std::pmr::monotonic_buffer_resource memory;
  auto document = parse(text, &memory);
  ASSERT_TRUE(document.ok());
  EXPECT_EQ(written_field_count(document->root().first_child()), 2'000'000u);
}

}  // namespace
}  // namespace kelv
