/*
 * Turns the transmitter's arguments into Options in one pass, stopping at the first bad argument
 * with its reason in error, and holds the usage text printed with that reason. Flags set booleans,
 * --dir and --retry-seconds take the following argument, and -l and -v carry their value in the
 * same argument.
 */
#include "options.h"

#include "base/integer_text.h"

namespace logrelay {

// The exit codes listed here match the ExitStatus values.
const char16_t* const kUsageText =
    u"usage: Tarnell.logrelay [-l<log file>] [-v<0..5>] [--dir <usage-log directory>] [--once]\n"
    u"                        [--dry-run] [--retry-seconds <n>] [--help] [--version]\n"
    u"Delivers the usage logs of every registered usage-log directory (or of --dir) to the\n"
    u"usage-logging service, exactly once.\n"
    u"  -l<path>            diagnostic log file (also -l\"<path>\")\n"
    u"  -v<n>               diagnostic detail: 0 fatal only ... 5 everything\n"
    u"  --dir <directory>   this directory only, registered or not\n"
    u"  --once              one attempt per request: no retries\n"
    u"  --dry-run           print the requests that would be sent; change nothing\n"
    u"  --retry-seconds <n> how long the retries of one run may take in all (default 120)\n"
    u"  --version           prints the program's name and version\n"
    u"exit codes: 0 delivered or nothing to do, 1 usage-log files could not be read or cleaned\n"
    u"up, 2 bad arguments, 3 server unreachable, 4 server refused, 5 another transmitter is\n"
    u"running\n";

namespace {

// "-l" with its value in quotes behind it arrives without the quotes from a runtime that splits
// the command line; quotes kept by another splitter go here.
std::u16string Unquoted(std::u16string text) {
  // A lone quote is shorter than two units and is kept as it is.
  if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"') {
    text = text.substr(1, text.size() - 2);
  }
  return text;
}

}  // namespace

std::optional<Options> ParseOptions(const std::vector<std::u16string>& arguments,
                                    std::u16string& error) {
  Options options;
  // An option given twice keeps its last value; a repeated flag changes nothing.
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::u16string& argument = arguments[i];
    // Takes the next argument by advancing i, so the loop does not read it again; "--dir --once"
    // makes "--once" the directory.
    const auto value = [&]() -> std::optional<std::u16string> {
      if (i + 1 >= arguments.size()) {
        error = argument + u" needs a value";
        return std::nullopt;
      }
      return arguments[++i];
    };
    if (argument == u"--help" || argument == u"-h" || argument == u"/?") {
      options.help = true;
    } else if (argument == u"--version") {
      options.version = true;
    } else if (argument == u"--once") {
      options.once = true;
    } else if (argument == u"--dry-run") {
      options.dryRun = true;
    } else if (argument == u"--dir") {
      const std::optional<std::u16string> directory = value();
      if (!directory) return std::nullopt;
      if (directory->empty()) {
        error = u"--dir needs a directory";
        return std::nullopt;
      }
      options.directory = *directory;
    } else if (argument == u"--retry-seconds") {
      const std::optional<std::u16string> text = value();
      if (!text) return std::nullopt;
      // The whole text must be a decimal number, and the limit of 3600 seconds is checked after it
      // is read as unsigned.
      const std::optional<uint32_t> seconds = korvex::ReadWholeDecimal<uint32_t>(*text);
      if (!seconds || *seconds > 3600) {
        error = u"--retry-seconds takes 0 to 3600";
        return std::nullopt;
      }
      options.retrySeconds = static_cast<int32_t>(*seconds);
    } else if (argument.starts_with(u"-l")) {
      // For example, -l"a b.log" with its quotes kept by the splitter gives the path a b.log.
      std::u16string path = Unquoted(argument.substr(2));
      if (path.empty()) {
        error = u"-l needs a path behind it";
        return std::nullopt;
      }
      options.logPath = std::move(path);
    } else if (argument.starts_with(u"-v")) {
      // The value must follow "-v" directly: "-v3" is level 3, and "-v 3" leaves "-v" without a
      // number.
      const std::optional<uint32_t> level = korvex::ReadWholeDecimal<uint32_t>(argument.substr(2));
      if (!level || *level > 5) {
        error = u"-v takes 0 to 5";
        return std::nullopt;
      }
      options.verbosity = static_cast<int32_t>(*level);
    } else {
      error = u"unknown argument '" + argument + u"'";
      return std::nullopt;
    }
  }
  // With no arguments the defaults of Options are returned.
  return options;
}

}  // namespace logrelay
