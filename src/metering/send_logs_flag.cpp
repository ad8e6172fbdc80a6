/*
 * Keeps one process-wide flag in a relaxed atomic, so any thread can set or read it.
 */
#include "metering/send_logs_flag.h"

#include <atomic>

namespace korvex {

namespace {
std::atomic<bool> g_sendLogs{false};
}

bool SendLogsRequested() {
  return g_sendLogs.load(std::memory_order_relaxed);
}

void SetSendLogsRequested(bool requested) {
  g_sendLogs.store(requested, std::memory_order_relaxed);
}

}  // namespace korvex
