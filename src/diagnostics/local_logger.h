// The built-in logger: severities switched one by one, numbered lines to standard output or to
// "licmsg.log", all output ordered by one lock.
#pragma once

#include <atomic>
#include <cstdarg>
#include <mutex>

#include <tarnell/logger.h>

#include "diagnostics/local_log_file.h"

namespace korvex {

class LocalLogger final : public NativeLogging::ILogger {
 public:
  LocalLogger();
  ~LocalLogger();

  bool IsSeverityEnabled(int32_t severity) override;
  void Message(const void* category, int32_t severity, const LC_WCHAR* text) override;
  void Message(int32_t severity, const LC_WCHAR* text) override;
  void MessageFormat(const void* category, int32_t severity, const LC_WCHAR* format, ...) override;
  void MessageFormat(int32_t severity, const LC_WCHAR* format, ...) override;
  void MessageFormatList(const void* category, int32_t severity, const LC_WCHAR* format,
                         va_list args) override;
  void MessageFormatList(int32_t severity, const LC_WCHAR* format, va_list args) override;
  void Fatal(const LC_WCHAR* text) override;
  void FatalFormat(const LC_WCHAR* format, ...) override;
  void Error(const LC_WCHAR* text) override;
  void ErrorFormat(const LC_WCHAR* format, ...) override;
  void Warning(const LC_WCHAR* text) override;
  void WarningFormat(const LC_WCHAR* format, ...) override;
  void Info(const LC_WCHAR* text) override;
  void InfoFormat(const LC_WCHAR* format, ...) override;
  void Debug(const LC_WCHAR* text) override;
  void DebugFormat(const LC_WCHAR* format, ...) override;
  void Trace(const LC_WCHAR* text) override;
  void TraceFormat(const LC_WCHAR* format, ...) override;

  // A severity outside -5..0 changes nothing.
  void SetSeverity(int32_t severity, bool enabled);
  // Enables exactly the severities at or above the level.
  void SetLevel(int32_t level);
  // Places the log file on a directory or a file path; 0 when placed, 0x8000 when the location
  // failed its test and output was switched off.
  int32_t PlaceLogFile(const char16_t* path);
  // The log file's full path into the buffer (cut to its capacity); false while output goes to
  // standard output. Composed under the lock, so a concurrent placement cannot change it midway.
  bool CopyLogFilePath(char16_t* buffer, std::size_t capacity);

 private:
  void WriteBanner();
  // Formats with the count rule of the built-in logger and writes the result (lock held).
  void FormatAndWrite(int32_t severity, const LC_WCHAR* format, va_list args);

  std::atomic<bool> enabled_[6] = {};  // Fatal, Error, Warning, Info, Debug, Trace
  LocalLogFile file_;
  std::recursive_mutex lock_;
};

}  // namespace korvex
