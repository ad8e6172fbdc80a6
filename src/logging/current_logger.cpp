// The current logger of the process and what other subsystems ask of it.
#include "logging/current_logger.h"

#include <chrono>
#include <cstdarg>
#include <mutex>
#include <thread>

#include "logging/log.h"
#include "platform/process.h"

namespace korvex {

namespace {

// Stands in until a program sets up the built-in logger: a library layer used on its own (a tool,
// a test of one layer) then runs without a diagnostic log rather than without a logger.
class SilentLogger final : public NativeLogging::ILogger {
 public:
  bool IsSeverityEnabled(int32_t) override { return false; }
  void Message(const void*, int32_t, const LC_WCHAR*) override {}
  void Message(int32_t, const LC_WCHAR*) override {}
  void MessageFormat(const void*, int32_t, const LC_WCHAR*, ...) override {}
  void MessageFormat(int32_t, const LC_WCHAR*, ...) override {}
  void MessageFormatList(const void*, int32_t, const LC_WCHAR*, va_list) override {}
  void MessageFormatList(int32_t, const LC_WCHAR*, va_list) override {}
  void Fatal(const LC_WCHAR*) override {}
  void FatalFormat(const LC_WCHAR*, ...) override {}
  void Error(const LC_WCHAR*) override {}
  void ErrorFormat(const LC_WCHAR*, ...) override {}
  void Warning(const LC_WCHAR*) override {}
  void WarningFormat(const LC_WCHAR*, ...) override {}
  void Info(const LC_WCHAR*) override {}
  void InfoFormat(const LC_WCHAR*, ...) override {}
  void Debug(const LC_WCHAR*) override {}
  void DebugFormat(const LC_WCHAR*, ...) override {}
  void Trace(const LC_WCHAR*) override {}
  void TraceFormat(const LC_WCHAR*, ...) override {}
};

// Constant-initialised, so that it is current before any constructor of the process runs.
constinit SilentLogger g_silent;

std::mutex g_installation;

// How long a withdrawal waits for calls still inside a host's logger: a call that takes longer is
// stuck, and the host's exit must not hang on it.
constexpr auto kWithdrawalWait = std::chrono::seconds(2);
// Exit handlers registered for host loggers: one per installation of a new logger, bounded so
// that a host that keeps installing loggers cannot grow the process's exit list without end.
constexpr int kMaxExitHandlers = 64;
int g_exitHandlers = 0;                              // under g_installation
NativeLogging::ILogger* g_lastRegistered = nullptr;  // under g_installation

void WithdrawAtExit() {
  WithdrawHostLogger();
}

// Where the process's exit runs handlers before the destructors of objects made earlier (POSIX:
// exit handlers run in reverse order of registration), a handler registered now withdraws the
// host's logger before a static logger the host made before installing it is destroyed, while
// threads of the library may still log. Called with g_installation held.
void WithdrawBeforeTheHostsExit(NativeLogging::ILogger* logger) {
  if (logger == g_lastRegistered || g_exitHandlers >= kMaxExitHandlers) return;
  if (platform::RunAtProcessExit(&WithdrawAtExit)) {
    ++g_exitHandlers;
    g_lastRegistered = logger;
  }
}

bool HostLoggerCurrent() {
  return detail::g_currentLogger.load(std::memory_order_acquire) !=
         detail::g_residentLogger.load(std::memory_order_acquire);
}

}  // namespace

namespace detail {

constinit std::atomic<NativeLogging::ILogger*> g_currentLogger{&g_silent};
constinit std::atomic<NativeLogging::ILogger*> g_residentLogger{&g_silent};
constinit std::atomic<int32_t> g_hostLoggerUsers{0};

}  // namespace detail

void SetResidentLogger(NativeLogging::ILogger* logger) {
  std::lock_guard<std::mutex> guard(g_installation);
  const bool hostCurrent = HostLoggerCurrent();
  detail::g_residentLogger.store(logger, std::memory_order_seq_cst);
  if (!hostCurrent) detail::g_currentLogger.store(logger, std::memory_order_seq_cst);
}

void InstallLogger(NativeLogging::ILogger* logger) {
  std::lock_guard<std::mutex> guard(g_installation);
  // The resident logger, handed back by a host that got it from LicenseClient_GetLogger, stays.
  if (logger == detail::g_currentLogger.load(std::memory_order_acquire)) return;
  detail::g_currentLogger.store(logger, std::memory_order_seq_cst);
  WithdrawBeforeTheHostsExit(logger);
}

bool WithdrawHostLogger() {
  {
    std::lock_guard<std::mutex> guard(g_installation);
    if (!HostLoggerCurrent()) return false;
    detail::g_currentLogger.store(detail::g_residentLogger.load(), std::memory_order_seq_cst);
  }
  // New messages now reach the resident logger; wait for those still inside the host's.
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

}  // namespace korvex
