// End-to-end tests of --from-json through the real binary: JSON on standard input; the
// Kelv text, the report and the exit status checked byte for byte.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "support/process.h"

namespace kelv::testing {
namespace {

// The conversion tests and the read-back test share this type. In the first, out holds Kelv text;
// in the second, it holds the JSON that comes back after both conversions.
struct Case {
  // Only labels a failure message; it takes no part in the comparison.
  const char* name;
  // Mostly written as raw strings, so that JSON quotes and backslashes reach the binary as they
  // stand. Text that itself contains a closing parenthesis followed by a quote needs a named
  // delimiter, as in R"j(...)j", or the literal would end early.
  std::string input;
  // Compared whole, so line ends count: a top-level array of objects ends with a line feed, while
  // a single object, a plain array and a bare string do not.
  std::string out;
};

// A case belongs here only if its conversion is silent; one that draws a warning goes in kUnfit.
// Header fields stand in sorted key order and tuples follow the header, so
// {"name":"Alice","age":30} gives {age@int,name@str}:(30,Alice). A null is written as nothing, and
// at the end of an array it takes one more comma: [1,null] becomes [1,,] but [null,1] becomes
// [,1]. In the wide rows the second object lacks k02 and adds x, hence (-1,,-3,...,-18,0), while
// the first lacks x and ends in 18,,.
const Case kConversions[] = {
    {"object", R"({"name":"Alice","age":30})", "{age@int,name@str}:(30,Alice)"},
    {"array of objects", R"([{"name":"Alice","age":30},{"name":"Bob","age":25}])",
     "[{age@int,name@str}]:\n  (30,Alice),\n  (25,Bob)\n"},
    {"plain array", "[1,2,3]", "[1,2,3]"},
    {"null last", "[1,null]", "[1,,]"},
    {"null first", "[null,1]", "[,1]"},
    {"only null", "[null]", "[,]"},
    {"empty array", " [ ] ", "[]"},
    {"empty object", "{}", "{}:()"},
    {"null document", "null", ""},
    {"string document", R"("two words")", "two words"},
    {"number documents", "[-5,-0,0.5,-1.5,true]", "[-5,-0,0.5,-1.5,true]"},
    {"strings that need quotes", R"(["true","false","123","1.2.3"," a","a ","a,b","","x/*y","a*/b","1e5","-1.2.3","..."])",
     R"(["true","false","123","1.2.3"," a","a ","a,b","","x/*y","a*/b","1e5","-1.2.3","..."])"},
    {"strings written bare", R"(["a/b","-","1e","caf\u00e9 ok","x*y","Tr ue"])", "[a/b,-,1e,caf\xC3\xA9 ok,x*y,Tr ue]"},
    {"quoted escapes", R"(["a\tb\nc\r", "q\"b\\", "\u0001\u001f"])", R"(["a\tb\nc\r","q\"b\\","\u0001\u001f"])"},
    {"delimiters force quotes", R"j(["(", ")", ":", "@", "[", "]", "{", "}"])j", R"j(["(",")",":","@","[","]","{","}"])j"},
    {"floats in positional notation", R"({"f":2.0,"g":0.1,"h":1e21,"i":1e-7,"j":-2.5e-3})",
     "{f@float,g@float,h@float,i@float,j@float}:(2,0.1,1000000000000000000000,0.0000001,-0.0025)"},
    {"number string", R"({"big":123456789012345678901234567890,"huge":1e400})",
     "{big@str,huge@str}:(123456789012345678901234567890,1e400)"},
    {"field names", R"({"a b":1,"a_1":2,"q\"b\\":3})", R"({"a b"@int,a_1@int,"q\"b\\"@int}:(1,2,3))"},
    {"control byte in a key is copied", "{\"a\\nb\":1}", "{\"a\nb\"@int}:(1)"},
    {"keys in unsigned byte order", R"({"\u00e9":1,"z":2,"Z":3,"a":4,"ab":5})",
     "{Z@int,a@int,ab@int,z@int,\"\xC3\xA9\"@int}:(3,4,5,2,1)"},
    // A key spelled like a type name is quoted, so the header reads back as a field name.
    {"type names as keys", R"({"int":1,"float":2.5,"str":"x","bool":true,"Int":0})",
     R"({Int@int,"bool"@bool,"float"@float,"int"@int,"str"@str}:(0,true,2.5,1,x))"},
    {"type name key in rows", R"([{"str":"a"}])", "[{\"str\"@str}]:\n  (a)\n"},
    {"null and bool members", R"({"n":null,"t":true})", "{n@str,t@bool}:(,true)"},
    // An empty last value keeps one more comma in every tuple, or it would be read as absent.
    {"null last member", R"({"a":1,"b":null})", "{a@int,b@str}:(1,,)"},
    {"only member null", R"({"n":null})", "{n@str}:(,)"},
    {"null last in a nested tuple", R"({"p":{"x":1,"y":null}})", "{p@{x@int,y@str}}:((1,,))"},
    {"null last in rows and cells", R"([{"a":{"x":null},"b":null}])", "[{a@{x@str},b@str}]:\n  ((,),,)\n"},
    {"missing last key in a member array", R"({"l":[{"a":1,"b":2},{"a":3}]})", "{l@[{a@int,b@int}]}:([(1,2),(3,,)])"},
    {"nested object", R"({"p":{"y":2.5,"x":1}})", "{p@{x@int,y@float}}:((1,2.5))"},
    {"nested empty object", R"({"p":{}})", "{p@{}}:(())"},
    {"member array of objects", R"({"list":[{"k":1},{"k":2}]})", "{list@[{k@int}]}:([(1),(2)])"},
    {"member arrays", R"({"e":[],"s":["a","b"],"b":[true],"f":[1.5],"c":[null,1],"d":[[1]]})",
     "{b@[bool],c@[str],d@[str],e@[str],f@[float],s@[str]}:([true],[,1],[[1]],[],[1.5],[a,b])"},
    // Nested objects in later rows follow the header's keys too, so that no value moves
    // under another field; the header has the keys of every row. (Keys only later rows had
    // were once dropped.)
    {"nested object lacking a key in a later row", R"([{"p":{"x":1,"y":2}},{"p":{"y":3}},{"p":{"z":4,"x":5}}])",
     "[{p@{x@int,y@int,z@int}}]:\n  ((1,2,,)),\n  ((,3,,)),\n  ((5,,4))\n"},
    {"nested object array lacking a key in a later row", R"([{"l":[{"a":1,"b":2}]},{"l":[{"b":3},{"c":4}]}])",
     "[{l@[{a@int,b@int,c@int}]}]:\n  ([(1,2,,)]),\n  ([(,3,,),(,,4)])\n"},
    {"rows with keys in another order", R"([{"a":1,"b":2},{"b":3,"a":4}])", "[{a@int,b@int}]:\n  (1,2),\n  (4,3)\n"},
    {"cells", R"([{"p":{"y":1,"x":2},"l":[{"x":1}],"n":[1,null],"e":[]}])",
     "[{e@[str],l@[{x@int}],n@[int],p@{x@int,y@int}}]:\n  ([],[(1)],[1,,],(2,1))\n"},
    {"wide rows with shuffled keys",
     R"([{"k01":1,"k02":2,"k03":3,"k04":4,"k05":5,"k06":6,"k07":7,"k08":8,"k09":9,"k10":10,"k11":11,"k12":12,"k13":13,"k14":14,"k15":15,"k16":16,"k17":17,"k18":18},)"
     R"({"k18":-18,"k17":-17,"k16":-16,"k15":-15,"k14":-14,"k13":-13,"k12":-12,"k11":-11,"k10":-10,"k09":-9,"k08":-8,"k07":-7,"k06":-6,"k05":-5,"k04":-4,"k03":-3,"k01":-1,"x":0}])",
     "[{k01@int,k02@int,k03@int,k04@int,k05@int,k06@int,k07@int,k08@int,k09@int,k10@int,k11@int,k12@int,k13@int,"
     "k14@int,k15@int,k16@int,k17@int,k18@int,x@int}]:\n"
     "  (1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,,),\n"
     "  (-1,,-3,-4,-5,-6,-7,-8,-9,-10,-11,-12,-13,-14,-15,-16,-17,-18,0)\n"},

