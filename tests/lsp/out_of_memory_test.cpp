// Running out of memory inside the server: every failed allocation of a message becomes
// OutOfMemory at the dispatch boundary, the store keeps what it held, and the schema
// checks fall back to their fixed messages when a message text cannot be allocated.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory_resource>
#include <new>
#include <string>

#include "json/json_reader.h"
#include "lsp/dispatch.h"
#include "notation/parser.h"
#include "notation/schema_checks.h"
#include "support/failing_resource.h"

namespace kelv::lsp {
namespace {

// Serves everything but byte-aligned requests, which is what message texts ask for.
class NoTextMemory : public std::pmr::memory_resource {
  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    if (alignment == 1) throw std::bad_alloc();
    return std::pmr::new_delete_resource()->allocate(bytes, alignment);
  }
  void do_deallocate(void* pointer, std::size_t bytes, std::size_t alignment) override {
    std::pmr::new_delete_resource()->deallocate(pointer, bytes, alignment);
  }
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
};

TEST(OutOfMemory, ChecksFallBackToFixedMessages) {
  std::pmr::monotonic_buffer_resource document_memory;
  auto document = parse("{a-b,c}:(1)", &document_memory);
  ASSERT_TRUE(document.ok());
  NoTextMemory memory;
  Diagnostics diagnostics = diagnostics_of(*document, false, &memory);
  ASSERT_EQ(diagnostics.checked.size(), 2u);
  EXPECT_EQ(diagnostics.checked[0].failure.message, "invalid field name char");
  EXPECT_EQ(diagnostics.checked[1].failure.message, "count mismatch");
  // With the warnings, the name read in pieces is one diagnostic, and its rows are not counted.
  Diagnostics whole = diagnostics_of(*document, true, &memory);
  ASSERT_EQ(whole.checked.size(), 1u);
  EXPECT_EQ(whole.checked[0].failure.message, "invalid field name char");
}

TEST(OutOfMemory, BecomesAnErrorNameAtTheDispatchBoundary) {
  struct Case {
    const char* method;
    const char* params;
  };
  const Case cases[] = {
      {"initialize", "{}"},
      {"textDocument/didOpen", R"json({"textDocument":{"uri":"u","text":"{a-b}:(1,2),[(3)],(4"}})json"},
      {"unknown/method", "{}"},
  };
  for (const Case& c : cases) {
    // Every allocation of the message may be the one that fails: each gives OutOfMemory
    // and writes nothing, until the budget suffices for the whole reply.
    bool answered = false;
    for (int budget = 0; budget < 200 && !answered; ++budget) {
      Server server;
      std::string output;
      server.write_bytes = [&output](std::string_view bytes) -> Status {
        output.append(bytes);
        return {};
      };
      std::pmr::monotonic_buffer_resource params_memory;
      auto params = read_json(c.params, &params_memory);
      ASSERT_TRUE(params.ok());
      testing::FailingResource failing(budget);
      MessageArena arena(&failing);
      Status status = dispatch(server, c.method, JsonValue::integer(1), *params, arena);
      answered = status.ok();
      if (answered) {
        EXPECT_TRUE(output.starts_with("Content-Length: ")) << c.method;
      } else {
        EXPECT_EQ(status.error(), Error::OutOfMemory) << c.method << " " << budget;
        EXPECT_EQ(output, "") << c.method << " " << budget;
      }
    }
    EXPECT_TRUE(answered) << c.method;
  }
}

TEST(OutOfMemory, KeepsTheStoredTextWhenDiagnosticsCannotBeBuilt) {
  Server server;
  server.write_bytes = [](std::string_view) -> Status { return {}; };
  std::pmr::monotonic_buffer_resource params_memory;
  auto params = read_json(R"({"textDocument":{"uri":"u","text":"{a}"}})", &params_memory);
  ASSERT_TRUE(params.ok());
  alignas(std::max_align_t) std::byte block[64];
  MessageArena arena(block, sizeof block, std::pmr::null_memory_resource());
  EXPECT_FALSE(dispatch(server, "textDocument/didOpen", JsonValue{}, *params, arena).ok());
  ASSERT_NE(find_document(server.documents, "u"), nullptr);
  EXPECT_EQ(find_document(server.documents, "u")->text, "{a}");
}

}  // namespace
}  // namespace kelv::lsp
