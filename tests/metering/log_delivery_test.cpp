#include "metering/log_delivery.h"

#include <gtest/gtest.h>
#include <tarnell/log_controls.h>
#include <tarnell/usage_log.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "base/wide.h"
#include "config/registry_testing.h"
#include "diagnostics/logging_testing.h"
#include "metering/log_delivery_testing.h"
#include "metering/send_logs_flag.h"
#include "platform/file.h"
#include "platform/process_start.h"
#include "platform/services.h"
#include "support/capture_logger.h"
#include "support/child_process.h"
#include "support/hang_limit.h"
#include "support/registry_sandbox.h"
#include "support/scoped_environment.h"
#include "support/start_gate.h"
#include "support/temp_dir.h"

namespace korvex {
namespace {

namespace fs = std::filesystem;
using platform::RegistryRoot;
using test::CaptureLogger;
using Arguments = std::vector<std::string>;

constexpr int32_t kFatal = 0;
constexpr int32_t kError = -1;
constexpr int32_t kInfo = -3;
constexpr int32_t kDebug = -4;
constexpr int64_t kNow = 1700000000;
const std::u16string kLastSent = kLastSentKey;

int64_t g_now = kNow;
int64_t TestClock() {
  return g_now;
}

fs::path TransmitterPath() {
  return fs::path(korvex::test::OwnDirectory()) / fs::path(Utf16ToUtf8(kTransmitterFileName));
}

std::string TransmitterName() {
  return Utf16ToUtf8(kTransmitterFileName);
}

// The argument vectors the fake transmitter recorded, one per start.
std::vector<Arguments> ReadStarts(const fs::path& record) {
  std::vector<Arguments> starts;
  const std::string text = test::ReadFile(record);
  std::size_t line = 0;
  while (line < text.size()) {
    const std::size_t end = text.find('\n', line);
    if (end == std::string::npos) break;
    Arguments arguments;
    std::size_t at = line;
    while (at < end) {
      const std::size_t next = text.find('\x1f', at);
      arguments.push_back(text.substr(at, next - at));
      at = next + 1;
    }
    starts.push_back(arguments);
    line = end + 1;
  }
  return starts;
}

// Moves the fake transmitter aside for the life of the object; optionally puts a file that is
// no program in its place.
class TransmitterAside {
 public:
  explicit TransmitterAside(bool replaceWithJunk) {
    fs::rename(TransmitterPath(), Aside());
    if (replaceWithJunk) test::WriteFile(TransmitterPath(), "not a program\n");
  }
  ~TransmitterAside() {
    std::error_code ignored;
    fs::remove(TransmitterPath(), ignored);
    fs::rename(Aside(), TransmitterPath(), ignored);
  }

 private:
  static fs::path Aside() { return TransmitterPath().string() + ".aside"; }
};

class LogDeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetLogDelivery();
    g_now = kNow;
    clock.emplace([](platform::Services& s) { s.clock = &TestClock; });
    SetSendLogsRequested(false);
  }
  void TearDown() override {
    ReleaseTransmitters();
    clock.reset();
    testing::ResetLogDelivery();
    SetSendLogsRequested(false);
  }

  std::u16string EntryPath(const std::u16string& name) { return kLastSent + u"\\" + name; }
  void PutEntry(const std::u16string& name, const std::u16string& location,
                const std::u16string& time) {
    store.SetString(root, EntryPath(name), u"Location", location);
    store.SetString(root, EntryPath(name), u"Time3", time);
  }
  bool DueNow() {
    testing::ResetLogDelivery();
    return LogsDueByDate();
  }

  test::RegistrySandbox store;
  CaptureLogger logger;
  test::TempDir dir;
  std::optional<platform::testing::ScopedServices> clock;
  RegistryRoot root = test::RegistrySandbox::WriteRoot();
  const fs::path record = dir.path() / "starts.txt";
  test::ScopedEnvironment recordVariable{"KORVEX_FAKE_LOGRELAY_RECORD", record.string()};
  test::ScopedEnvironment holdVariable{"KORVEX_FAKE_LOGRELAY_HOLD", std::nullopt};

