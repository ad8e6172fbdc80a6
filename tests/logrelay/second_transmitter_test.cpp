// One transmitter per directory: a second one leaves at once and touches nothing. The program
// itself: its exit codes for a held directory, a delivery, help and bad arguments. A dry run
// shows the requests and changes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/text.h"
#include "metering/log_delivery.h"
#include "platform/file_claim.h"
#include "support/child_process.h"
#include "transmitter_fixture.h"

namespace logrelay::test {
namespace {

// The program is expected in the same directory as the running test binary.
std::u16string ProgramPath() {
  return (fs::path(korvex::test::OwnDirectory()) / fs::path(korvex::kTransmitterFileName))
      .u16string();
}

// Every file of the directory with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& directory) {
  // Only the top level is read. Each file name maps to the file's full contents, so any change to
  // bytes or names shows up.
  std::map<std::string, std::string> files;
  for (const auto& file : fs::directory_iterator(directory))
    files[file.path().filename().string()] = korvex::test::ReadFile(file.path());
  return files;
}

// Runs the built program as a child process. Fails the test if the child cannot start or crashes,
// and otherwise returns its exit code.
int RunProgram(const std::vector<std::u16string>& arguments) {
  const korvex::test::ChildResult result = korvex::test::RunChild(ProgramPath(), arguments);
  EXPECT_TRUE(result.started) << result.startError;
  EXPECT_FALSE(result.crashed);
  return result.exitCode;
}

TEST_F(TransmitterTest, ASecondTransmitterLeavesAtOnceAndTouchesNothing) {
  const fs::path logs = Prepared(u"1", "logs", {Line{}.V4(), Line{.product = 12}.V4()});
  korvex::test::WriteFile(logs / "license.0000000000000001-00000001.spool",
                          FileText({Line{.start = 1797000000}.V4()}));
  korvex::platform::LockFile lock;
  // Holding logrelay.lock stands for a transmitter that is already running on this directory.
  ASSERT_EQ(korvex::platform::LockFile::Result::Acquired,
            lock.TryAcquire((logs / "logrelay.lock").u16string().c_str()));
  const std::map<std::string, std::string> before = Snapshot(logs);

  EXPECT_EQ(ExitStatus::AlreadyRunning, Run().status);
  EXPECT_EQ(ExitStatus::AlreadyRunning, RunOnce(logs).status);
  const std::u16string log = dir.Text("relay.log");
  // The separate program reports the held directory with exit code 5.
  EXPECT_EQ(5, RunProgram({u"--dir", logs.u16string(), u"-l" + log}));

  // Every file, including the spool and shadow copy, is byte for byte as it was.
  EXPECT_EQ(before, Snapshot(logs));
  EXPECT_TRUE(pauses.empty());
  EXPECT_EQ(0, server.Counts().requests);
  EXPECT_EQ(u"1", EntryValue(u"1", u"Time3"));

  // Once the lock is free, the program delivers it all.
  lock.Release();
  EXPECT_EQ(0, RunProgram({u"--dir", logs.u16string(), u"--once", u"-l" + log}));
  // Three records are stored: two from the log and one from the spool.
  EXPECT_EQ(3, server.Counts().stored);
  EXPECT_EQ("", korvex::test::ReadFile(logs / "licbkup.log"));
  EXPECT_NE(u"1", EntryValue(u"1", u"Time3"));
}

TEST_F(TransmitterTest, TheProgramsExitCodesForItsArguments) {
  struct Case {
    std::vector<std::u16string> arguments;
    int code;
  };
  // Help exits with 0. Each unknown, out-of-range or incomplete argument exits with 2.
  const std::vector<Case> cases = {
      {{u"--help"}, 0},
      {{u"--bogus"}, 2},
      {{u"--retry-seconds", u"3601"}, 2},
      {{u"--retry-seconds", u"ten"}, 2},
      {{u"-v6"}, 2},
      {{u"--dir"}, 2},
      {{u"--dir", u""}, 2},
      {{u"-l"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(korvex::Utf16ToUtf8(c.arguments.front()));
    EXPECT_EQ(c.code, RunProgram(c.arguments));
  }
}

TEST_F(TransmitterTest, ADryRunShowsTheRequestsAndChangesNothing) {
  const std::string a = Line{}.V4();
  const std::string b = Line{.product = 12}.V4();
  const std::string spooled = Line{.start = 1797000000}.V4();
  // The "garbage" line is what makes the rejected count 1.
  const fs::path logs = Prepared(u"1", "logs", {a, b, "garbage"});
  korvex::test::WriteFile(logs / "license.0000000000000001-00000001.spool", FileText({spooled}));
  const std::map<std::string, std::string> before = Snapshot(logs);

  Options options;
  options.dryRun = true;
  ::testing::internal::CaptureStdout();
  const RunReport report = Run(options);
  const std::string shown = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(ExitStatus::Delivered, report.status);
  EXPECT_EQ(1, report.rejected);
  for (const std::string& line : {a, b, spooled}) {
    // Each sendable line, including the spooled one, shows up by its hash as an rID attribute.
    EXPECT_NE(std::string::npos, shown.find("rID=\"" + Sha1(line) + "\"")) << line;
  }
  std::size_t lists = 0;
  // Counts every occurrence of "<lics " in the output. Three lists are expected.
  for (std::size_t at = shown.find("<lics "); at != std::string::npos;
       at = shown.find("<lics ", at + 1))
    ++lists;
  EXPECT_EQ(3u, lists);
  EXPECT_NE(std::string::npos, shown.find("LogUsage"));
  EXPECT_NE(std::string::npos,
            shown.find("<batchId>" + korvex::test::BatchIdentity({Sha1(spooled)})));

  // A dry run leaves the files, the server and the delivery time untouched.
  EXPECT_EQ(before, Snapshot(logs));
  EXPECT_EQ(0, server.Counts().requests);
  EXPECT_EQ(u"1", EntryValue(u"1", u"Time3"));
}

}  // namespace
}  // namespace logrelay::test
