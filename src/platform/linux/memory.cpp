#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace korvex::platform {

namespace {

// glibc maps a block of this size or more on its own (the most its dynamic mmap threshold can
// reach on 64-bit systems) and unmaps it when freed, so the advice goes with the block. A smaller
// block may be carved from a heap that outlives it, where the advice would stay behind.
constexpr std::size_t kLargeBlockBytes = std::size_t{32} << 20;

}  // namespace

void AdviseLargePages(void* block, std::size_t bytes) {
  if (block == nullptr || bytes < kLargeBlockBytes) return;
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pageSize <= 0) return;
  const auto page = static_cast<std::uintptr_t>(pageSize);
  // madvise takes whole pages: only those that lie inside the block.
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (start + page - 1) / page * page;
  const std::uintptr_t end = (start + bytes) / page * page;
  if (end <= first) return;
  // A kernel without transparent huge pages refuses the advice; nothing else changes then.
  ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

}  // namespace korvex::platform
