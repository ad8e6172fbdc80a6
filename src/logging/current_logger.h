// The current logger: the one every message of the library goes to. It is the resident logger (the
// built-in one, once a program has set it up; until then one that writes nothing) unless a host
// installed its own.
#pragma once

#include <atomic>
#include <cstdint>

#include <tarnell/logger.h>

namespace korvex {

namespace detail {
extern std::atomic<NativeLogging::ILogger*> g_currentLogger;
// The resident logger. Resident loggers are never deleted.
extern std::atomic<NativeLogging::ILogger*> g_residentLogger;
// Calls in flight into a logger that may be withdrawn (a host's).
extern std::atomic<int32_t> g_hostLoggerUsers;
}  // namespace detail

// The current logger. For a host that asks for it; the library's own messages go through
// LoggerUse, which a withdrawal waits for.
inline NativeLogging::ILogger* GetLogger() {
  return detail::g_currentLogger.load(std::memory_order_acquire);
}

// One use of the current logger. While a host's logger is current, the use is counted, so that
// withdrawing that logger (before the host destroys it) waits until no call is inside it. The
// resident logger lives as long as the process and costs no count. Inline: every message takes
// one, and a message at a disabled severity should cost no more than the logger's one call.
class LoggerUse {
 public:
  LoggerUse() : logger_(GetLogger()) {
    if (logger_ == detail::g_residentLogger.load(std::memory_order_acquire)) return;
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

// Makes `logger` the resident logger, current unless a host's logger is. It must live as long as
// the process. The layer that owns the built-in logger calls this; the logging interface itself
// knows no logger but its silent one.
void SetResidentLogger(NativeLogging::ILogger* logger);
// Makes a host's logger current; the resident logger is kept for a withdrawal.
void InstallLogger(NativeLogging::ILogger* logger);
// Takes a host's logger out of use: the resident logger becomes current again, and calls still
// inside the host's logger are waited for (at most 2 seconds). False when no host logger was
// current.
bool WithdrawHostLogger();

// The most verbose enabled severity (-5 .. 0), or 1 when none is enabled.
int32_t GetMostVerboseSeverity();

}  // namespace korvex
