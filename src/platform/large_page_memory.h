// A memory resource that asks the system for large pages under every big block it hands
// out. The conversions' output buffers and parse trees run to tens of MiB, written once:
// on ordinary pages each 4 KiB of them costs a page fault at its first touch.
#pragma once

#include <cstddef>
#include <memory_resource>

namespace kelv::platform {

class LargePageMemory final : public std::pmr::memory_resource {
 public:
  explicit LargePageMemory(std::pmr::memory_resource* upstream) : upstream_(upstream) {}

 private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override;
  void do_deallocate(void* block, std::size_t bytes, std::size_t alignment) override {
    upstream_->deallocate(block, bytes, alignment);
  }
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

  std::pmr::memory_resource* upstream_;
};

}  // namespace kelv::platform
