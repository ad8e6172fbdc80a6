// The exported controls against the built-in logger and against a host logger.
#include <tarnell/log_controls.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/wide.h"
#include "diagnostics/built_in_logger.h"
#include "diagnostics/local_logger.h"
#include "diagnostics/logging_testing.h"
#include "logging/current_logger.h"
#include "logging/log.h"
#include "support/capture_logger.h"
#include "support/temp_dir.h"

namespace korvex {
namespace {

// The six enable flags of the built-in logger, Fatal first.
std::vector<bool> Flags() {
  std::vector<bool> flags;
  // Severities are walked from 0 down to -5, so a flag's index is the severity negated: index 0
  // holds severity 0 and index 3 holds severity -3.
  for (int32_t severity = 0; severity >= -5; --severity) {
    flags.push_back(GetLogger()->IsSeverityEnabled(severity));
  }
  return flags;
}

// Every test starts from the reset logging state and leaves it behind again, so a level or host
// logger set by one test cannot leak into the next.
class LogControlsTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ResetLogging(); }
  void TearDown() override { testing::ResetLogging(); }
};

TEST_F(LogControlsTest, SeverityFlagsFollowEachControl) {
  struct Case {
    const char* what;
    void (*apply)();
    std::vector<bool> flags;
  };
  // After a reset every flag is false, so each row lists only what its call turns on. Level -3
  // enables severities 0 to -3, which are indices 0 to 3. Enable value 0x100 has a low byte of 0,
  // so severity -2 stays off. Severity -6 and level 1 lie outside 0 to -5 and enable nothing.
  // Level -9 lies below -5 and enables all six.
  const Case cases[] = {
      {"error on",
       [] { LicenseClient_SetLoggerSeverity(-1, 1); },
       {false, true, false, false, false, false}},
      {"only the low byte counts",
       [] { LicenseClient_SetLoggerSeverity(-2, 0x100); },
       {false, false, false, false, false, false}},
      {"out of range changes nothing",
       [] { LicenseClient_SetLoggerSeverity(-6, 1); },
       {false, false, false, false, false, false}},
      {"level info",
       [] { LicenseClient_SetLoggerSeverityLevel(-3); },
       {true, true, true, true, false, false}},
      {"level below trace",
       [] { LicenseClient_SetLoggerSeverityLevel(-9); },
       {true, true, true, true, true, true}},
      {"level above fatal",
       [] { LicenseClient_SetLoggerSeverityLevel(1); },
       {false, false, false, false, false, false}},
      {"output level warning",
       [] { LicenseClient_SetLoggerOutputLevel(-2); },
       {true, true, true, false, false, false}},
  };
  for (const Case& c : cases) {
    // The reset inside the loop makes each row start from all-false instead of from the previous
    // row's flags.
    testing::ResetLogging();
    c.apply();
    EXPECT_EQ(c.flags, Flags()) << c.what;
  }
  // Severities outside 0 to -5 report disabled even while the last row's output level -2 is in
  // force.
  EXPECT_FALSE(GetLogger()->IsSeverityEnabled(1));
  EXPECT_FALSE(GetLogger()->IsSeverityEnabled(-6));
}

TEST_F(LogControlsTest, RefusedOutputLevelsChangeNothing) {
  LicenseClient_SetLoggerSeverityLevel(-2);
  const std::vector<bool> before = Flags();
  // Output levels 1 and -6 fall outside 0 to -5 and return -126. The flags set by level -2 must
  // survive both refusals.
  EXPECT_EQ(-126, LicenseClient_SetLoggerOutputLevel(1));
  EXPECT_EQ(-126, LicenseClient_SetLoggerOutputLevel(-6));
  EXPECT_EQ(before, Flags());
  EXPECT_EQ(0, LicenseClient_SetLoggerOutputLevel(-5));
  // The accepted level -5 is then reported back as the most verbose severity.
  EXPECT_EQ(-5, GetMostVerboseSeverity());
}

TEST_F(LogControlsTest, BadArgumentsAreRefused) {
  EXPECT_EQ(-126, LicenseClient_SetLogger(nullptr));
  EXPECT_EQ(-126, LicenseClient_SetErrorLogPath(nullptr));
  EXPECT_EQ(-126, LicenseClient_SetErrorLogPath(ToPublic(u"")));
  // The refusals leave the built-in logger in place.
  EXPECT_NE(nullptr, GetBuiltInLogger());  // nothing changed
}

TEST_F(LogControlsTest, AHostLoggerIsUsedAndLeftAlone) {
  test::TempDir dir;
  // Once the capture logger is constructed it is the current logger: the getter returns it and no
  // built-in logger exists.
  test::CaptureLogger host;
  EXPECT_EQ(static_cast<NativeLogging::ILogger*>(&host), LicenseClient_GetLogger());
  EXPECT_EQ(nullptr, GetBuiltInLogger());

  // With a host logger, each control below is either ignored or answered with 0. None of them
  // writes a file, and there is no diagnostic path to report.
  LicenseClient_SetLoggerSeverity(-1, 0);
  LicenseClient_SetLoggerSeverityLevel(1);
  EXPECT_EQ(0, LicenseClient_SetLoggerOutputLevel(0));
  EXPECT_EQ(0, LicenseClient_SetErrorLogPath(ToPublic(dir.Text().c_str())));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  EXPECT_EQ(-5, GetMostVerboseSeverity());  // asked of the host logger
  char16_t path[261];
  EXPECT_EQ(nullptr, GetDiagnosticLogPath(path, 261));

  // Refusals reach the host logger like every other message.
  EXPECT_EQ(-126, LicenseClient_SetLoggerOutputLevel(7));
  // The refusal arrives at severity -4 and names the function and the refused level.
  EXPECT_TRUE(host.Contains(-4, u"LicenseClient_SetLoggerOutputLevel: level 7 refused"));
}

