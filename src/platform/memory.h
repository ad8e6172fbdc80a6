// Hints about memory the library has allocated.
#pragma once

#include <cstddef>

namespace korvex::platform {

// Asks the system to back a large block, not yet filled, with large pages (Linux: transparent
// huge pages of 2 MiB instead of 4 KiB pages), so that filling it takes a page fault per large
// page rather than per small one. Only a hint: the block, its contents and its release stay as
// they are. Blocks below 32 MiB are left alone, and so is every block on Windows, where large
// pages need a privilege that a host seldom holds.
void AdviseLargePages(void* block, std::size_t bytes);

}  // namespace korvex::platform
