// Deep nesting on a small stack: the lexer, the parser and the compressor run on a thread
// with a 1 MiB stack (what Windows gives a main thread) over a million open brackets.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>

#include "notation/conversions.h"
#include "notation/lexer.h"
#include "notation/parser.h"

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

TEST(DeepNesting, NeedsNoDeepStack) {
  for (std::string unit : {"(", "[", "{", "([", "{a@", "{a@["}) {
    std::string text;
    while (text.size() < 1000000) text += unit;
    std::size_t tokens = 0, failures = 0, compact = 0;
    run_on_small_stack([&] {
      auto list = tokenize(text, std::pmr::get_default_resource());
      if (list.ok()) tokens = list->size();
      auto document = parse(text, std::pmr::get_default_resource());
      if (document.ok()) failures = document->failures().size();
      auto output = compress(text, std::pmr::get_default_resource());
      if (output.ok()) compact = output->size();
    });
    EXPECT_EQ(tokens, text.size() + 1) << unit;  // every byte is a token, then eof
    EXPECT_GT(failures, 0u) << unit;
    EXPECT_GT(compact, text.size()) << unit;  // every bracket is closed
  }
}

}  // namespace
}  // namespace kelv
