// The heartbeat of Desktop runs, on a clock the tests move: the first period written at the
// start, each period again at its end, shared period ends, the lead time, and the kill event.
#include <gtest/gtest.h>
#include <tarnell/product_runs.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/wide.h"
#include "metering/heartbeat.h"
#include "metering/run_fixture.h"
#include "platform/folders.h"
#include "platform/named_event.h"
#include "platform/process_start.h"
#include "platform/services.h"
#include "support/hang_limit.h"
#include "support/scoped_environment.h"

namespace korvex {
namespace {

constexpr int32_t kWarning = -2;
constexpr int32_t kDebug = -4;
constexpr const char* kEventVariable = "KORVEX_TEST_KILL_EVENT";
constexpr int64_t kStart = test::kRunStart;

int32_t Desktop(int32_t product, uint32_t minutes) {
  return LicenseClient_StartDesktopLicense(product, ToPublic(u"1.0"), minutes, ToPublic(u"pro"));
}

// Start and end of each record, in file order.
std::vector<std::pair<int64_t, int64_t>> Periods(const std::vector<UsageRecord>& records,
                                                 int32_t product) {
  std::vector<std::pair<int64_t, int64_t>> periods;
  for (const UsageRecord& r : records) {
    if (r.productID == product) periods.emplace_back(r.startTime - kStart, r.endTime - kStart);
  }
  return periods;
}

using PeriodList = std::vector<std::pair<int64_t, int64_t>>;

// Whether the heartbeat thread ends before the hang limit; polled, as nothing signals its end.
bool HeartbeatThreadEnds() {
  const auto deadline = std::chrono::steady_clock::now() + test::kHangLimit;
  while (testing::HeartbeatThreadRunning()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class HeartbeatTest : public test::RunFixture {
 protected:
  // Starts a Desktop run and waits until its first line is written and the heartbeat waits.
  void Start(int32_t product, uint32_t minutes) {
    ASSERT_EQ(101, Desktop(product, minutes));
    ASSERT_TRUE(test::AwaitRunThreads());
    ASSERT_NE(-1, clock.WaitForHeartbeatIdle());
  }
  // Moves the clock and returns the end of the heartbeat's next wait, relative to the start.
  int64_t AdvanceTo(int64_t offset) {
    clock.Advance(kStart + offset - clock.Now());
    const int64_t end = clock.WaitForHeartbeatIdle();
    EXPECT_NE(-1, end);
    return end - kStart;
  }
};

TEST_F(HeartbeatTest, FirstPeriodIsWrittenAtTheStartAndEachPeriodAtItsEnd) {
  Start(1001, 10);
  EXPECT_EQ((PeriodList{{0, 600}}), Periods(Logged(), 1001));

  EXPECT_EQ(600, AdvanceTo(539));
  EXPECT_EQ(1u, Logged().size());

  EXPECT_EQ(1200, AdvanceTo(600));
  EXPECT_EQ(1800, AdvanceTo(1200));
  EXPECT_EQ((PeriodList{{0, 600}, {0, 600}, {600, 1200}}), Periods(Logged(), 1001));
  EXPECT_EQ(Logged().size(), Records(ShadowPath()).size());
  EXPECT_TRUE(logger.Contains(kDebug, u"Heartbeat thread starting"));
  EXPECT_TRUE(logger.Contains(kDebug, u"Queing next heartbeat in 600 seconds"));
  EXPECT_TRUE(logger.Contains(
      kDebug,
      u"Heartbeating license user='" + std::u16string(Logged()[0].userName) + u"' product = 1001"));
}

TEST_F(HeartbeatTest, RunsOfOnePeriodReachTheirEndsTogether) {
  Start(1001, 30);
  AdvanceTo(600);
  Start(1002, 30);
  // The second run's first line begins ten minutes before its start call.
  EXPECT_EQ((PeriodList{{0, 1800}}), Periods(Logged(), 1002));
  EXPECT_TRUE(logger.Contains(kDebug, u"Heartbeat adding license found matching duration"));
  EXPECT_TRUE(logger.Contains(kDebug, u"Heartbeating adding license user='" +
                                          std::u16string(Logged()[0].userName) +
                                          u"' product = 1002 endTime 2023-11-14T22:43"));

  EXPECT_EQ(3600, AdvanceTo(1800));
  EXPECT_EQ((PeriodList{{0, 1800}, {0, 1800}}), Periods(Logged(), 1001));
  EXPECT_EQ((PeriodList{{0, 1800}, {0, 1800}}), Periods(Logged(), 1002));
}

TEST_F(HeartbeatTest, APeriodEndingWithinTheLeadIsWrittenInTheSamePass) {
  struct Case {
    int64_t gap;  // seconds between the two period ends
    std::size_t secondRunLines;
  } const cases[] = {{60, 2}, {61, 1}};
  int32_t product = 2000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gap);
    ASSERT_TRUE(testing::ResetHeartbeat());
    const int64_t base = clock.Now() - kStart;
    const int32_t first = ++product;
    const int32_t second = ++product;
    Start(first, 10);  // ends 600 s after base
    AdvanceTo(base + c.gap - 60);
    Start(second, 11);  // ends 660 s after its start
    AdvanceTo(base + 600);
    EXPECT_EQ(2u, Periods(Logged(), first).size());
    EXPECT_EQ(c.secondRunLines, Periods(Logged(), second).size());
  }
}

TEST_F(HeartbeatTest, KillEventFromAnotherProcessEndsTheThreadButNotTheStarts) {
  Start(1001, 10);
  ASSERT_TRUE(testing::HeartbeatThreadRunning());

  char16_t self[4096];
  uint32_t error = 0;
  ASSERT_TRUE(platform::ModuleFileName(nullptr, self, std::size(self), &error)) << error;
  test::ScopedEnvironment name(kEventVariable, Utf16ToUtf8(killEvent.text()));
  const std::vector<std::u16string> arguments = {u"metering_tests",
                                                 u"--gtest_filter=KillEventProcess.DISABLED_Signal",
                                                 u"--gtest_also_run_disabled_tests"};
  ASSERT_TRUE(platform::StartProgram(self, arguments, true, &error)) << error;

  ASSERT_TRUE(HeartbeatThreadEnds());
  EXPECT_TRUE(logger.Contains(kDebug, u"Heartbeat thread received exit message"));

  // Later starts are still written at their start; no heartbeat writes them again.
  ASSERT_EQ(101, Desktop(1002, 10));
  ASSERT_TRUE(test::AwaitRunThreads());
  EXPECT_EQ(2u, testing::HeartbeatRecordCount());
  clock.Advance(3600);
  EXPECT_EQ(2u, Logged().size());
  EXPECT_FALSE(testing::HeartbeatThreadRunning());
}

// Run by the test above in a process of its own.
TEST(KillEventProcess, DISABLED_Signal) {
  const std::optional<std::string> name = test::GetEnvironment(kEventVariable);
  ASSERT_TRUE(name);
  uint32_t error = 0;
  EXPECT_EQ(platform::SignalResult::Signalled,
            platform::SignalNamedEvent(Utf8ToUtf16(*name).c_str(), &error))
      << error;
}

TEST_F(HeartbeatTest, WithoutAKillEventTheThreadStillPausesBetweenPasses) {
  const platform::testing::ScopedServices badName(
      [](platform::Services& s) { s.eventNames.heartbeatKill = u"no/such\\event"; });
  Start(1001, 10);
  EXPECT_FALSE(logger.Texts(kWarning).empty());
  EXPECT_TRUE(logger.Texts(kWarning)[0].starts_with(u"Unable to create handle to kill thread"));
  EXPECT_EQ(600, AdvanceTo(300));
  EXPECT_EQ(1200, AdvanceTo(600));
  EXPECT_EQ(2u, Logged().size());
}

TEST_F(HeartbeatTest, PeriodsBeyond68YearsAreWaitedForNotSpun) {
  // 3,000,000,000 seconds: more than a signed 32-bit difference holds.
  Start(1001, 50000000);
  EXPECT_EQ(3000000000, AdvanceTo(3600));
  EXPECT_EQ(1u, Logged().size());
  EXPECT_TRUE(logger.Contains(kDebug, u"Queing next heartbeat in -1294967296 seconds"));
}

TEST(HeartbeatRealWaitTest, TheThreadWaitsOnTheKillEventAndEndsWhenItIsSignalled) {
  test::TempDir dir;
  test::RegistrySandbox store;
  const test::UniqueEventName name;
  const platform::testing::ScopedServices ownName(
      [&name](platform::Services& s) { s.eventNames.heartbeatKill = name.text(); });
  SetLogDirectory(dir.Text().c_str());
  ASSERT_EQ(101, Desktop(1001, 10));
  ASSERT_TRUE(test::AwaitRunThreads());
  ASSERT_TRUE(testing::HeartbeatThreadRunning());
  uint32_t error = 0;
  EXPECT_EQ(platform::SignalResult::Signalled, platform::SignalNamedEvent(name.get(), &error));
  EXPECT_TRUE(HeartbeatThreadEnds());
  EXPECT_TRUE(testing::ResetHeartbeat());
  platform::SetNormal(dir.Text("licbkup.log").c_str());
  testing::ResetLogDirectory();
}

}  // namespace
}  // namespace korvex
