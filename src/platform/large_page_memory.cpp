// Large pages for big blocks only: a large page is 2 MiB on common systems, and a block
// must span a whole aligned one for the hint to do anything.
#include "platform/large_page_memory.h"

#include "platform/platform.h"

namespace kelv::platform {

void* LargePageMemory::do_allocate(std::size_t bytes, std::size_t alignment) {
  constexpr std::size_t kLargeBlock = std::size_t{4} << 20;
  void* block = upstream_->allocate(bytes, alignment);
  if (bytes >= kLargeBlock) prefer_large_pages(block, bytes);
  return block;
}

}  // namespace kelv::platform
