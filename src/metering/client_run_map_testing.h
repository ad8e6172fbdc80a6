// Test-only hooks of the client-run map. Never exported.
#pragma once

#include <cstddef>

namespace korvex {

struct ClientRunMapTestAccess {
  static void Reset();
  static std::size_t Size();
};

namespace testing {

// Forgets every entry and the last cleanup, as in a new process.
void ResetClientRunMap();
std::size_t ClientRunMapSize();

}  // namespace testing
}  // namespace korvex
