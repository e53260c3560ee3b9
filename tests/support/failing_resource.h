// A memory resource that fails every allocation after the first `budget` ones, to show that
// running out of memory anywhere in an operation gives OutOfMemory and nothing worse.
#pragma once

#include <gtest/gtest.h>

#include <memory_resource>
#include <new>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kelv::testing {

class FailingResource : public std::pmr::memory_resource {
 public:
  explicit FailingResource(int budget) : budget_(budget) {}

 private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    if (budget_-- <= 0) throw std::bad_alloc();
    return std::pmr::new_delete_resource()->allocate(bytes, alignment);
  }
  void do_deallocate(void* pointer, std::size_t bytes, std::size_t alignment) override {
    std::pmr::new_delete_resource()->deallocate(pointer, bytes, alignment);
  }
  bool do_is_equal(const memory_resource& other) const noexcept override { return this == &other; }

  int budget_;
};

using Conversion = Result<std::pmr::string> (*)(std::string_view, std::pmr::memory_resource*);

// Runs `conversion` on `text` with ever larger allocation budgets until it succeeds: every
// failure before must be OutOfMemory, and the success must give `expected`.
inline void expect_out_of_memory_until_enough(Conversion conversion, std::string_view text,
                                              std::string_view expected) {
  for (int budget = 0; budget < 1000; ++budget) {
    FailingResource memory(budget);
    auto result = conversion(text, &memory);
    if (result.ok()) {
      EXPECT_EQ(std::string_view(*result), expected);
      return;
    }
    EXPECT_EQ(result.error(), Error::OutOfMemory) << budget;
  }
  ADD_FAILURE() << "no budget was enough";
}

}  // namespace kelv::testing
