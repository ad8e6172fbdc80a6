// The transmitter's command line: what the library passes, the options for people, and what is
// refused with a reason rather than half-read.
#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"

namespace logrelay::test {
namespace {

// Converts to UTF-8 so arguments and errors print readably in traces and failure messages.
std::string Narrow(const std::u16string& text) {
  return korvex::Utf16ToUtf8(text);
}

TEST(TransmitterOptions, ReadsWhatTheLibraryAndPeoplePass) {
  struct Case {
    std::vector<std::u16string> arguments;
    Options expected;
  };
  // An empty argument list gives a default Options. A -l path follows the letter directly and may
  // contain spaces. Surrounding double quotes are stripped. Retry seconds accept both ends of 0 to
  // 3600.
  const Case cases[] = {
      {{}, {}},
      {{u"--version"}, {.version = true}},
      {{u"--help"}, {.help = true}},
      {{u"-h"}, {.help = true}},
      {{u"/?"}, {.help = true}},
      // "--version" is a word of its own, never "-v" with a level behind it.
      {{u"-v3", u"--version"}, {.verbosity = 3, .version = true}},
      {{u"-l/tmp/x y/licmsg.log", u"-v0"}, {.logPath = u"/tmp/x y/licmsg.log", .verbosity = 0}},
      {{u"-l\"C:\\logs\\licmsg.log\""}, {.logPath = u"C:\\logs\\licmsg.log"}},
      {{u"--dir", u"/var/usage", u"--once", u"--dry-run"},
       {.directory = u"/var/usage", .once = true, .dryRun = true}},
      {{u"--retry-seconds", u"0"}, {.retrySeconds = 0}},
      {{u"--retry-seconds", u"3600"}, {.retrySeconds = 3600}},
  };
  for (const Case& c : cases) {
    std::u16string error;
    const std::optional<Options> options = ParseOptions(c.arguments, error);
    // The arguments are joined with spaces to label each case's failures.
    std::string line;
    for (const std::u16string& argument : c.arguments) {
      line += Narrow(argument);
      line += ' ';
    }
    SCOPED_TRACE(line);
    // ASSERT leaves the whole test, so options is never dereferenced when it is empty. Later cases
    // are skipped after a failure.
    ASSERT_TRUE(options.has_value()) << Narrow(error);
    EXPECT_EQ(options->logPath, c.expected.logPath);
    EXPECT_EQ(options->verbosity, c.expected.verbosity);
    EXPECT_EQ(options->directory, c.expected.directory);
    EXPECT_EQ(options->once, c.expected.once);
    EXPECT_EQ(options->dryRun, c.expected.dryRun);
    EXPECT_EQ(options->help, c.expected.help);
    EXPECT_EQ(options->version, c.expected.version);
    EXPECT_EQ(options->retrySeconds, c.expected.retrySeconds);
  }
}

TEST(TransmitterOptions, RefusesWithTheReason) {
  struct Case {
    std::vector<std::u16string> arguments;
    std::u16string error;
  };
  // "-version" is read as -v followed by a level that is not a number. A -l with only an empty
  // quoted path counts as having no path.
  const Case cases[] = {
      {{u"--versions"}, u"unknown argument '--versions'"},
      {{u"-version"}, u"-v takes 0 to 5"},
      {{u"-v6"}, u"-v takes 0 to 5"},
      {{u"-l"}, u"-l needs a path behind it"},
      {{u"-l\"\""}, u"-l needs a path behind it"},
      {{u"--dir"}, u"--dir needs a value"},
      {{u"--dir", u""}, u"--dir needs a directory"},
      {{u"--retry-seconds", u"3601"}, u"--retry-seconds takes 0 to 3600"},
      {{u"--retry-seconds", u"-1"}, u"--retry-seconds takes 0 to 3600"},
  };
  for (const Case& c : cases) {
    std::u16string error;
    // Only the first argument labels a case, and it is enough to tell the rows apart.
    SCOPED_TRACE(Narrow(c.arguments[0]));
    EXPECT_FALSE(ParseOptions(c.arguments, error).has_value());
    EXPECT_EQ(Narrow(error), Narrow(c.error));
  }
}

TEST(TransmitterOptions, UsageTextNamesEveryOptionForPeople) {
  // Each long option must appear somewhere in the usage text.
  const std::u16string usage = kUsageText;
  for (const char16_t* option :
       {u"--dir", u"--once", u"--dry-run", u"--retry-seconds", u"--help", u"--version"}) {
    EXPECT_NE(usage.find(option), std::u16string::npos) << Narrow(option);
  }
}

}  // namespace
}  // namespace logrelay::test
