// The diagnostic logger interface. A host may implement it and install its object with
// LicenseClient_SetLogger; the library then sends every diagnostic message there.
#ifndef TARNELL_KORVEX_LOGGER_H
#define TARNELL_KORVEX_LOGGER_H

#include <stdarg.h>

#include "korvex_types.h"

/* A C++ interface: C hosts see the logger as the opaque LC_LOGGER of log_controls.h. */
#if defined(__cplusplus)
namespace NativeLogging {

// A larger value is more severe; values outside -5..0 are never enabled.
enum Severity : int32_t {
  SeverityFatal = 0,
  SeverityError = -1,
  SeverityWarning = -2,
  SeverityInfo = -3,
  SeverityDebug = -4,
  SeverityTrace = -5,
};

// Formats use the Windows wide-printf conventions on every platform: %s is UTF-16 text (LC_WCHAR),
// %S is narrow UTF-8 text, %d %u %x %ld %lu %lx are 32-bit, %hu is 16-bit, %I64d and %I64u are
// 64-bit. The category argument is opaque; the built-in logger ignores it.
//
// The virtual operations keep this order: hosts compiled separately rely on the slots. There is
// deliberately no virtual destructor: the library never deletes a logger that a host installed.
// A host logger is called from every thread that uses the library and must be thread-safe.
//
// Microsoft's compiler gives overloaded virtual functions their slots in reverse order of
// declaration, so for it each overloaded pair is declared the other way round: the slots stay the
// same for every compiler.
class ILogger {
 public:
  virtual bool IsSeverityEnabled(int32_t severity) = 0;
#if defined(_MSC_VER)
  virtual void Message(int32_t severity, const LC_WCHAR* text) = 0;
  virtual void Message(const void* category, int32_t severity, const LC_WCHAR* text) = 0;
  virtual void MessageFormat(int32_t severity, const LC_WCHAR* format, ...) = 0;
  virtual void MessageFormat(const void* category, int32_t severity, const LC_WCHAR* format,
                             ...) = 0;
  virtual void MessageFormatList(int32_t severity, const LC_WCHAR* format, va_list args) = 0;
  virtual void MessageFormatList(const void* category, int32_t severity, const LC_WCHAR* format,
                                 va_list args) = 0;
#else
  virtual void Message(const void* category, int32_t severity, const LC_WCHAR* text) = 0;
  virtual void Message(int32_t severity, const LC_WCHAR* text) = 0;
  virtual void MessageFormat(const void* category, int32_t severity, const LC_WCHAR* format,
                             ...) = 0;
  virtual void MessageFormat(int32_t severity, const LC_WCHAR* format, ...) = 0;
  virtual void MessageFormatList(const void* category, int32_t severity, const LC_WCHAR* format,
                                 va_list args) = 0;
  virtual void MessageFormatList(int32_t severity, const LC_WCHAR* format, va_list args) = 0;
#endif
  virtual void Fatal(const LC_WCHAR* text) = 0;
  virtual void FatalFormat(const LC_WCHAR* format, ...) = 0;
  virtual void Error(const LC_WCHAR* text) = 0;
  virtual void ErrorFormat(const LC_WCHAR* format, ...) = 0;
  virtual void Warning(const LC_WCHAR* text) = 0;
  virtual void WarningFormat(const LC_WCHAR* format, ...) = 0;
  virtual void Info(const LC_WCHAR* text) = 0;
  virtual void InfoFormat(const LC_WCHAR* format, ...) = 0;
  virtual void Debug(const LC_WCHAR* text) = 0;
  virtual void DebugFormat(const LC_WCHAR* format, ...) = 0;
  virtual void Trace(const LC_WCHAR* text) = 0;
  virtual void TraceFormat(const LC_WCHAR* format, ...) = 0;

 protected:
  ILogger() = default;
  ILogger(const ILogger&) = default;
  ILogger& operator=(const ILogger&) = default;
  ~ILogger() = default;
};

}  // namespace NativeLogging
#endif

#endif