    // The header is merged over every element: keys that only later elements have, at any
    // depth, and each field's kind from the first value that shows one.
    {"key only in a later row", R"([{"id":1},{"id":2,"email":"b@x.org"}])",
     "[{email@str,id@int}]:\n  (,1),\n  (\"b@x.org\",2)\n"},
    {"key only in a later element of a member array", R"({"l":[{"a":1},{"a":2,"b":true}]})",
     "{l@[{a@int,b@bool}]}:([(1,,),(2,true)])"},
    {"key only in a later row's array of objects", R"([{"l":[{"a":1}]},{"l":[]},{"l":[{"a":2},{"b":"x"}]}])",
     "[{l@[{a@int,b@str}]}]:\n  ([(1,,)]),\n  ([]),\n  ([(2,,),(,x)])\n"},
    {"keys of objects in arrays of objects in objects",
     R"([{"p":{"l":[{"a":1}]}},{"p":{"l":[{"b":2}],"q":{"z":null}}},{"p":{"q":{"y":0.5}}}])",
     "[{p@{l@[{a@int,b@int}],q@{y@float,z@str}}}]:\n  (([(1,,)],,)),\n  (([(,2)],(,,))),\n  ((,(0.5,,)))\n"},
    {"null first value", R"([{"n":null},{"n":7},{"n":null}])", "[{n@int}]:\n  (,),\n  (7),\n  (,)\n"},
    {"null first value of an object field", R"([{"p":null},{"p":{"x":1}}])", "[{p@{x@int}}]:\n  (,),\n  ((1))\n"},
    {"empty first array of objects", R"([{"l":[]},{"l":[{"k":"v"}]}])", "[{l@[{k@str}]}]:\n  ([]),\n  ([(v)])\n"},
    {"empty first plain array", R"([{"l":[]},{"l":[1.5]},{"l":null}])", "[{l@[float]}]:\n  ([]),\n  ([1.5]),\n  (,)\n"},
    {"only nulls and empty arrays", R"([{"e":null,"n":null},{"e":[],"n":null}])",
     "[{e@[str],n@str}]:\n  (,,),\n  ([],,)\n"},
    {"int then float", R"([{"x":1},{"x":2.5}])", "[{x@float}]:\n  (1),\n  (2.5)\n"},
    {"float then int", R"([{"x":0.5},{"x":2}])", "[{x@float}]:\n  (0.5),\n  (2)\n"},
    {"int then float in plain arrays", R"([{"l":[1]},{"l":[2.5,3]}])", "[{l@[float]}]:\n  ([1]),\n  ([2.5,3])\n"},
    {"first kind shown wins over later ones", R"([{"x":null},{"x":"a"},{"x":3}])", "[{x@str}]:\n  (,),\n  (a),\n  (3)\n"},
    // An object field may hold a scalar in other rows: the scalar reads back as itself.
    {"object then number", R"([{"t":{"a":1}},{"t":5}])", "[{t@{a@int}}]:\n  ((1)),\n  (5)\n"},
};