// A host logger whose Warning is held inside the call until released.
class HeldLogger final : public NativeLogging::ILogger {
 public:
  // Blocks the test thread until a Warning call has reached the host logger.
  void WaitUntilEntered() {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [this] { return entered_; });
  }
  // The flag is set under the lock before notifying, so a Warning that checks the predicate cannot
  // miss the release.
  void Release() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      released_ = true;
    }
    changed_.notify_all();
  }
  // Atomic because the caller thread writes it and the test thread reads it.
  std::atomic<bool> finished{false};
  std::atomic<int> calls{0};

  // Wakes WaitUntilEntered, then holds the calling thread here until Release. Because finished is
  // set only after the wait ends, it shows whether the call has left the logger.
  void Warning(const LC_WCHAR*) override {
    std::unique_lock<std::mutex> guard(lock_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(guard, [this] { return released_; });
    finished = true;
  }
  // Every other member only counts calls. IsSeverityEnabled always answers true, so any severity
  // reaches the host.
  bool IsSeverityEnabled(int32_t) override { return Count(), true; }
  void Message(const void*, int32_t, const LC_WCHAR*) override { Count(); }
  void Message(int32_t, const LC_WCHAR*) override { Count(); }
  void MessageFormat(const void*, int32_t, const LC_WCHAR*, ...) override { Count(); }
  void MessageFormat(int32_t, const LC_WCHAR*, ...) override { Count(); }
  void MessageFormatList(const void*, int32_t, const LC_WCHAR*, va_list) override { Count(); }
  void MessageFormatList(int32_t, const LC_WCHAR*, va_list) override { Count(); }
  void Fatal(const LC_WCHAR*) override { Count(); }
  void FatalFormat(const LC_WCHAR*, ...) override { Count(); }
  void Error(const LC_WCHAR*) override { Count(); }
  void ErrorFormat(const LC_WCHAR*, ...) override { Count(); }
  void WarningFormat(const LC_WCHAR*, ...) override { Count(); }
  void Info(const LC_WCHAR*) override { Count(); }
  void InfoFormat(const LC_WCHAR*, ...) override { Count(); }
  void Debug(const LC_WCHAR*) override { Count(); }
  void DebugFormat(const LC_WCHAR*, ...) override { Count(); }
  void Trace(const LC_WCHAR*) override { Count(); }
  void TraceFormat(const LC_WCHAR*, ...) override { Count(); }

 private:
  void Count() { ++calls; }
  std::mutex lock_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
};

TEST_F(LogControlsTest, TakingAHostLoggerBackWaitsForCallsStillInsideIt) {
  // Level -2 is set on the built-in logger before the host replaces it, so the test can check
  // later that the setting survived.
  LicenseClient_SetLoggerSeverityLevel(-2);
  NativeLogging::ILogger* builtIn = LicenseClient_GetLogger();
  HeldLogger host;
  ASSERT_EQ(0, LicenseClient_SetLogger(&host));
  std::thread caller([] { log::Warning(u"held inside the host's logger"); });
  host.WaitUntilEntered();
  // Released at any moment from now on: the withdrawal must not return before the call has
  // come out of the host's logger, which the host may destroy as soon as it returns.
  std::thread releaser([&] { host.Release(); });
  // Withdrawing the host must block until the held Warning returns. The releaser may run before or
  // after this call starts.
  EXPECT_EQ(0, LicenseClient_SetLogger(nullptr));
  // finished is already true here, which shows that the withdrawal waited for the held call.
  EXPECT_TRUE(host.finished);
  caller.join();
  releaser.join();

  // The built-in logger is back as it was, and the host's is no longer called.
  EXPECT_EQ(builtIn, LicenseClient_GetLogger());
  // The built-in logger still has severity -2 enabled, as it was set before the host took over.
  EXPECT_TRUE(builtIn->IsSeverityEnabled(-2));
  const int calls = host.calls;
  log::Error(u"after the withdrawal");
  // An unchanged call count shows that the logging after withdrawal went only to the built-in
  // logger.
  EXPECT_EQ(calls, host.calls);
  // Nothing left to take back.
  EXPECT_EQ(-126, LicenseClient_SetLogger(nullptr));
}

TEST_F(LogControlsTest, TheDiagnosticPathIsCutToTheCapacity) {
  test::TempDir dir;
  ASSERT_EQ(0, LicenseClient_SetErrorLogPath(ToPublic(dir.Text().c_str())));
  // The diagnostic log is the file licmsg.log inside the directory given to SetErrorLogPath.
  const std::u16string full = dir.Text("licmsg.log");
  char16_t small[8];
  // With a capacity of 8, the buffer receives the first 7 characters plus the terminator, and the
  // buffer itself is returned.
  ASSERT_EQ(small, GetDiagnosticLogPath(small, 8));
  EXPECT_EQ(full.substr(0, 7), small);
  EXPECT_EQ(nullptr, GetDiagnosticLogPath(small, 0));
}

}  // namespace
}  // namespace korvex
