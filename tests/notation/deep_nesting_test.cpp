// Deep nesting on a small stack: the lexer, the parser and the writers run on a thread with
// a 1 MiB stack (what Windows gives a main thread) over a million open brackets.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <memory_resource>
#include <string>
#include <vector>

#include "notation/conversions.h"
#include "notation/lexer.h"
#include "notation/parser.h"
#include "notation/schema_checks.h"

namespace kelv {
namespace {

// Runs `work` to its end on a fresh thread whose stack is 1 MiB.
void run_on_small_stack(std::function<void()> work) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 1024 * 1024), 0);
  pthread_t thread;
  auto start = [](void* argument) -> void* {
    (*static_cast<std::function<void()>*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, start, &work), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

// The one table of deep cases for the notation: a million open brackets of each kind and
// mixed. The lexer, the parser (whose deepest path and failures are counted) and the
// compressor, which closes every bracket, all keep their own stacks. A run of "{" nests
// nothing (a "{" in a schema is no field name) but must be read all the same.
TEST(DeepNesting, NeedsNoDeepStack) {
  struct Case {
    std::string unit;
    std::size_t depth;  // of the last, deepest path
    std::size_t failures;
  };
  const Case cases[] = {
      {"(", 1000000, 1000000},
      {"[", 1000000, 1000000},
      {"([", 1000000, 1000000},
      // Each unit is a schema and a field; the last "@" meets the end: a type failure.
      {"{a@", 333334 * 2 + 1, 333334 + 1},
      {"{a@[", 250000 * 3 + 1, 250000 * 2 + 1},
      {"{", 2, 999999 + 1},
  };
  for (const auto& c : cases) {
    std::string text;
    while (text.size() < 1000000) text += c.unit;
    std::size_t tokens = 0, depth = 0, failures = 0, compact = 0;
    run_on_small_stack([&] {
      auto list = tokenize(text, std::pmr::get_default_resource());
      if (list.ok()) tokens = list->size();
      auto document = parse(text, std::pmr::get_default_resource());
      if (!document.ok()) return;
      failures = document->failures().size();
      for (Node node = document->root(); node.has_children(); ++depth) node = node.last_child();
      document->release();
      auto output = compress(text, std::pmr::get_default_resource());
      if (output.ok()) compact = output->size();
    });
    EXPECT_EQ(tokens, text.size() + 1) << c.unit;  // every byte is a token, then eof
    EXPECT_EQ(depth, c.depth) << c.unit;
    EXPECT_EQ(failures, c.failures) << c.unit;
    EXPECT_GT(compact, text.size()) << c.unit;  // every bracket is closed
  }
}

// The pretty writer and the conversion to JSON walk the tree with their own stacks. Nested
// array types add no indentation, so the layout of a million of them is small and exact.
TEST(DeepNesting, FormatAndToJsonNeedNoDeepStack) {
  const std::size_t depth = 1000000;
  std::string type = std::string(depth, '[') + "int" + std::string(depth, ']');
  std::string arrays = std::string(depth, '[') + std::string(depth, ']');
  std::string pretty, json;
  run_on_small_stack([&] {
    auto formatted = format("{a@" + type + "}", std::pmr::get_default_resource());
    if (formatted.ok()) pretty = *formatted;
    auto converted = to_json(arrays, std::pmr::get_default_resource());
    if (converted.ok()) json = *converted;
  });
  EXPECT_TRUE(pretty == "{\n    a@" + type + "\n}:\n");
  EXPECT_TRUE(json == arrays);
}

// The schema checks hold data against types as deep as both go, with their own stack.
TEST(DeepNesting, SchemaChecksNeedNoDeepStack) {
  const std::size_t depth = 300000;
  struct Case {
    std::string text;
    std::string message;
  };
  std::string schemas, closers;
  for (std::size_t i = 0; i < depth; ++i) schemas += "{a@";
  const Case cases[] = {
      {"{a@" + std::string(depth, '[') + "int" + std::string(depth, ']') + "}:(" + std::string(depth, '[') + "x" +
           std::string(depth, ']') + ")",
       "element of 'a' expects int, found 'x'"},
      {schemas + "int" + std::string(depth, '}') + ":" + std::string(depth, '(') + "x" + std::string(depth, ')'),
       "field 'a' expects int, found 'x'"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> messages;
    run_on_small_stack([&] {
      std::pmr::monotonic_buffer_resource memory;
      auto document = parse(c.text, &memory);
      if (!document.ok()) return;
      Diagnostics diagnostics = diagnostics_of(*document, true, &memory);
      for (const ListedDiagnostic& each : diagnostics.checked) messages.emplace_back(each.failure.message);
    });
    EXPECT_EQ(messages, std::vector<std::string>{c.message});
  }
}

}  // namespace
}  // namespace kelv
