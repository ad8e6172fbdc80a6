// Hosts that exit right after a start: every run whose start returned 101 is in both usage-log
// files when the process has ended, whichever way it ends, and the process never crashes. Each
// case is a process of its own (the exit_host program beside this one), run many times over.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "metering/usage_record.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "support/child_process.h"
#include "support/registry_sandbox.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

namespace korvex {
namespace {

// Repetitions of each case; KORVEX_EXIT_REPETITIONS raises it for a longer run.
int Repetitions() {
  const std::optional<std::string> text = test::GetEnvironment("KORVEX_EXIT_REPETITIONS");
  const int value = text ? std::atoi(text->c_str()) : 0;
  return value > 0 ? value : 10;
}

std::u16string HostProgram() {
#if defined(_WIN32)
  return test::OwnDirectory() + u"exit_host.exe";
#else
  return test::OwnDirectory() + u"exit_host";
#endif
}

std::u16string LibraryPath() {
#if defined(_WIN32)
  return test::OwnDirectory() + u"Tarnell.Korvex.dll";
#else
  return test::OwnDirectory() + u"../../lib/libTarnell.Korvex.so";
#endif
}

// How many lines of each feature string a usage-log file holds.
std::map<std::u16string, int> LinesByFeature(const std::filesystem::path& file) {
  platform::SetNormal(test::ToText(file).c_str());
  std::map<std::u16string, int> count;
  std::istringstream text(test::ReadFile(file));
  for (std::string line; std::getline(text, line);) {
    UsageRecord record;
    if (record.InitFromLogLine(Utf8ToUtf16(line + '\n')) == 0 && record.IsValid) {
      ++count[std::u16string(record.FeatureString)];
    } else {
      ++count[u"<unreadable>"];
    }
  }
  return count;
}

struct ExitCase {
  const char* kind;
  const char* mode;
  bool hostLogger;
};

std::string Name(const ExitCase& c) {
  return std::string(c.kind) + "/" + c.mode + (c.hostLogger ? "/logger" : "");
}

void RunCase(const ExitCase& c, const test::TempDir& dir) {
  SCOPED_TRACE(Name(c));
  const std::filesystem::path logs =
      dir.path() / (std::string(c.kind) + "-" + c.mode + (c.hostLogger ? "-logger" : ""));
  std::filesystem::create_directories(logs);
  std::vector<std::u16string> accepted;
  for (int n = 0; n < Repetitions(); ++n) {
    std::u16string feature = u"R";
    feature += Utf8ToUtf16(std::to_string(n));
    std::vector<std::u16string> arguments = {LibraryPath(), test::ToText(logs), Utf8ToUtf16(c.kind),
                                             Utf8ToUtf16(c.mode), feature};
    if (c.hostLogger) arguments.push_back(u"logger");
    // A host that the system could not start at all says nothing about the library (Wine,
    // loaded, now and then refuses a process start): such a start is tried again, a run that
    // did start never is.
    test::ChildResult result;
    for (int attempt = 0; attempt < 3 && !result.started; ++attempt)
      result = test::RunChild(HostProgram(), arguments);
    ASSERT_TRUE(result.started) << "run " << n << ": start failed, error " << result.startError;
    ASSERT_FALSE(result.crashed) << "run " << n << " ended with " << result.exitCode;
    ASSERT_NE(70, result.exitCode) << "run " << n << ": the host's logger was used after exit";
    ASSERT_EQ(0, result.exitCode) << "run " << n << " was not accepted";
    accepted.push_back(feature);
  }
  for (const char* name : {"license.log", "licbkup.log"}) {
    SCOPED_TRACE(name);
    const std::map<std::u16string, int> lines = LinesByFeature(logs / name);
    EXPECT_EQ(0u, lines.count(u"<unreadable>")) << "a torn or foreign line";
    for (const std::u16string& feature : accepted)
      EXPECT_EQ(1, lines.count(feature) ? lines.at(feature) : 0) << Utf16ToUtf8(feature);
  }
}

TEST(ExitPath, EveryAcceptedRunIsWrittenHoweverSoonTheHostEnds) {
  test::RegistrySandbox sandbox;
  test::TempDir dir;
  std::vector<ExitCase> cases;
  std::vector<const char*> modes = {"return", "exit", "unload"};
#if defined(_WIN32)
  modes.push_back("exitprocess");
#endif
  for (const char* kind : {"desktop", "client", "server"}) {
    for (const char* mode : modes)
      cases.push_back({kind, mode, false});
    // A host logger installed and never taken back, destroyed at exit.
    cases.push_back({kind, "return", true});
  }
  for (const ExitCase& c : cases) {
    RunCase(c, dir);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace korvex
