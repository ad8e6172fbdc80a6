// licctl log: the diagnostic log through the library's logger.
#include <tarnell/korvex.h>

#include "commands.h"

namespace licctl {

// Exits through Usage when --path is missing or --level is not a number; a refused level or path
// ends the command with 1 before anything is logged.
int LogCommand(const Args& args) {
  const std::u16string path = Option(args, u"--path").value_or(u"");
  if (path.empty()) return Usage();
  const std::u16string levelText = Option(args, u"--level").value_or(u"-5");
  const std::optional<int32_t> level = ParseInt(levelText);
  if (!level) return Usage();
  const std::u16string text = Option(args, u"--text").value_or(u"a message from licctl");

  if (LicenseClient_SetLoggerOutputLevel(*level) != LC_OK) {
    PrintError(u"licctl: level " + levelText + u" refused\n");
    return 1;
  }
  if (LicenseClient_SetErrorLogPath(W(path)) != LC_OK) {
    PrintError(u"licctl: the diagnostic log cannot be placed at " + path + u"; output is off\n");
    return 1;
  }
  NativeLogging::ILogger* logger = LicenseClient_GetLogger();
  const LC_WCHAR* format = reinterpret_cast<const LC_WCHAR*>(u"%s (%S)");
  // One message per severity, from fatal down to trace; the format gets the UTF-16 text for %s and
  // the narrow severity name for %S, so each logged line names its severity.
  logger->FatalFormat(format, W(text), "fatal");
  logger->ErrorFormat(format, W(text), "error");
  logger->WarningFormat(format, W(text), "warning");
  logger->InfoFormat(format, W(text), "info");
  logger->DebugFormat(format, W(text), "debug");
  logger->TraceFormat(format, W(text), "trace");
  return 0;
}

}  // namespace licctl
