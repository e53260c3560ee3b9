// End-to-end tests of the published diagnostics: a document is opened in the real binary
// and the notification it writes must be exactly the expected bytes.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/lsp_messages.h"
#include "support/process.h"

namespace kelv::testing {
namespace {

constexpr std::string_view kUri = "file:///tmp/a.kelv";

std::string diagnostics_frame(std::string_view diagnostics) { return frame(diagnostics_body(kUri, diagnostics)); }

std::string tuple_count(unsigned line, unsigned column, unsigned values, unsigned fields) {
  return diagnostic(line, column, line, column + 1,
                    std::string("tuple has ") + std::to_string(values) + " values but schema has " + std::to_string(fields) +
                        " fields");
}

struct DiagnosticsCase {
  const char* text;
  std::string diagnostics;  // the JSON array
};

TEST(ServerDiagnostics, PublishesTheFailuresOfEachOpenedText) {
  const std::string inline_object = "inline object data is not supported; use tuple data '(...)' matching the schema order";
  const DiagnosticsCase cases[] = {
      {"{name,age@int}:(Alice,30)", "[]"},
      {"[{name,age@int}]:(Alice,30),(Bob,25)", "[]"},
      {"", "[]"},
      {"/* only a comment */\n", "[]"},
      {"{a,b}:(1,2),(3)", json_array({tuple_count(0, 12, 1, 2)})},
      {"{a,b}\n(1,2)\n(3)", json_array({tuple_count(2, 0, 1, 2)})},
      // An omitted value counts; a trailing comma adds none.
      {"{a,b}:(,1)", "[]"},
      {"{a,b}:(1,)", json_array({tuple_count(0, 6, 1, 2)})},
      {"{a,b}:(,,)", "[]"},
      {"{a}:()", json_array({tuple_count(0, 4, 0, 1)})},
      {"[{a,b}]:(1,2,3)", json_array({tuple_count(0, 8, 3, 2)})},
      // Tuples before any schema entry are never counted; an inline object starts counting.
      {"(1),(1,2,3)", "[]"},
      {"(1),{a,b},(1)", json_array({diagnostic(0, 4, 0, 5, inline_object), tuple_count(0, 10, 1, 2)})},
      // Only top-level tuples are counted.
      {"{a,b}:[(1),(1,2,3)],((1))", json_array({tuple_count(0, 20, 1, 2)})},
      // A hyphen is reported by the parser and by the check; the schema then has three fields.
      {"{a-b}:(1,2,3)",
       json_array({diagnostic(0, 2, 0, 3, "expected field name"),
                   diagnostic(0, 2, 0, 3, "invalid character '-' in field name '-'")})},
      {"{\"my field!\",\"x-y\"}:(1,2)", "[]"},
      {"{a@[{x-y}]}:(1)",
       json_array({diagnostic(0, 6, 0, 7, "expected field name"),
                   diagnostic(0, 6, 0, 7, "invalid character '-' in field name '-'")})},
      {"{a@{b@{c-d}}}:(1)",
       json_array({diagnostic(0, 8, 0, 9, "expected field name"),
                   diagnostic(0, 8, 0, 9, "invalid character '-' in field name '-'")})},
      // A schema inside an array of arrays is not examined.
      {"{a@[[{x-y}]]}:(1)", json_array({diagnostic(0, 7, 0, 8, "expected field name")})},
      {"{a,b}:(1", json_array({diagnostic(0, 8, 0, 8, "expected rparen"), tuple_count(0, 6, 1, 2)})},
      // Columns count bytes: "é" takes two.
      {"{a,b}:(é,1),(1)", json_array({tuple_count(0, 13, 1, 2)})},
      // A client that declares nothing is not told of values that break their types.
      {"{age@int,o@{x},t@[int],a,a}:(thirty,(1,2),[x],1,2)", "[]"},
  };
  for (const auto& c : cases) {
    auto result = run_lsp_kelv({}, did_open(kUri, c.text));
    EXPECT_EQ(result.out, diagnostics_frame(c.diagnostics)) << c.text;
    EXPECT_EQ(result.err, "") << c.text;
    EXPECT_EQ(result.status, 0) << c.text;
  }
}

// A diagnostic of the schema checks as a client that declares publishDiagnostics gets it.
std::string checked(unsigned line, unsigned column, unsigned end_column, int severity, std::string_view code,
                    std::string_view message) {
  return concat({R"({"range":{"start":{"line":)", std::to_string(line), R"(,"character":)", std::to_string(column),
                 R"(},"end":{"line":)", std::to_string(line), R"(,"character":)", std::to_string(end_column),
                 R"(}},"severity":)", std::to_string(severity), R"(,"code":)", json_quote(code), R"(,"message":)",
                 json_quote(message), R"(,"source":"lsp-kelv"})"});
}

std::string declaring_session(std::string_view capabilities, std::string_view text) {
  return concat({request("1", "initialize", concat({R"({"capabilities":)", capabilities, "}"})), did_open(kUri, text)});
}

// The notification that follows the initialize result.
std::string published(const std::string& output) {
  std::vector<std::string> bodies;
  std::string problem;
  if (!split_frames(output, &bodies, &problem) || bodies.size() != 2) return "unframed: " + problem;
  return bodies[1];
}

TEST(ServerDiagnostics, ADeclaringClientGetsTheWarningsAfterTheErrors) {
  const DiagnosticsCase cases[] = {
      {"{age@int}:(thirty)", json_array({checked(0, 11, 17, 2, "value-type", "field 'age' expects int, found 'thirty'")})},
      {"{zip@str}:(8001 )",
       json_array({checked(0, 11, 15, 2, "value-type", "field 'zip' expects str, found '8001', which converts to a number")})},
      // Errors first, each with the code of its check; parser failures have none.
      {"{b@{x}}:((2,3)),(,2",
       json_array({diagnostic(0, 19, 0, 19, "expected rparen"),
                   checked(0, 16, 17, 1, "tuple-count", "tuple has 2 values but schema has 1 fields"),
                   checked(0, 9, 10, 2, "nested-count", "tuple for 'b' has 2 values but its schema has 1 field")})},
      {"{a,a}", json_array({checked(0, 3, 4, 2, "repeated-field",
                                    "field 'a' is repeated in this schema; the JSON keys would collide")})},
      {"{t@[int]}:((1))", json_array({checked(0, 11, 12, 2, "value-shape", "field 't' expects an array, found a tuple")})},
      // Columns count bytes unless the client counts UTF-16 units.
      {"{s,n@int}:(é,x)", json_array({checked(0, 14, 15, 2, "value-type", "field 'n' expects int, found 'x'")})},
  };
  for (const auto& c : cases) {
    auto result = run_lsp_kelv({}, declaring_session(R"({"textDocument":{"publishDiagnostics":{}}})", c.text));
    EXPECT_EQ(published(result.out), diagnostics_body(kUri, c.diagnostics)) << c.text;
    EXPECT_EQ(result.status, 0) << c.text;
  }
  auto utf16 = run_lsp_kelv({}, declaring_session(R"({"general":{"positionEncodings":["utf-16"]},)"
                                                  R"("textDocument":{"publishDiagnostics":{}}})",
                                                  "{s,n@int}:(é,x)"));
  EXPECT_EQ(published(utf16.out),
            diagnostics_body(kUri, json_array({checked(0, 13, 14, 2, "value-type", "field 'n' expects int, found 'x'")})));
}

// A text where every row breaks its type: a thousand warnings, then one note of the rest.
TEST(ServerDiagnostics, AFloodOfWarningsEndsInOneNote) {
  std::string text = "{a@int}:";
  for (int i = 0; i < 1200; ++i) text += "(x)\n";
  auto result = run_lsp_kelv({}, declaring_session(R"({"textDocument":{"publishDiagnostics":{}}})", text));
  std::string warnings;
  for (unsigned line = 0; line < 1000; ++line) {
    if (line > 0) warnings += ",";
    warnings += checked(line, line == 0 ? 9 : 1, line == 0 ? 10 : 2, 2, "value-type", "field 'a' expects int, found 'x'");
  }
  warnings += ',';
  warnings += checked(999, 1, 2, 3, "more-warnings", "200 more warnings are not listed");
  EXPECT_EQ(published(result.out), diagnostics_body(kUri, concat({"[", warnings, "]"})));
}

// The diagnostics the server publishes for `text` after an initialize with `capabilities`.
std::string published_after_initialize(std::string_view capabilities, std::string_view text) {
  return published(run_lsp_kelv({}, declaring_session(capabilities, text)).out);
}

std::string bad_name(unsigned line, unsigned column, unsigned end_column, std::string_view name, std::string_view quoted) {
  return checked(line, column, end_column, 1, "field-name",
                 "field name '" + std::string(name) + "' may hold only letters, digits and _; quote it as " +
                     std::string(quoted));
}

// A top-level count error with its code, as a declaring client gets it.
std::string coded_count(unsigned line, unsigned column, unsigned values, unsigned fields) {
  return checked(line, column, column + 1, 1, "tuple-count",
                 "tuple has " + std::to_string(values) + " values but schema has " + std::to_string(fields) + " fields");
}

// A client that declares its diagnostics gets one for a field name read in pieces, naming
// all of it; its header's rows are not counted against the pieces. Stray pieces that make
// no name are reported as before.
TEST(ServerDiagnostics, NamesAFieldNameReadInPiecesOnceForAClientThatDeclaresDiagnostics) {
  const std::string declared = R"({"textDocument":{"publishDiagnostics":{"relatedInformation":true}}})";
  struct NameCase {
    std::string text;
    std::string diagnostics;
  };
  const std::string name = "\xE5\x90\x8D\xE5\x89\x8D";
  const NameCase name_cases[] = {
      {"{" + name + ",age}:(Bob,3)", json_array({bad_name(0, 1, 7, name, "\"" + name + "\"")})},
      {"[{e-mail}]:(x)", json_array({bad_name(0, 2, 8, "e-mail", "\"e-mail\"")})},
      {"{e-mail@int,x}:(1,2,3)", json_array({bad_name(0, 1, 7, "e-mail", "\"e-mail\"")})},
      // Nor are their values held against the types of the pieces' positions.
      {"{e-mail@int,x@bool}:(y,2)", json_array({bad_name(0, 1, 7, "e-mail", "\"e-mail\"")})},
      {"{" + name + "@int}:(1)", json_array({bad_name(0, 1, 7, name, "\"" + name + "\"")})},
      {"{a,\n  first-name}:(1)", json_array({bad_name(1, 2, 12, "first-name", "\"first-name\"")})},
      // A nested schema holding such a name is not held against its tuples.
      {"{a@{b@{c-d}}}:(((1)))", json_array({bad_name(0, 7, 10, "c-d", "\"c-d\"")})},
      {"{/*c*/e-mail/*d*/}:(1)", json_array({bad_name(0, 6, 12, "e-mail", "\"e-mail\"")})},
      {"{a\\b}", json_array({bad_name(0, 1, 4, "a\\b", "\"a\\\\b\"")})},
      {"{a\x01" "b}", json_array({bad_name(0, 1, 4, "a\x01" "b", "\"a\\u0001b\"")})},
      // At the end of the text, after the parser's own failure for the unclosed schema.
      {"{x,e-mail", json_array({diagnostic(0, 9, 0, 9, "expected rbrace"), bad_name(0, 3, 9, "e-mail", "\"e-mail\"")})},
      // Rows are counted again under a later header without such a name.
      {"{a-b}:(1),{c}:(1,2)",
       json_array({diagnostic(0, 10, 0, 11, "inline object data is not supported; use tuple data '(...)' matching the schema order"),
                   bad_name(0, 1, 4, "a-b", "\"a-b\""), coded_count(0, 14, 2, 1)})},
      {"{a,b}:(1,2),(3)", json_array({coded_count(0, 12, 1, 2)})},
      {"{a,@int}:(1,2)",
       json_array({diagnostic(0, 3, 0, 4, "expected field name"), diagnostic(0, 4, 0, 7, "expected field name"),
                   checked(0, 3, 4, 1, "field-name", "invalid character '@' in field name '@'"), coded_count(0, 9, 2, 3)})},
      {"{\"x\"}:(1)", "[]"},
  };
  for (const auto& c : name_cases) {
    EXPECT_EQ(published_after_initialize(declared, c.text), diagnostics_body(kUri, c.diagnostics)) << c.text;
  }
  // A client that declares nothing keeps a failure per piece.
  EXPECT_EQ(published_after_initialize("{}", "{a-b}:(1,2,3)"),
            diagnostics_body(kUri, json_array({diagnostic(0, 2, 0, 3, "expected field name"),
                                               diagnostic(0, 2, 0, 3, "invalid character '-' in field name '-'")})));
}

TEST(ServerDiagnostics, FollowsOpenChangeAndClose) {
  const std::string error = json_array({tuple_count(0, 4, 2, 1)});
  std::string input = did_open(kUri, "{a}:(1,2)") + did_change(kUri, "{a}:(1)") + did_change(kUri, "{a}:(1,2)") +
                      did_close(kUri) + did_close(kUri) + did_change(kUri, "{a}:(1)") +
                      notification("textDocument/didOpen", R"({"textDocument":{"uri":"file:///tmp/a.kelv"}})");
  auto result = run_lsp_kelv({}, input);
  EXPECT_EQ(result.out, diagnostics_frame(error) + diagnostics_frame("[]") + diagnostics_frame(error) +
                            diagnostics_frame("[]") + diagnostics_frame("[]"));
  EXPECT_EQ(result.status, 0);
}

// A client that declared diagnostics hears that a closed document has none; a close of a
// document that is not open, and every close for any other client, sends nothing.
TEST(ServerDiagnostics, ClearsAClosedDocumentForAClientThatDeclaredDiagnostics) {
  const std::string error = json_array({tuple_count(0, 4, 2, 1)});
  const std::string session = did_open(kUri, "{a}:(1,2)") + did_close(kUri) + did_close(kUri) +
                              did_close("file:///tmp/never-opened.kelv") + did_open(kUri, "{a}:(1)") + did_close(kUri);
  struct Client {
    const char* capabilities;
    std::vector<std::string> published;
  };
  const Client clients[] = {
      // A declaring client also gets the check's code.
      {R"({"textDocument":{"publishDiagnostics":{"relatedInformation":true}}})",
       {diagnostics_body(kUri, json_array({checked(0, 4, 5, 1, "tuple-count", "tuple has 2 values but schema has 1 fields")})),
        diagnostics_body(kUri, "[]"), diagnostics_body(kUri, "[]"), diagnostics_body(kUri, "[]")}},
      {R"({})", {diagnostics_body(kUri, error), diagnostics_body(kUri, "[]")}},
      {R"({"textDocument":{"publishDiagnostics":true}})", {diagnostics_body(kUri, error), diagnostics_body(kUri, "[]")}},
      {R"({"textDocument":{"synchronization":{}}})", {diagnostics_body(kUri, error), diagnostics_body(kUri, "[]")}},
  };
  for (const Client& client : clients) {
    std::string initialize = request("1", "initialize", std::string(R"({"capabilities":)") + client.capabilities + "}");
    auto result = run_lsp_kelv({}, initialize + session);
    std::vector<std::string> bodies;
    std::string problem;
    ASSERT_TRUE(split_frames(result.out, &bodies, &problem)) << problem;
    ASSERT_FALSE(bodies.empty()) << client.capabilities;
    bodies.erase(bodies.begin());  // the initialize result
    EXPECT_EQ(bodies, client.published) << client.capabilities;
    EXPECT_EQ(result.status, 0);
  }
}

TEST(ServerDiagnostics, EchoesTheUriAsReceived) {
  for (std::string_view uri : {"file:///C%3A/x.kelv", "untitled:Untitled-1", "", "file:///ü/\"q\".kelv"}) {
    auto result = run_lsp_kelv({}, did_open(uri, "{a}"));
    EXPECT_EQ(result.out, frame(diagnostics_body(uri, "[]"))) << uri;
  }
}

}  // namespace
}  // namespace kelv::testing
