// The exported controls of the diagnostic log.
#include <tarnell/log_controls.h>

#include "base/status_codes.h"
#include "base/wide.h"
#include "diagnostics/built_in_logger.h"
#include "diagnostics/local_logger.h"
#include "logging/current_logger.h"
#include "logging/log.h"
#include "util/export_guard.h"

using korvex::GetBuiltInLogger;
using korvex::Guarded;
using korvex::LocalLogger;

LC_API int32_t LC_CALL LicenseClient_SetLogger(LC_LOGGER* logger) {
  return Guarded(u"LicenseClient_SetLogger", korvex::kFailure, [&] {
    if (!logger) {
      // A host takes its logger back before it destroys it; the built-in logger returns.
      if (korvex::WithdrawHostLogger()) return korvex::kOk;
      // Reached only when WithdrawHostLogger reports that nothing was withdrawn, so a null logger
      // becomes a missing argument.
      korvex::log::Debug(u"LicenseClient_SetLogger: no logger given");
      return korvex::kBadArgument;
    }
    korvex::InstallLogger(logger);
    return korvex::kOk;
  });
}

LC_API LC_LOGGER* LC_CALL LicenseClient_GetLogger(void) {
  return Guarded(u"LicenseClient_GetLogger", static_cast<LC_LOGGER*>(nullptr),
                 [] { return korvex::GetLogger(); });
}

LC_API void LC_CALL LicenseClient_SetLoggerSeverity(int32_t severity, int32_t flag) {
  Guarded(u"LicenseClient_SetLoggerSeverity", [&] {
    // Without a built-in logger, the severity and level calls do nothing and report nothing.
    if (LocalLogger* logger = GetBuiltInLogger()) {
      // Only the low byte of flag counts: 1 gives true, but 256 gives false because its low byte
      // is 0.
      logger->SetSeverity(severity, static_cast<uint8_t>(flag) != 0);
    }
  });
}

LC_API void LC_CALL LicenseClient_SetLoggerSeverityLevel(int32_t level) {
  Guarded(u"LicenseClient_SetLoggerSeverityLevel", [&] {
    if (LocalLogger* logger = GetBuiltInLogger()) logger->SetLevel(level);
  });
}

LC_API int32_t LC_CALL LicenseClient_SetLoggerOutputLevel(int32_t level) {
  return Guarded(u"LicenseClient_SetLoggerOutputLevel", korvex::kFailure, [&] {
    // Accepted levels run from -5 to 0; for example, 1 or -6 is refused before any logger is
    // touched.
    if (level > 0 || level < -5) {
      korvex::log::Debug(u"LicenseClient_SetLoggerOutputLevel: level %d refused", level);
      return korvex::kBadArgument;
    }
    // A valid level still reports kOk when there is no built-in logger to receive it.
    if (LocalLogger* logger = GetBuiltInLogger()) logger->SetLevel(level);
    return korvex::kOk;
  });
}

LC_API int32_t LC_CALL LicenseClient_SetErrorLogPath(const LC_WCHAR* path) {
  return Guarded(u"LicenseClient_SetErrorLogPath", korvex::kFailure, [&] {
    LocalLogger* logger = GetBuiltInLogger();
    // With no built-in logger this reports kOk before the path is looked at, so even a null path
    // succeeds.
    if (!logger) return korvex::kOk;
    if (!path || !*path) {
      korvex::log::Debug(u"LicenseClient_SetErrorLogPath: no path given");
      return korvex::kBadArgument;
    }
    return logger->PlaceLogFile(korvex::FromPublic(path));
  });
}
