// Colouring and relative encoding of semantic tokens, and the request as the server answers it.
#include "lsp/semantic_tokens.h"

#include <gtest/gtest.h>

#include <string>

#include "base/output_buffer.h"
#include "support/handler_request.h"

namespace kelv::lsp {
namespace {

std::string data_of(std::string_view text) {
  OutputBuffer out;
  write_semantic_token_data(text, out);
  return std::string(out.view());
}

struct Case {
  const char* name;
  std::string_view text;
  const char* data;
};

const Case kCases[] = {
    {"field name, at, type, colon, number", "{a@int}:(1)",
     "[0,1,1,2,0,0,1,1,6,0,0,1,3,1,0,0,4,1,6,0,0,2,1,4,0]"},
    {"empty text", "", "[]"},
    {"only braces and unquoted words", "(Alice)\n[x y]", "[]"},
    {"new line takes the absolute column", "{abc,\n b}", "[0,1,3,2,0,0,3,1,6,0,1,1,1,2,0]"},
    {"data values", "(true,false,42,-1.5e3,\"x\",Alice)",
     "[0,1,4,7,0,0,4,1,6,0,0,1,5,7,0,0,5,1,6,0,0,1,2,4,0,0,2,1,6,0,0,1,6,4,0,0,6,1,6,0,0,1,3,3,0,"
     "0,3,1,6,0]"},
    {"invalid byte ends the stream", "{a$b}:(1)", "[0,1,1,2,0]"},
    {"comment over two lines is one token", "{a}/* x\ny */:(1)",
     "[0,1,1,2,0,0,2,9,5,0,1,4,1,6,0,0,2,1,4,0]"},
    {"quoted field name and quoted data", "{a,\"b c\"@int}:(\"b c\")",
     "[0,1,1,2,0,0,1,1,6,0,0,1,5,2,0,0,5,1,6,0,0,1,3,1,0,0,4,1,6,0,0,2,5,3,0]"},
    {"quoted name after a nested schema closes", "{p@{\"x\"},\"q\"}",
     "[0,1,1,2,0,0,1,1,6,0,0,2,3,2,0,0,4,1,6,0,0,1,3,2,0]"},
    {"quoted text after at is a string", "{a@\"x\"}", "[0,1,1,2,0,0,1,1,6,0,0,1,3,3,0]"},
    {"brace closing the outer schema ends field position", "{\"a\"}:(\"b\")",
     "[0,1,3,2,0,0,4,1,6,0,0,2,3,3,0]"},
    {"numbers where a field name may come", "{(1,2)", "[0,2,1,2,0,0,1,1,6,0,0,1,1,2,0]"},
    {"surplus closing braces keep depth at zero", "}}{\"a\"}", "[0,3,3,2,0]"},
    {"string over two lines is one token", "(\"a\nb\",1)", "[0,1,5,3,0,1,2,1,6,0,0,1,1,4,0]"},
    {"unterminated comment is not coloured", "(1)/* x", "[0,1,1,4,0]"},
    {"unterminated string ends the stream", "(\"abc,1", "[]"},
    {"columns and lengths count bytes", "(\"\xc3\xa9\",1)", "[0,1,4,3,0,0,4,1,6,0,0,1,1,4,0]"},
    {"invalid UTF-8 is counted as bytes", "(\"\xff\xfe\",1)\n\xff,true", "[0,1,4,3,0,0,4,1,6,0,0,1,1,4,0,1,1,1,6,0,0,1,4,7,0]"},
    {"carriage returns are blanks", "(1,\r\n2)", "[0,1,1,4,0,0,1,1,6,0,1,0,1,4,0]"},
};

TEST(SemanticTokens, ColoursAndEncodesTokens) {
  for (const Case& c : kCases) EXPECT_EQ(data_of(c.text), c.data) << c.name;
}

TEST(SemanticTokens, DeepNestingIsALoop) {
  constexpr std::size_t kDepth = 1'000'000;
  std::string text(kDepth, '{');
  text += "\"a\"";
  text.append(kDepth, '}');
  EXPECT_EQ(data_of(text), "[0,1000000,3,2,0]");
  std::string data(kDepth, '(');
  data += "1";
  EXPECT_EQ(data_of(data), "[0,1000000,1,4,0]");
}

// The request through the server's reply path, framed as the editor receives it.
using SemanticTokensRequest = testing::HandlerRequest;

TEST_F(SemanticTokensRequest, AnswersWithDataOrNull) {
  server_.documents.store("file:///a.kelv", "{a@int}:(1)");
  server_.documents.store("file:///empty.kelv", "");
  EXPECT_EQ(request(handle_semantic_tokens, "file:///a.kelv"),
            "Content-Length: 94\r\n\r\n"
            "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"data\":[0,1,1,2,0,0,1,1,6,0,0,1,3,1,0,0,4,1,6,0,0,2,1,4,0]}}");
  EXPECT_EQ(request(handle_semantic_tokens, "file:///empty.kelv"), "Content-Length: 45\r\n\r\n{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"data\":[]}}");
  EXPECT_EQ(request(handle_semantic_tokens, "file:///A.kelv"), "Content-Length: 38\r\n\r\n{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":null}");
}

TEST_F(SemanticTokensRequest, RunsOutOfMemoryWithoutWritingHalfAReply) {
  std::string text;
  while (text.size() < 100'000) text += "(true,1),";
  server_.documents.store("file:///big.kelv", text);
  Status status;
  EXPECT_EQ(request(handle_semantic_tokens, "file:///big.kelv", &status), "");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), Error::OutOfMemory);
}

}  // namespace
}  // namespace kelv::lsp