  // Makes every transmitter started from now on keep running until ReleaseTransmitters().
  void HoldTransmitters() {
    test::WriteFile(hold, "");
    test::SetEnvironment("KORVEX_FAKE_LOGRELAY_HOLD", hold.string());
  }
  void ReleaseTransmitters() {
    std::error_code ignored;
    fs::remove(hold, ignored);
  }
  // Whether the fake transmitter has recorded this many starts before the hang limit; the
  // started programs are not awaited, so their record is polled.
  bool WaitForStarts(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + test::kHangLimit;
    while (ReadStarts(record).size() < count) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  const fs::path hold = dir.path() / "hold";
};

// ---- the "LastSent" bookkeeping ----

TEST_F(LogDeliveryTest, TheFirstPathCreatesEntryOneWhichIsDueAndIsNotAddedTwice) {
  const std::u16string logs = dir.Text("usage logs");
  EXPECT_EQ(0, AddPath(logs.c_str()));
  EXPECT_EQ(logs, store.GetString(root, EntryPath(u"1"), u"Location"));
  EXPECT_EQ(u"1", store.GetString(root, EntryPath(u"1"), u"Time3"));
  EXPECT_TRUE(logger.Contains(-5, u"Adding path '" + logs + u"'"));
  EXPECT_TRUE(logger.Contains(kDebug, u"Updating key  to time 1"));
  EXPECT_TRUE(LogsDueByDate());
  EXPECT_TRUE(logger.Contains(kDebug, u"Needs to be sent 1"));
  EXPECT_TRUE(logger.Contains(kDebug, u"Reg Logs Need To Be Sent 1"));

  // The same text again is the same entry; a second directory gets the next number.
  EXPECT_EQ(0, AddPath(logs.c_str()));
  EXPECT_FALSE(store.KeyExists(root, EntryPath(u"2")));
  EXPECT_EQ(0, AddPath(dir.Text("other").c_str()));
  EXPECT_EQ(dir.Text("other"), store.GetString(root, EntryPath(u"2"), u"Location"));
}

// Windows file names ignore letter case, so the two spellings are one directory with one entry;
// on Linux they are two directories, each with its own entry and each due on its own.
TEST_F(LogDeliveryTest, DirectoriesDifferingOnlyInLetterCaseAreOneOnWindowsAndTwoOnLinux) {
  const std::u16string lower = dir.Text("logs");
  std::u16string upper = lower;
  ToUpperInPlace(upper.data());
  ASSERT_NE(lower, upper);
  EXPECT_EQ(0, AddPath(lower.c_str()));
  EXPECT_EQ(0, AddPath(upper.c_str()));

  std::vector<LastSentEntry> entries = LoadLastSentEntries();
  EXPECT_TRUE(HasEntryForLocation(entries, lower.c_str()));
  EXPECT_TRUE(HasEntryForLocation(entries, upper.c_str()));
#if defined(_WIN32)
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ(lower, store.GetString(root, EntryPath(u"1"), u"Location"));
#else
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ(lower, store.GetString(root, EntryPath(u"1"), u"Location"));
  EXPECT_EQ(upper, store.GetString(root, EntryPath(u"2"), u"Location"));
#endif
  for (LastSentEntry& entry : entries) {
    EXPECT_TRUE(IsEntryDue(entry, kNow - kDeliveryAge)) << Utf16ToUtf8(entry.name);
  }
  entries.clear();

  // Delivered from the lower-case spelling only: on Linux the other directory is still due.
  store.SetString(root, EntryPath(u"1"), u"Time3", u"1700000000");
#if defined(_WIN32)
  EXPECT_FALSE(DueNow());
#else
  EXPECT_TRUE(DueNow());
#endif
}

TEST_F(LogDeliveryTest, NewEntriesAreNumberedAfterTheLargestName) {
  struct Case {
    std::vector<std::u16string> names;
    std::u16string expected;
  };
  const std::vector<Case> cases = {
      {{}, u"1"},
      {{u"1", u"2", u"7"}, u"8"},
      {{u"abc", u"-4"}, u"1"},   // not numbers count as 0
      {{u"0x10", u"3"}, u"17"},  // the base is taken from the name
      {{u"12abc"}, u"13"},       // the number at the start of the name
  };
  for (const Case& c : cases) {
    test::RegistrySandbox::Remove(root, kLastSent);
    for (const std::u16string& name : c.names)
      PutEntry(name, dir.Text(Utf16ToUtf8(name)), u"1");
    EXPECT_EQ(0, AddPath(dir.Text("new").c_str()));
    EXPECT_EQ(dir.Text("new"), store.GetString(root, EntryPath(c.expected), u"Location"))
        << Utf16ToUtf8(c.expected);
  }
}

TEST_F(LogDeliveryTest, DeliveryTimesAreDueByTheDateRule) {
  struct Case {
    const char* what;
    std::u16string time;
    bool due;
  };
  auto at = [](int64_t seconds) {
    const std::string text = std::to_string(seconds);
    return std::u16string(text.begin(), text.end());
  };
  const std::vector<Case> cases = {
      {"never delivered", u"1", true},
      {"zero is never due", u"0", false},
      {"just now", at(kNow), false},
      {"exactly a day ago", at(kNow - 86400), false},
      {"a day and a second ago", at(kNow - 86401), true},
      {"three days ahead", at(kNow + 259200), false},
      {"three days and a second ahead", at(kNow + 259201), true},
      {"beyond 63 bits reads negative", u"18446744073709551615", true},
      {"damaged: letters", u"soon", true},
      {"damaged: trailing letters", u"1700000000x", true},
      {"damaged: empty", u"", true},
      {"damaged: beyond 64 bits", u"99999999999999999999999", true},
  };
  for (const Case& c : cases) {
    test::RegistrySandbox::Remove(root, kLastSent);
    PutEntry(u"1", dir.Text("logs"), c.time);
    EXPECT_EQ(c.due, DueNow()) << c.what;
  }
}

TEST_F(LogDeliveryTest, AnUnreadableDeliveryTimeIsDueAndLogged) {
  // Missing, of another type, and longer than its 1024-byte buffer.
  store.SetString(root, EntryPath(u"1"), u"Location", dir.Text("a"));
  store.SetDword(root, EntryPath(u"2"), u"Time3", 5);
  PutEntry(u"3", dir.Text("c"), std::u16string(600, u'7'));
  for (const char16_t* name : {u"1", u"2", u"3"}) {
    SCOPED_TRACE(Utf16ToUtf8(name));
    std::vector<LastSentEntry> entries = LoadLastSentEntries();
    ASSERT_EQ(3u, entries.size());
    const auto entry = std::find_if(entries.begin(), entries.end(),
                                    [&](const LastSentEntry& e) { return e.name == name; });
    logger.Clear();
    EXPECT_TRUE(IsEntryDue(*entry, kNow - 86400));
    ASSERT_EQ(1u, logger.Texts(kError).size());
    EXPECT_EQ(0u, logger.Texts(kError)[0].rfind(u"Failure checking last sent time returned ", 0));
  }
}

TEST_F(LogDeliveryTest, OnlyTheFirstDueEntryIsRead) {
  PutEntry(u"1", dir.Text("a"), u"0");
  PutEntry(u"2", dir.Text("b"), u"1");
  PutEntry(u"3", dir.Text("c"), u"1");
  EXPECT_TRUE(LogsDueByDate());
  const std::u16string threshold = u"Comparing threshold time 1699913600 to key time ";
  EXPECT_EQ((std::vector<std::u16string>{threshold + u"0", threshold + u"1", u"Needs to be sent 1",
                                         u"Reg Logs Need To Be Sent 1"}),
            logger.Texts(kDebug));
}

TEST_F(LogDeliveryTest, TheDateRuleRunsAtMostOnceAnHour) {
  EXPECT_FALSE(LogsDueByDate());  // no entries: not due, and no per-entry line
  EXPECT_EQ(std::vector<std::u16string>{u"Reg Logs Need To Be Sent 0"}, logger.Texts(kDebug));

  PutEntry(u"1", dir.Text("logs"), u"1");
  logger.Clear();
  g_now = kNow + 3599;
  EXPECT_FALSE(LogsDueByDate());
  EXPECT_TRUE(logger.Messages().empty());  // the registry was not looked at

  g_now = kNow + 3600;
  EXPECT_TRUE(LogsDueByDate());
  g_now = kNow + 3601;
  EXPECT_FALSE(LogsDueByDate());

  // A clock set back does not stop the checks.
  g_now = kNow - 86400;
  EXPECT_TRUE(LogsDueByDate());
}

TEST_F(LogDeliveryTest, DamagedLocationsMatchNothing) {
  store.SetDword(root, EntryPath(u"1"), u"Location", 1);
  PutEntry(u"2", dir.Text("x") + std::u16string(300, u'x'), u"1");  // beyond 261 characters
  std::vector<LastSentEntry> entries = LoadLastSentEntries();
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ(std::vector<std::u16string>({u"Adding key '1' to vector", u"Adding key '2' to vector"}),
            logger.Texts(kInfo));
  EXPECT_FALSE(HasEntryForLocation(entries, dir.Text("x").c_str()));
  const std::vector<std::u16string> errors = logger.Texts(kError);
  ASSERT_EQ(2u, errors.size());
  for (const std::u16string& error : errors) {
    EXPECT_EQ(0u, error.rfind(u"Unable to get path from key returned ", 0));
  }
  entries.clear();
  // The damaged entries stay; the directory gets an entry of its own.
  EXPECT_EQ(0, AddPath(dir.Text("x").c_str()));
  EXPECT_EQ(dir.Text("x"), store.GetString(root, EntryPath(u"3"), u"Location"));
}

TEST_F(LogDeliveryTest, UnderTheUserRootTheFormWithoutTrailingSeparatorGoes) {
  if (root != RegistryRoot::CurrentUser) {
    if (!store.MakeMachineUnwritable()) GTEST_SKIP() << "the machine root is always writable here";
    testing::ResetRootChoice();
    root = test::RegistrySandbox::WriteRoot();
    ASSERT_EQ(RegistryRoot::CurrentUser, root);
  }
  const std::u16string logs = dir.Text("logs");
  const std::u16string separator(1, platform::kPathSeparator);
  std::u16string upper = logs;
  ToUpperInPlace(upper.data());
  PutEntry(u"1", logs, u"1");
  PutEntry(u"2", dir.Text("other"), u"1");
  PutEntry(u"3", logs + separator + u"inner", u"1");
  PutEntry(u"4", upper, u"1");

  // A path without a trailing separator removes nothing, not even its parent's entry.
  EXPECT_EQ(0, AddPath((logs + separator + u"inner").c_str()));
  EXPECT_TRUE(store.KeyExists(root, EntryPath(u"1")));

  EXPECT_EQ(0, AddPath((logs + separator).c_str()));
  EXPECT_FALSE(store.KeyExists(root, EntryPath(u"1")));
  EXPECT_TRUE(logger.Contains(kDebug, u"Deleting key '1'"));
  EXPECT_TRUE(store.KeyExists(root, EntryPath(u"2")));
  // The upper-case spelling is the same directory on Windows only.
#if defined(_WIN32)
  EXPECT_NE(upper, store.GetString(root, EntryPath(u"4"), u"Location"));
  const std::u16string added = u"4";  // one more than the largest left
#else
  EXPECT_EQ(upper, store.GetString(root, EntryPath(u"4"), u"Location"));
  const std::u16string added = u"5";
#endif
  EXPECT_EQ(logs + separator, store.GetString(root, EntryPath(added), u"Location"));
}

// ---- starting the transmitter ----

TEST_F(LogDeliveryTest, TheTransmitterIsStartedWithItsNameAndTheVerbosity) {
  SetSendLogsRequested(true);
  EXPECT_EQ(0, LicenseClient_SendLogs(1));
  EXPECT_FALSE(SendLogsRequested());
  // A host logger: no diagnostic log file to pass; it enables every severity.
  EXPECT_EQ(std::vector<Arguments>({{TransmitterName(), "-v5"}}), ReadStarts(record));
  EXPECT_TRUE(logger.Contains(-5, u"Send Logs: need to send = 1"));
  EXPECT_TRUE(logger.Contains(kInfo, u"spawning '" + test::ToText(TransmitterPath()) + u"'"));
  EXPECT_TRUE(logger.Contains(kInfo, u"Args: '" + std::u16string(kTransmitterFileName) + u" -v5'"));
}

TEST(LogDeliveryCommandLineTest, TheBuiltInLoggerPassesItsFileAndLevel) {
  test::RegistrySandbox store;
  test::TempDir dir;
  const fs::path record = dir.path() / "starts.txt";
  test::ScopedEnvironment recordVariable{"KORVEX_FAKE_LOGRELAY_RECORD", record.string()};
  testing::ResetLogDelivery();

  testing::ResetLogging();  // nothing enabled, standard output
  EXPECT_EQ(0, LicenseClient_SendLogs(1));

  testing::ResetLogging();
#if defined(_WIN32)
  // Windows file names cannot hold quotes.
  const fs::path folder = dir.path() / "diag dir";
  const std::u16string placed = dir.Text("diag dir") + u"\\diag log.txt";
#else
  const fs::path folder = dir.path() / "diag \"quoted\" dir";
  const std::u16string placed = dir.Text("diag \"quoted\" dir") + u"/diag log.txt";
#endif
  fs::create_directories(folder);
  ASSERT_EQ(0, LicenseClient_SetErrorLogPath(ToPublic(placed.c_str())));
  LicenseClient_SetLoggerSeverityLevel(-3);
  EXPECT_EQ(0, LicenseClient_SendLogs(1));
  testing::ResetLogging();

  // The program reads "-l<path>" back from the command line's -l"<path>".
  EXPECT_EQ(std::vector<Arguments>(
                {{TransmitterName()}, {TransmitterName(), "-l" + Utf16ToUtf8(placed), "-v3"}}),
            ReadStarts(record));
  // The logged command line has the path in quotes behind "-l", its own quotes escaped.
  std::string quoted;
  for (const char c : Utf16ToUtf8(placed))
    quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
  const std::string line = "Args: '" + TransmitterName() + " -l\"" + quoted + "\" -v3'";
  EXPECT_NE(std::string::npos, test::ReadFile(folder / "diag log.txt").find(line)) << line;
}

TEST_F(LogDeliveryTest, ArgumentsArriveIntact) {
  using platform::ProgramArgument;
  const std::vector<ProgramArgument> arguments = {
      std::u16string(u"first name"),
      std::u16string(u"plain"),
      std::u16string(u"two  blanks"),
      std::u16string(u"say \"hi\""),
      std::u16string(u"\""),
      std::u16string(u"back\\slash\\"),
      std::u16string(u"\\\\\""),
      std::u16string(u""),
      std::u16string(u"tab\there"),
      std::u16string(u"a\" -v9 \"b"),
      std::u16string(u"end\\ \\"),
      std::u16string(u"unicode \u00e9\u4e2d"),
      ProgramArgument::OptionWithQuotedValue(u"-l", u"C:\\Program Files\\licmsg.log"),
      ProgramArgument::OptionWithQuotedValue(u"-l", u"C:\\logs dir\\"),
      ProgramArgument::OptionWithQuotedValue(u"-l", u"\\\\server\\share\\"),
      ProgramArgument::OptionWithQuotedValue(u"-l", u""),
      ProgramArgument::OptionWithQuotedValue(u"-l", u"a\" -v9 \"b"),
      ProgramArgument::OptionWithQuotedValue(u"-x\\", u"v w"),
  };
  uint32_t error = 0;
  ASSERT_TRUE(
      platform::StartProgram(test::ToText(TransmitterPath()).c_str(), arguments, true, &error))
      << error;
  Arguments expected;
  for (const ProgramArgument& argument : arguments)
    expected.push_back(Utf16ToUtf8(argument.Text()));
  EXPECT_EQ(std::vector<Arguments>{expected}, ReadStarts(record));
}

TEST_F(LogDeliveryTest, AMissingTransmitterIsFatalAndTheRequestStays) {
  TransmitterAside aside(false);
  SetSendLogsRequested(true);
  EXPECT_EQ(0x8000, LicenseClient_SendLogs(0));
  EXPECT_EQ(std::vector<std::u16string>{u"Failed to find transmitter"}, logger.Texts(kFatal));
  EXPECT_TRUE(SendLogsRequested());
  EXPECT_TRUE(ReadStarts(record).empty());
}

TEST_F(LogDeliveryTest, AFileThatCannotBeStartedIsFatalAndTheRequestStays) {
  TransmitterAside aside(true);
  SetSendLogsRequested(true);
  EXPECT_EQ(0x8000, LicenseClient_SendLogs(1));
  const std::vector<std::u16string> fatal = logger.Texts(kFatal);
  ASSERT_EQ(1u, fatal.size());
  EXPECT_EQ(0u, fatal[0].rfind(u"Failed to spawn (", 0));
  EXPECT_NE(std::u16string::npos, fatal[0].find(u") '" + test::ToText(TransmitterPath()) + u"'"));
  EXPECT_TRUE(SendLogsRequested());
  // The in-progress mark was released.
  logger.Clear();
  EXPECT_EQ(0x8000, LicenseClient_SendLogs(1));
  EXPECT_FALSE(logger.Contains(kInfo, u"Logrelay not started, already running"));
}

TEST_F(LogDeliveryTest, WithoutWaitingTheCallReturnsAndTheTransmitterRuns) {
  // The transmitter keeps running until released: a call that waited for it would not return.
  HoldTransmitters();
  EXPECT_EQ(0, LicenseClient_SendLogs(0));
  EXPECT_TRUE(WaitForStarts(1));
  // A start while that transmitter still runs is not refused: the mark covers only the start.
  EXPECT_EQ(0, LicenseClient_SendLogs(0));
  EXPECT_TRUE(WaitForStarts(2));
  ReleaseTransmitters();
  EXPECT_EQ(2u, ReadStarts(record).size());
}

TEST_F(LogDeliveryTest, TwoThreadsAtOnceStartTheTransmitterOnce) {
  // The transmitter keeps running until released, so the call that starts it is still waiting
  // when the other one comes, however the threads are scheduled.
  HoldTransmitters();
  test::StartGate ready(2);
  int32_t results[2] = {-1, -1};
  std::atomic<int> returned{0};
  auto send = [&](int index) {
    ready.ArriveAndWait();
    results[index] = LicenseClient_SendLogs(1);
    ++returned;
  };
  std::thread first(send, 0);
  std::thread second(send, 1);
  // Until one call has been refused (or, were both let through, a second transmitter started).
  const auto deadline = std::chrono::steady_clock::now() + test::kHangLimit;
  while (returned == 0 && ReadStarts(record).size() < 2 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ReleaseTransmitters();
  first.join();
  second.join();
  std::sort(std::begin(results), std::end(results));
  EXPECT_EQ(0, results[0]);
  EXPECT_EQ(0x8000, results[1]);
  EXPECT_EQ(1u, ReadStarts(record).size());
  EXPECT_TRUE(logger.Contains(kInfo, u"Logrelay not started, already running"));
}

}  // namespace
}  // namespace korvex
