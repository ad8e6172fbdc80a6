// Type-checked diagnostic messages. Every message of the library goes through these helpers; the
// format is checked against the arguments at compile time, then handed to the current logger.
//   log::Error(u"Unable to create dir %s", path);
// A call without arguments uses the logger's plain-text slot, so its text may hold no conversion.
#pragma once

#include <tarnell/logger.h>

#include "base/checked_format.h"
#include "base/wide.h"
#include "logging/current_logger.h"

namespace korvex {

// Passes the argument list to the logger's MessageFormatList slot.
void LogFormatList(NativeLogging::ILogger* logger, int32_t severity, const LC_WCHAR* format, ...);

namespace log {

#define KORVEX_DEFINE_LOG_LEVEL(Name)                                 \
  template <class... Args>                                            \
  void Name(FormatFor<Args...> format, const Args&... args) {         \
    const LoggerUse logger;                                           \
    if constexpr (sizeof...(Args) == 0) {                             \
      logger->Name(ToPublic(format.text()));                          \
    } else {                                                          \
      logger->Name##Format(ToPublic(format.text()), VarArg(args)...); \
    }                                                                 \
  }

KORVEX_DEFINE_LOG_LEVEL(Fatal)
KORVEX_DEFINE_LOG_LEVEL(Error)
KORVEX_DEFINE_LOG_LEVEL(Warning)
KORVEX_DEFINE_LOG_LEVEL(Info)
KORVEX_DEFINE_LOG_LEVEL(Debug)
KORVEX_DEFINE_LOG_LEVEL(Trace)

#undef KORVEX_DEFINE_LOG_LEVEL

// A message whose severity is chosen at run time.
template <class... Args>
void Message(int32_t severity, FormatFor<Args...> format, const Args&... args) {
  const LoggerUse logger;
  LogFormatList(logger.get(), severity, ToPublic(format.text()), VarArg(args)...);
}

}  // namespace log
}  // namespace korvex
