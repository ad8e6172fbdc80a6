/*
 * Provides a logger whose output methods all do nothing and whose DebugFormat only checks the
 * Debug flag. One shared instance is handed out by CheckOnlyLogger as an ILogger reference.
 */
#include "baseline_logger.h"

#include <atomic>
#include <cstdarg>

namespace korvex::bench {

namespace {

class CheckOnly final : public NativeLogging::ILogger {
 public:
  bool IsSeverityEnabled(int32_t severity) override {
    // Accepts severities 0 down to -5 and indexes the flags by their negation, so -3 reads
    // enabled_[3]. Anything outside that range returns false before the array is touched.
    return severity <= 0 && severity >= -5 && enabled_[-severity].load(std::memory_order_relaxed);
  }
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
  // The same early return the built-in logger makes for a disabled severity.
  void DebugFormat(const LC_WCHAR*, ...) override {
    if (!IsSeverityEnabled(NativeLogging::SeverityDebug)) return;
    processed_.fetch_add(1, std::memory_order_relaxed);
  }
  void Trace(const LC_WCHAR*) override {}
  void TraceFormat(const LC_WCHAR*, ...) override {}

 private:
  // Value-initialized to false, so every severity starts disabled.
  std::atomic<bool> enabled_[6] = {};
  std::atomic<unsigned> processed_{0};
};

}  // namespace

NativeLogging::ILogger& CheckOnlyLogger() {
  // Built on the first call, with the language's thread-safe static initialization, and shared by
  // every later caller.
  static CheckOnly logger;
  return logger;
}

}  // namespace korvex::bench