// Values that no header holds are written as they always were, and one warning says how
// many there are and where the first stands; the conversion succeeds.
struct UnfitCase {
  const char* name;
  std::string input;
  // The text is still written in full, even where a value is lost: the row 7 among objects comes
  // out as ().
  std::string out;
  // The warning without its "warning: " prefix and final line feed, which the test adds. The
  // wording agrees with the count (1 value does, 2 values do). In the path $ is the whole
  // document, indexes start at zero, and a key such as a b is quoted.
  const char* count_and_path;
};

// The order of rows decides whether a value fits. Here 5 comes first and makes t an int, so the
// later {"a":1} is written as ((1)) and counted at $[1].t; the reverse order is in kConversions
// and draws no warning. Only the first misfit is located: in the case of elements in cells, the 5
// at $[0].l[1] and the object at $[1].l[1] make two values, and the path names the 5. A number
// among objects becomes () in a row's cell but stays 2 in the array of a single object.
const UnfitCase kUnfit[] = {
    {"number then object", R"([{"t":5},{"t":{"a":1}}])", "[{t@int}]:\n  (5),\n  ((1))\n", "1 value does not fit the inferred header and will not convert back unchanged (first at $[1].t)"},
    {"non-object row", R"([{"a":1,"b":2},{"b":3},{"c":4,"a":5},7])",
     "[{a@int,b@int,c@int}]:\n  (1,2,,),\n  (,3,,),\n  (5,,4),\n  ()\n", "1 value does not fit the inferred header and will not convert back unchanged (first at $[3])"},
    {"non-object element in a member array", R"({"o":[{"a":1},2,{"a":3,"b":4}]})",
     "{o@[{a@int,b@int}]}:([(1,,),2,(3,4)])", "1 value does not fit the inferred header and will not convert back unchanged (first at $.o[1])"},
    {"non-object elements in cells", R"([{"l":[{"x":1},5]},{"l":[null,{"x":2}]}])",
     "[{l@[{x@int}]}]:\n  ([(1),()]),\n  ([,{x@int}:(2)])\n", "2 values do not fit the inferred header and will not convert back unchanged (first at $[0].l[1])"},
    {"object in a plain array", R"([1,{"a":1}])", "[1,{a@int}:(1)]", "1 value does not fit the inferred header and will not convert back unchanged (first at $[1])"},
    {"array of objects in a plain array", R"([[{"a":1}]])", "[[{a@int}]:\n  (1)\n]", "1 value does not fit the inferred header and will not convert back unchanged (first at $[0][0])"},
    {"object in a plain array field", R"({"s":["x",{"a":1}]})", "{s@[str]}:([x,{a@int}:(1)])", "1 value does not fit the inferred header and will not convert back unchanged (first at $.s[1])"},
    {"array of objects where a plain array was", R"([{"l":[1]},{"l":[{"a":1}]}])",
     "[{l@[int]}]:\n  ([1]),\n  ([(1)])\n", "1 value does not fit the inferred header and will not convert back unchanged (first at $[1].l)"},
    {"object where an array of objects was", R"([{"l":[{"a":1}]},{"l":{"a":2}}])",
     "[{l@[{a@int}]}]:\n  ([(1)]),\n  ((2))\n", "1 value does not fit the inferred header and will not convert back unchanged (first at $[1].l)"},
    {"quoted key in the path", R"([{"a b":[{"c":1}]},{"a b":[{"c":2}],"d":1},{"a b":[{"c":3},[]],"d":{}}])",
     "[{\"a b\"@[{c@int}],d@int}]:\n  ([(1)],,),\n  ([(2)],1),\n  ([(3),()],())\n",
     "2 values do not fit the inferred header and will not convert back unchanged (first at $[2].\"a b\"[1])"},
};

