// The current logger: the built-in one unless a host installed its own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include <tarnell/logger.h>

namespace korvex {

class LocalLogger;

namespace detail {
extern std::atomic<NativeLogging::ILogger*> g_currentLogger;
// The newest built-in logger; built-in loggers are never deleted.
extern std::atomic<NativeLogging::ILogger*> g_newestBuiltIn;
// Calls in flight into a logger that may be withdrawn (a host's).
extern std::atomic<int32_t> g_hostLoggerUsers;
NativeLogging::ILogger* CreateCurrentLogger();
}  // namespace detail

// The current logger, created at first use. For a host that asks for it; the library's own
// messages go through LoggerUse, which a withdrawal waits for.
inline NativeLogging::ILogger* GetLogger() {
  NativeLogging::ILogger* logger = detail::g_currentLogger.load(std::memory_order_acquire);
  return logger ? logger : detail::CreateCurrentLogger();
}

// One use of the current logger. While a host's logger is current, the use is counted, so that
// withdrawing that logger (before the host destroys it) waits until no call is inside it. The
// built-in logger lives as long as the process and costs no count. Inline: every message takes
// one, and a message at a disabled severity should cost no more than the logger's one call.
class LoggerUse {
 public:
  LoggerUse() : logger_(GetLogger()) {
    if (logger_ == detail::g_newestBuiltIn.load(std::memory_order_acquire)) return;
    // Counted first, then read again: a withdrawal that swapped the logger out in between
    // either sees this count or was seen by the second read.
    detail::g_hostLoggerUsers.fetch_add(1, std::memory_order_seq_cst);
    counted_ = true;
    logger_ = detail::g_currentLogger.load(std::memory_order_seq_cst);
  }
  ~LoggerUse() {
    if (counted_) detail::g_hostLoggerUsers.fetch_sub(1, std::memory_order_release);
  }
  LoggerUse(const LoggerUse&) = delete;
  LoggerUse& operator=(const LoggerUse&) = delete;

  NativeLogging::ILogger* operator->() const { return logger_; }
  NativeLogging::ILogger* get() const { return logger_; }

 private:
  NativeLogging::ILogger* logger_;
  bool counted_ = false;
};

// The built-in logger while it is current, else null.
LocalLogger* GetBuiltInLogger();
// Makes a host's logger current; the built-in logger is retired, kept for a withdrawal.
void InstallLogger(NativeLogging::ILogger* logger);
// Takes a host's logger out of use: the built-in logger as it was becomes current again, and
// calls still inside the host's logger are waited for (at most 2 seconds). False when no host
// logger was current.
bool WithdrawHostLogger();

// The most verbose enabled severity (-5 .. 0), or 1 when none is enabled.
int32_t GetMostVerboseSeverity();

// The built-in logger's file path, cut to the capacity; null when there is no such file.
char16_t* GetDiagnosticLogPath(char16_t* buffer, std::size_t capacity);

}  // namespace korvex
