#include "platform/memory.h"

namespace korvex::platform {

// Large pages need SeLockMemoryPrivilege and memory taken from VirtualAlloc with MEM_LARGE_PAGES;
// a block from the C++ allocator keeps its small pages.
void AdviseLargePages(void*, std::size_t) {}

}  // namespace korvex::platform