// A misfit is a warning and not a failure, so the whole text is expected on standard output along
// with status 0.
TEST(FromJson, WarnsOfValuesNoHeaderHolds) {
  for (const auto& c : kUnfit) {
    auto result = run_lsp_kelv({"--from-json"}, c.input);
    EXPECT_EQ(result.out, c.out) << c.name;
    // An exact match also proves that several misfits share one line rather than getting a warning
    // each.
    EXPECT_EQ(result.err, std::string("warning: ") + c.count_and_path + "\n") << c.name;
    EXPECT_EQ(result.status, 0) << c.name;
  }
}

TEST(FromJson, ConvertsJsonToKelv) {
  for (const auto& c : kConversions) {
    auto result = run_lsp_kelv({"--from-json"}, c.input);
    EXPECT_EQ(result.out, c.out) << c.name;
    // Empty standard error is what separates these cases from kUnfit: it shows that no value was
    // counted as a misfit.
    EXPECT_EQ(result.err, "") << c.name;
    EXPECT_EQ(result.status, 0) << c.name;
  }
}

// The converted text reads back: converting it to JSON gives the same data, with members
// in sorted order and integral floats as integers. Keys spelled like type names survive.
TEST(FromJson, ReadsBackThroughTheConversionToJson) {
  // Here out is JSON in the layout of --to-json, with a blank after each comma and colon, so it
  // differs from the input even where the data is equal. For example 2.0 is written as 2 under
  // f@float and comes back as 2, while the string "1.5" keeps its quotes in the Kelv text and so
  // comes back as a string.
  const Case cases[] = {
      {"type names as keys", R"({"int":1,"float":2.5,"str":"x","bool":true,"a b":"c d"})",
       R"({"a b": "c d", "bool": true, "float": 2.5, "int": 1, "str": "x"})"},
      {"rows", R"([{"name":"A b","tags":["x","y"],"p":{"q":1}},{"name":"C","tags":[],"p":{"q":2}}])",
       R"([{"name": "A b", "p": {"q": 1}, "tags": ["x", "y"]}, {"name": "C", "p": {"q": 2}, "tags": []}])"},
      {"quoted strings and null", R"({"s":["true","1.5"," pad ","a,b","q\"b\\"],"n":null,"f":2.0})",
       R"({"f": 2, "n": null, "s": ["true", "1.5", " pad ", "a,b", "q\"b\\"]})"},
      {"rows of type-name keys", R"([{"str":"a","int":1},{"str":"b","int":2}])",
       R"([{"int": 1, "str": "a"}, {"int": 2, "str": "b"}])"},
  };
  for (const auto& c : cases) {
    auto kelv = run_lsp_kelv({"--from-json"}, c.input);
    // Stops the whole test at the first failed conversion, since the second run would otherwise be
    // judged on text that was never properly made.
    ASSERT_EQ(kelv.status, 0) << c.name;
    // A separate process that gets nothing but the Kelv text, so types and names have to survive
    // in the header and the quotes alone.
    auto json = run_lsp_kelv({"--to-json"}, kelv.out);
    // The Kelv text in between is printed as well, to show which of the two directions went wrong.
    EXPECT_EQ(json.out, c.out) << c.name << "\n" << kelv.out;
    EXPECT_EQ(json.err, "") << c.name;
    EXPECT_EQ(json.status, 0) << c.name;
  }
}

