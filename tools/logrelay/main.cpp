// Tarnell.logrelay: the log transmitter the library starts to deliver its usage logs.
#include <cstdio>
#include <string>
#include <vector>

#include "base/project_version.h"
#include "base/text.h"
#include "diagnostics/built_in_logger.h"
#include "diagnostics/local_logger.h"
#include "exit_status.h"
#include "options.h"
#include "platform/com_scope.h"
#include "transmitter.h"

namespace {

// Converts to UTF-8 and flushes at once, so the text appears before the process exits.
void Print(std::FILE* stream, const std::u16string& text) {
  const std::string bytes = korvex::Utf16ToUtf8(text);
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  std::fflush(stream);
}

int Run(const std::vector<std::u16string>& arguments) {
  // The built-in logger is set up before parsing; the -v and -l options only adjust it later.
  korvex::SetUpBuiltInLogger();
  std::u16string error;
  const std::optional<logrelay::Options> options = logrelay::ParseOptions(arguments, error);
  if (!options) {
    // A bad command line prints the reason, then the usage, and exits with the BadArguments code,
    // 2.
    Print(stderr, u"Tarnell.logrelay: " + error + u"\n" + logrelay::kUsageText);
    return static_cast<int>(logrelay::ExitStatus::BadArguments);
  }
  // Help is checked before version, so giving both prints only the usage.
  if (options->help) {
    Print(stdout, logrelay::kUsageText);
    return 0;
  }
  if (options->version) {
    std::u16string line = u"Tarnell.logrelay ";
    line += korvex::kProjectVersionU16;
    line += u"\n";
    Print(stdout, line);
    return 0;
  }
  // The library passes -v only when its logger has a severity enabled: without it, no message.
  if (korvex::LocalLogger* logger = korvex::GetBuiltInLogger()) {
    // The level is -v negated, so -v0 gives 0 and -v5 gives -5; without -v it is 1.
    logger->SetLevel(options->verbosity ? -*options->verbosity : 1);
    if (options->logPath) logger->PlaceLogFile(options->logPath->c_str());
  }
  // The COM scope is made only once the run goes ahead, so help and version never create it, and
  // it lasts until the run returns.
  const korvex::platform::ComScope com;
  const logrelay::RunReport report =
      logrelay::RunTransmitter(*options, logrelay::SystemEnvironment());
  // The exit code is the run report's status, one of the ExitStatus values.
  return static_cast<int>(report.status);
}

}  // namespace

#if defined(_WIN32)
// On Windows wchar_t is 16 bits wide, so the arguments are reinterpreted as UTF-16 without
// conversion; argv[0] is skipped.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::u16string> arguments;
  for (int i = 1; i < argc; ++i)
    arguments.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
  return Run(arguments);
}
#else
// Elsewhere the arguments arrive as bytes and are converted from UTF-8; argv[0] is skipped.
int main(int argc, char** argv) {
  std::vector<std::u16string> arguments;
  for (int i = 1; i < argc; ++i)
    arguments.push_back(korvex::Utf8ToUtf16(argv[i]));
  return Run(arguments);
}
#endif
