#include "diagnostics/built_in_logger.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "base/no_destructor.h"
#include "diagnostics/line_sequence.h"
#include "diagnostics/local_logger.h"
#include "diagnostics/logging_testing.h"
#include "logging/current_logger.h"

namespace korvex {

namespace {

std::mutex g_creation;
std::atomic<LocalLogger*> g_newest{nullptr};
std::atomic<int32_t> g_sequence{0};
std::atomic<bool> g_bannerWritten{false};

// Every built-in logger ever made, the newest last. None is ever deleted: a thread may still be
// inside one when a test makes a fresh one, or when the process exits. Its file is open only while
// a line is written, so a retired logger holds nothing open.
std::vector<std::unique_ptr<LocalLogger>>& BuiltInLoggers() {
  static NoDestructor<std::vector<std::unique_ptr<LocalLogger>>> loggers;
  return *loggers;
}

// Called with g_creation held.
void MakeResident() {
  BuiltInLoggers().push_back(std::make_unique<LocalLogger>());
  LocalLogger* logger = BuiltInLoggers().back().get();
  // Resident first: whoever sees it as the newest then also finds it current.
  SetResidentLogger(logger);
  g_newest.store(logger, std::memory_order_release);
}

}  // namespace

void SetUpBuiltInLogger() {
  if (g_newest.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> guard(g_creation);
  if (!g_newest.load(std::memory_order_acquire)) MakeResident();
}

LocalLogger* GetBuiltInLogger() {
  SetUpBuiltInLogger();
  LocalLogger* builtIn = g_newest.load(std::memory_order_acquire);
  return GetLogger() == builtIn ? builtIn : nullptr;
}

char16_t* GetDiagnosticLogPath(char16_t* buffer, std::size_t capacity) {
  LocalLogger* builtIn = g_newest.load(std::memory_order_acquire);
  if (!builtIn || GetLogger() != builtIn || !buffer || capacity == 0) return nullptr;
  return builtIn->CopyLogFilePath(buffer, capacity) ? buffer : nullptr;
}

int32_t NextLineSequence() {
  return g_sequence.fetch_add(1, std::memory_order_relaxed) + 1;
}

bool ClaimFirstBanner() {
  return !g_bannerWritten.exchange(true, std::memory_order_relaxed);
}

void MarkBannerWritten() {
  g_bannerWritten.store(true, std::memory_order_relaxed);
}

namespace testing {

void ResetLogging() {
  WithdrawHostLogger();
  {
    std::lock_guard<std::mutex> guard(g_creation);
    MakeResident();
  }
  g_sequence.store(0, std::memory_order_relaxed);
  g_bannerWritten.store(false, std::memory_order_relaxed);
}

}  // namespace testing
}  // namespace korvex
