// Running out of memory in the editor features. Hover, completion, cursor information and navigation
// end with OutOfMemory and write nothing; formatting and the commands turn a failure of the
// notation core into null, and fail only when their reply itself cannot be built.
#include <gtest/gtest.h>

#include <memory_resource>
#include <string>

#include "json/json_reader.h"
#include "lsp/handlers.h"
#include "support/failing_resource.h"

namespace kelv::lsp {
namespace {

// Runs each editor handler once with ordinary memory to get its full reply, then again with a
// failing resource whose budget grows from 0 until that same reply comes back. Every run starts
// from a fresh server, document and arena, so no attempt inherits state from the one before. The
// status and the bytes written are kept side by side because a run is judged on both: a failure
// must leave the bytes empty.
struct Outcome {
  Status status;
  std::string output;
};

Outcome run(Handler handler, std::string_view params_text, std::pmr::memory_resource* upstream) {
  Server server;
  Outcome outcome;
  server.write_bytes = [&outcome](std::string_view bytes) -> Status {
    outcome.output.append(bytes);
    return {};
  };
  server.documents.store("u", "[{name,tags@[str],at@{x,y}}]:\n(Ann,[a,b],(1,2))\n(Bo,[c],(3,4)\n)\n(Cy)");
  // The parameters are parsed from memory of their own, so the budget is spent by the handler's
  // arena and not by the setup.
  std::pmr::monotonic_buffer_resource params_memory;
  auto params = read_json(params_text, &params_memory);
  EXPECT_TRUE(params.ok());
  MessageArena arena(upstream);
  outcome.status = handler(server, JsonValue::integer(1), *params, arena);
  return outcome;
}

TEST(FeaturesOutOfMemory, GiveOutOfMemoryOrNullAndNeverAPartialReply) {
  struct Case {
    Handler handler;
    const char* params;
    bool null_when_the_core_fails;
  };
  const char* at = R"json({"textDocument":{"uri":"u"},"position":{"line":2,"character":5}})json";
  const Case cases[] = {
      {handle_hover, at, false},
      {handle_completion, at, false},
      {handle_cursor_info, at, false},
      {handle_formatting, at, true},
      {handle_execute_command, R"json({"command":"kelv.compress","arguments":["u"]})json", true},
      {handle_execute_command, R"json({"command":"kelv.toJSON","arguments":["u"]})json", true},
      {handle_execute_command, R"json({"command":"kelv.fromJSON","arguments":["[{\"a\":[1,2]}]"]})json", true},
      {handle_definition, at, false},
      {handle_document_highlight, at, false},
      {handle_references, R"json({"textDocument":{"uri":"u"},"position":{"line":0,"character":8},
                                  "context":{"includeDeclaration":true}})json", false},
      {handle_document_symbols, at, false},
      {handle_folding_ranges, at, false},
      {handle_selection_ranges, R"json({"textDocument":{"uri":"u"},"positions":[{"line":2,"character":10}]})json", false},
      {handle_rename, R"json({"textDocument":{"uri":"u"},"position":{"line":0,"character":3},"newName":"n"})json", false},
      {handle_rename, R"json({"textDocument":{"uri":"u"},"position":{"line":0,"character":3},"newName":"a-b"})json",
       false},
      {handle_code_actions, R"json({"textDocument":{"uri":"u"},"range":{"start":{"line":0,"character":0},
                                    "end":{"line":9,"character":0}}})json", false},
  };
  const std::string null_reply = "Content-Length: 38\r\n\r\n{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":null}";
  for (const Case& c : cases) {
    Outcome full = run(c.handler, c.params, std::pmr::new_delete_resource());
    ASSERT_TRUE(full.status.ok()) << c.params;
    // A null reference would equal the null fallback, and the loop below would then stop at the
    // first core failure as if the full reply had come.
    ASSERT_NE(full.output, null_reply) << c.params;
    bool answered = false;
    // The loop ends at the first full reply; a case that has none within budgets 0 to 399 fails at
    // the check after it.
    for (int budget = 0; budget < 400 && !answered; ++budget) {
      testing::FailingResource failing(budget);
      Outcome outcome = run(c.handler, c.params, &failing);
      if (!outcome.status.ok()) {
        EXPECT_EQ(outcome.status.error(), Error::OutOfMemory) << c.params << " " << budget;
        EXPECT_EQ(outcome.output, "") << c.params << " " << budget;
        continue;
      }
      // A run that reports success may give the full reply or, where the case allows it, exactly
      // the null one. A reply cut short matches neither.
      answered = outcome.output == full.output;
      if (!answered) {
        EXPECT_TRUE(c.null_when_the_core_fails) << c.params << " " << budget;
        EXPECT_EQ(outcome.output, null_reply) << c.params << " " << budget;
      }
    }
    EXPECT_TRUE(answered) << c.params;
  }
}

}  // namespace
}  // namespace kelv::lsp
