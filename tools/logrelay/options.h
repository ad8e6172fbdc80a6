// The transmitter's command line: what the library passes ("-l<log path>", "-v<0..5>") and the
// options for people.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace logrelay {

struct Options {
  // Initialised here so that options may be written with designated initializers.
  std::optional<std::u16string> logPath = {};    // -l: the diagnostic log
  std::optional<int32_t> verbosity = {};         // -v: 0 Fatal only ... 5 Trace
  std::optional<std::u16string> directory = {};  // --dir: this directory instead of the registered
  bool once = false;                             // --once: one attempt per request, no retries
  bool dryRun = false;                           // --dry-run: show the requests, change nothing
  bool help = false;
  bool version = false;        // --version: the program's name and version, nothing else
  int32_t retrySeconds = 120;  // --retry-seconds: the time all retries of a run may take
};

// The options, or nothing with the reason in `error`.
std::optional<Options> ParseOptions(const std::vector<std::u16string>& arguments,
                                    std::u16string& error);

extern const char16_t* const kUsageText;

}  // namespace logrelay