struct FailureCase {
  const char* name;
  std::string input;
  // The whole of standard error, with its line feed.
  const char* report;
};

// The report depends on how reading stops: text that ends too soon, as in [1,2, gives
// UnexpectedEndOfInput, a byte that cannot stand where it does gives SyntaxError, and a key
// repeated within one object gives DuplicateField. The same key in different rows is no repeat, so
// in [{"a":1},{"a":1,"a":2}] only the second object fails.
const FailureCase kFailures[] = {
    {"not JSON", "x", "error: error.SyntaxError\n"},
    {"empty input", "", "error: error.UnexpectedEndOfInput\n"},
    {"only blanks", " \n", "error: error.UnexpectedEndOfInput\n"},
    {"unclosed array", "[1,2", "error: error.UnexpectedEndOfInput\n"},
    {"unclosed string", R"({"a":"b)", "error: error.UnexpectedEndOfInput\n"},
    {"text after the value", "[1] x", "error: error.SyntaxError\n"},
    {"text after an object", "{} {}", "error: error.SyntaxError\n"},
    {"trailing comma", "[1,]", "error: error.SyntaxError\n"},
    {"repeated key", R"({"a":1,"a":2})", "error: error.DuplicateField\n"},
    {"repeated key in a later row", R"([{"a":1},{"a":1,"a":2}])", "error: error.DuplicateField\n"},
    {"invalid UTF-8", "[\"\xFF\"]", "error: error.SyntaxError\n"},
    {"truncated UTF-8 in a key", "{\"\xC3\":1}", "error: error.SyntaxError\n"},
    {"lone high surrogate", R"(["\ud800"])", "error: error.SyntaxError\n"},
    {"lone low surrogate", R"({"k":"\udc00"})", "error: error.SyntaxError\n"},
    {"bad escape", R"("\x")", "error: error.SyntaxError\n"},
    {"raw control byte in a string", "\"a\x01\"", "error: error.SyntaxError\n"},
    {"leading zero", "[01]", "error: error.SyntaxError\n"},
    {"error after a good row", R"([{"a":1},{"a":tru}])", "error: error.SyntaxError\n"},
};

TEST(FromJson, ReportsReaderErrorsAndWritesNothing) {
  for (const auto& c : kFailures) {
    auto result = run_lsp_kelv({"--from-json"}, c.input);
    // Must hold even when the error comes late: in [{"a":1},{"a":tru}] the first row is good, yet
    // none of it may be written.
    EXPECT_EQ(result.out, "") << c.name;
    EXPECT_EQ(result.err, c.report) << c.name;
    EXPECT_EQ(result.status, 1) << c.name;
  }
}

// Copies the parts into a new string. The views may point at temporaries returned by repeat,
// because those live until the end of the full expression that calls join.
std::string join(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text += part;
  return text;
}

std::string repeat(std::string_view piece, std::size_t count) {
  std::string text;
  // Reserves the final size once, which spares the texts of millions of bytes built below from
  // repeated regrowth. A count of zero gives an empty string.
  text.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) text += piece;
  return text;
}

