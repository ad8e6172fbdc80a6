// The current logger of the process and what other subsystems ask of it.
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "logging/current_logger.h"
#include "logging/line_sequence.h"
#include "logging/local_logger.h"
#include "logging/log.h"
#include "logging/logging_testing.h"
#include "platform/process.h"
#include "util/no_destructor.h"
#include "util/path.h"
#include "util/text.h"

namespace korvex {

namespace {

std::atomic<LocalLogger*> g_builtIn{nullptr};  // the built-in logger while it is current
std::mutex g_creation;
std::atomic<int32_t> g_sequence{0};
std::atomic<bool> g_bannerWritten{false};

// How long a withdrawal waits for calls still inside a host's logger: a call that takes longer is
// stuck, and the host's exit must not hang on it.
constexpr auto kWithdrawalWait = std::chrono::seconds(2);
// Exit handlers registered for host loggers: one per installation of a new logger, bounded so
// that a host that keeps installing loggers cannot grow the process's exit list without end.
constexpr int kMaxExitHandlers = 64;
int g_exitHandlers = 0;                              // under g_creation
NativeLogging::ILogger* g_lastRegistered = nullptr;  // under g_creation

void WithdrawAtExit() {
  WithdrawHostLogger();
}

// Every built-in logger ever made, the current one last. None is ever deleted: a thread may still
// be inside one when a host installs its own logger, or when the process exits. Its file is open
// only while a line is written, so a retired logger holds nothing open.
std::vector<std::unique_ptr<LocalLogger>>& BuiltInLoggers() {
  static NoDestructor<std::vector<std::unique_ptr<LocalLogger>>> loggers;
  return *loggers;
}

// Called with g_creation held.
LocalLogger* CreateBuiltIn() {
  BuiltInLoggers().push_back(std::make_unique<LocalLogger>());
  LocalLogger* builtIn = BuiltInLoggers().back().get();
  detail::g_newestBuiltIn.store(builtIn, std::memory_order_release);
  return builtIn;
}

// Where the process's exit runs handlers before the destructors of objects made earlier (POSIX:
// exit handlers run in reverse order of registration), a handler registered now withdraws the
// host's logger before a static logger the host made before installing it is destroyed, while
// threads of the library may still log. Called with g_creation held.
void WithdrawBeforeTheHostsExit(NativeLogging::ILogger* logger) {
  if (logger == g_lastRegistered || g_exitHandlers >= kMaxExitHandlers) return;
  if (platform::RunAtProcessExit(&WithdrawAtExit)) {
    ++g_exitHandlers;
    g_lastRegistered = logger;
  }
}

}  // namespace

int32_t NextLineSequence() {
  return g_sequence.fetch_add(1, std::memory_order_relaxed) + 1;
}

bool ClaimFirstBanner() {
  return !g_bannerWritten.exchange(true, std::memory_order_relaxed);
}

void MarkBannerWritten() {
  g_bannerWritten.store(true, std::memory_order_relaxed);
}

namespace detail {

std::atomic<NativeLogging::ILogger*> g_currentLogger{nullptr};
std::atomic<NativeLogging::ILogger*> g_newestBuiltIn{nullptr};
std::atomic<int32_t> g_hostLoggerUsers{0};

NativeLogging::ILogger* CreateCurrentLogger() {
  std::lock_guard<std::mutex> guard(g_creation);
  NativeLogging::ILogger* logger = g_currentLogger.load(std::memory_order_acquire);
  if (!logger) {
    LocalLogger* builtIn = CreateBuiltIn();
    g_builtIn.store(builtIn, std::memory_order_release);
    g_currentLogger.store(builtIn, std::memory_order_release);
    logger = builtIn;
  }
  return logger;
}

}  // namespace detail

LocalLogger* GetBuiltInLogger() {
  GetLogger();
  return g_builtIn.load(std::memory_order_acquire);
}

void InstallLogger(NativeLogging::ILogger* logger) {
  std::lock_guard<std::mutex> guard(g_creation);
  // The built-in logger, handed back by a host that got it from LicenseClient_GetLogger, stays.
  if (logger == detail::g_currentLogger.load(std::memory_order_acquire)) return;
  if (!detail::g_currentLogger.load(std::memory_order_acquire)) CreateBuiltIn();
  g_builtIn.store(nullptr, std::memory_order_release);
  detail::g_currentLogger.store(logger, std::memory_order_seq_cst);
  WithdrawBeforeTheHostsExit(logger);
}

bool WithdrawHostLogger() {
  {
    std::lock_guard<std::mutex> guard(g_creation);
    if (g_builtIn.load(std::memory_order_acquire) ||
        !detail::g_currentLogger.load(std::memory_order_acquire)) {
      return false;
    }
    auto* builtIn = static_cast<LocalLogger*>(detail::g_newestBuiltIn.load());
    g_builtIn.store(builtIn, std::memory_order_release);
    detail::g_currentLogger.store(builtIn, std::memory_order_seq_cst);
  }
  // New messages now reach the built-in logger; wait for those still inside the host's.
  const auto deadline = std::chrono::steady_clock::now() + kWithdrawalWait;
  while (detail::g_hostLoggerUsers.load(std::memory_order_seq_cst) != 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      log::Warning(
          u"A call into the host's logger did not return; the logger was withdrawn "
          u"without it");
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void LogFormatList(NativeLogging::ILogger* logger, int32_t severity, const LC_WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  logger->MessageFormatList(severity, format, args);
  va_end(args);
}

int32_t GetMostVerboseSeverity() {
  const LoggerUse logger;
  for (int32_t severity = -5; severity <= 0; ++severity) {
    if (logger->IsSeverityEnabled(severity)) return severity;
  }
  return 1;
}

char16_t* GetDiagnosticLogPath(char16_t* buffer, std::size_t capacity) {
  LocalLogger* builtIn = g_builtIn.load(std::memory_order_acquire);
  if (!builtIn || !buffer || capacity == 0) return nullptr;
  return builtIn->CopyLogFilePath(buffer, capacity) ? buffer : nullptr;
}

namespace testing {

void ResetLogging() {
  {
    std::lock_guard<std::mutex> guard(g_creation);
    LocalLogger* builtIn = CreateBuiltIn();
    g_builtIn.store(builtIn, std::memory_order_release);
    detail::g_currentLogger.store(builtIn, std::memory_order_release);
  }
  g_sequence.store(0, std::memory_order_relaxed);
  g_bannerWritten.store(false, std::memory_order_relaxed);
}

}  // namespace testing
}  // namespace korvex
