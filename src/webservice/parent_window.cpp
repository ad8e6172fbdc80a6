/*
 * Keeps the host's window in one process-wide atomic pointer, set and read with relaxed ordering
 * from any thread.
 */
#include "webservice/parent_window.h"

#include <atomic>

namespace korvex {
namespace {

std::atomic<void*> g_parentWindow{nullptr};

}  // namespace

void* ParentWindow() {
  return g_parentWindow.load(std::memory_order_relaxed);
}

void SetParentWindow(void* window) {
  g_parentWindow.store(window, std::memory_order_relaxed);
}

}  // namespace korvex
