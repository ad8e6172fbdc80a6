// licctl: a command-line host of the Korvex metering client, built on its public interface only.
#include <tarnell/korvex.h>

#include <cstdio>
#include <string>
#include <vector>

#include "util/text.h"

namespace {

using Args = std::vector<std::u16string>;

const LC_WCHAR* W(const std::u16string& text) {
  return reinterpret_cast<const LC_WCHAR*>(text.c_str());
}

void Print(const std::u16string& text) {
  const std::string bytes = korvex::Utf16ToUtf8(text);
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

int Usage() {
  Print(
      u"usage: licctl <command> [options]\n"
      u"\n"
      u"  log --path <directory or file> [--level <-5..0>] [--text <message>]\n"
      u"      enables the severities at or above the level (default -5, all), places the\n"
      u"      diagnostic log and writes one message at each severity through the library\n");
  return 2;
}

// Returns the value after `name`, or the fallback.
std::u16string Option(const Args& args, const std::u16string& name,
                      const std::u16string& fallback) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == name) return args[i + 1];
  }
  return fallback;
}

int LogCommand(const Args& args) {
  const std::u16string path = Option(args, u"--path", u"");
  if (path.empty()) return Usage();
  const std::u16string levelText = Option(args, u"--level", u"-5");
  const int level = std::stoi(korvex::Utf16ToUtf8(levelText));
  const std::u16string text = Option(args, u"--text", u"a message from licctl");

  if (LicenseClient_SetLoggerOutputLevel(level) != LC_OK) {
    Print(u"licctl: level " + levelText + u" refused\n");
    return 1;
  }
  if (LicenseClient_SetErrorLogPath(W(path)) != LC_OK) {
    Print(u"licctl: the diagnostic log cannot be placed at " + path + u"; output is off\n");
    return 1;
  }
  NativeLogging::ILogger* logger = LicenseClient_GetLogger();
  const LC_WCHAR* format = reinterpret_cast<const LC_WCHAR*>(u"%s (%S)");
  logger->FatalFormat(format, W(text), "fatal");
  logger->ErrorFormat(format, W(text), "error");
  logger->WarningFormat(format, W(text), "warning");
  logger->InfoFormat(format, W(text), "info");
  logger->DebugFormat(format, W(text), "debug");
  logger->TraceFormat(format, W(text), "trace");
  return 0;
}

int Run(const Args& args) {
  if (args.empty()) return Usage();
  const Args rest(args.begin() + 1, args.end());
  if (args[0] == u"log") return LogCommand(rest);
  return Usage();
}

}  // namespace

#if defined(_WIN32)
int wmain(int argc, wchar_t** argv) {
  Args args;
  for (int i = 1; i < argc; ++i)
    args.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
  return Run(args);
}
#else
int main(int argc, char** argv) {
  Args args;
  for (int i = 1; i < argc; ++i)
    args.push_back(korvex::Utf8ToUtf16(argv[i]));
  return Run(args);
}
#endif