// A million levels on a 1 MiB stack: the reader and the writers keep their own stacks.
TEST(FromJson, ConvertsAMillionLevelsOfNesting) {
  constexpr std::size_t kDepth = 1000000;
  ProcessOptions small_stack;
  // 1,048,576 bytes for 1,000,000 levels leaves about one byte a level, so code that recursed once
  // per level could not get through.
  small_stack.stack_limit_bytes = 1024 * 1024;

  // Nested plain arrays are written as they are read, so the two million bytes of input are also
  // the expected output.
  std::string arrays = join({repeat("[", kDepth), repeat("]", kDepth)});
  auto result = run_lsp_kelv({"--from-json"}, arrays, small_stack);
  EXPECT_EQ(result.status, 0);
  // Compares with == inside EXPECT_TRUE so that a failure prints a size and not two strings of
  // megabytes.
  EXPECT_TRUE(result.out == arrays) << result.out.size();

  std::string objects = join({repeat(R"({"a":)", kDepth), "1", repeat("}", kDepth)});
  // The outermost level is spelled out and the innermost holds a@int, so the repeated pieces
  // number one less than the depth. At depth 2 the input {"a":{"a":1}} would give
  // {a@{a@int}}:((1)).
  std::string expected = join({"{", repeat("a@{", kDepth - 1), "a@int", repeat("}", kDepth - 1), "}:(",
                               repeat("(", kDepth - 1), "1", repeat(")", kDepth - 1), ")"});
  result = run_lsp_kelv({"--from-json"}, objects, small_stack);
  EXPECT_EQ(result.status, 0);
  // The first 100 bytes, the signal and standard error help to tell a process that died from one
  // that wrote the wrong text.
  EXPECT_TRUE(result.out == expected) << result.out.substr(0, 100) << " signal " << result.signal << " " << result.err;

  // Rows of arrays of objects, nested: {"a":[{"a":[ ... ]}]}.
  constexpr std::size_t kRowDepth = 100000;
  std::string rows = join({"[", repeat(R"({"a":[)", kRowDepth), repeat("]}", kRowDepth), "]"});
  // At depth 2 the input [{"a":[{"a":[]}]}] would give the header [{a@[{a@[str]}]}]: and the row
  // ([([])]). The innermost array is empty and shows no kind, so its type is str.
  expected = join({"[{", repeat("a@[{", kRowDepth - 1), "a@[str]", repeat("}]", kRowDepth - 1), "}]:\n  (",
                   repeat("[(", kRowDepth - 1), "[]", repeat(")]", kRowDepth - 1), ")\n"});
  result = run_lsp_kelv({"--from-json"}, rows, small_stack);
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.out == expected) << result.out.substr(0, 100) << " signal " << result.signal << " " << result.err;

  // The failing path has to cope with the depth too: a million arrays are still open when the
  // input ends.
  result = run_lsp_kelv({"--from-json"}, repeat("[", kDepth), small_stack);
  EXPECT_EQ(result.err, "error: error.UnexpectedEndOfInput\n");
  EXPECT_EQ(result.status, 1);
}

TEST(FromJson, ConvertsHugeStringsAndNumbers) {
  // The final z keeps the string from ending in a blank, which would force quotes; as it stands,
  // all 6,000,001 bytes are expected bare.
  std::string words = join({repeat("ab ", 2000000), "z"});
  auto result = run_lsp_kelv({"--from-json"}, join({"\"", words, "\""}));
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.out == words);

  std::string escaped = repeat("\\n\\u00e9", 1000000);
  result = run_lsp_kelv({"--from-json"}, join({"[\"", escaped, "\"]"}));
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.out == join({"[\"", repeat("\\n\xC3\xA9", 1000000), "\"]"}));

  // Far beyond the range of a double, so the field becomes str and the digits are copied
  // unchanged, without quotes.
  std::string digits = join({"-", repeat("9", 5000)});
  result = run_lsp_kelv({"--from-json"}, join({"{\"n\":", digits, "}"}));
  EXPECT_EQ(result.out, join({"{n@str}:(", digits, ")"}));

  // A long float that is finite comes out with the shortest digits of its double, 1e300.
  std::string long_float = join({"1", repeat("0", 300), ".", repeat("5", 3000)});
  // The fraction is far too small to matter to a double near 1e300, so the 3,000 fives vanish and
  // what remains is a 1 and 300 zeros in positional notation, with no exponent.
  result = run_lsp_kelv({"--from-json"}, join({"[", long_float, "]"}));
  EXPECT_EQ(result.out, join({"[1", repeat("0", 300), "]"}));
}

}  // namespace
}  // namespace kelv::testing
