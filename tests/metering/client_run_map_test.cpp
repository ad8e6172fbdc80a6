// The client-run map: one usage-log line per client run and period.
#include "metering/client_run_map.h"

#include <gtest/gtest.h>

#include "metering/client_run_map_testing.h"
#include "metering/sample_record.h"
#include "support/capture_logger.h"
#include "support/manual_clock.h"

namespace korvex {
namespace {

constexpr int32_t kInfo = -3;
constexpr int64_t kStart = 1700000000;

class ClientRunMapTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ResetClientRunMap(); }
  void TearDown() override { testing::ResetClientRunMap(); }

  // A client run of 10 minutes starting now, by another process than the last one.
  UsageRecord Run(const char16_t* userSid = u"S-1-5-21-1-2-3-1001", uint32_t duration = 600) {
    UsageRecord r = test::SampleRecord(1001, u"pro", clock.Now(), clock.Now() + duration);
    CopyCut(r.userSID, userSid);
    r.duration = duration;
    r.runType = kRunTypeClient;
    r.processID = ++process;
    r.Validate();
    return r;
  }
  int32_t Check(const UsageRecord& r) { return ClientRunMap::Instance().CheckLicense(r); }

  test::ManualClock clock{kStart};
  test::CaptureLogger logger;
  uint32_t process = 100;
};

TEST_F(ClientRunMapTest, SameRunWithinItsPeriodIsKnownAndNewAfterIt) {
  const UsageRecord run = Run();
  EXPECT_EQ(2, Check(run));
  clock.Advance(300);
  EXPECT_EQ(1, Check(Run()));  // equal values, another process, later start
  clock.Advance(300);
  EXPECT_EQ(1, Check(Run()));  // at its end it has not yet passed
  clock.Advance(1);
  EXPECT_EQ(2, Check(Run()));
  EXPECT_TRUE(logger.Contains(kInfo,
                              u"Dropping expired client lic: user 'S-1-5-21-1-2-3-1001' "
                              u"product: 1001"));
  EXPECT_EQ(1u, testing::ClientRunMapSize());
}

TEST_F(ClientRunMapTest, ADifferentDurationUserOrValueIsAnotherRun) {
  EXPECT_EQ(2, Check(Run()));
  EXPECT_EQ(2, Check(Run(u"S-1-5-21-1-2-3-1001", 1200)));
  EXPECT_EQ(2, Check(Run(u"S-1-5-21-1-2-3-1002")));
  UsageRecord otherVersion = Run();
  CopyCut(otherVersion.Version, u"9.0");
  EXPECT_EQ(2, Check(otherVersion));
  EXPECT_EQ(1, Check(otherVersion));
  EXPECT_EQ(4u, testing::ClientRunMapSize());
}

TEST_F(ClientRunMapTest, CleanupRunsOnTheFirstCheckAndThenEveryThreeHours) {
  EXPECT_EQ(2, Check(Run(u"S-a")));
  EXPECT_EQ(1u, logger.Texts(kInfo).size());
  EXPECT_EQ(u"running client map cleanup last=0 cur=1700000000 split=10800",
            logger.Texts(kInfo)[0]);

  clock.Advance(10800);  // expired, but not three hours past the last cleanup
  EXPECT_EQ(2, Check(Run(u"S-b")));
  EXPECT_EQ(1u, logger.Texts(kInfo).size());
  EXPECT_EQ(2u, testing::ClientRunMapSize());

  clock.Advance(1);
  EXPECT_EQ(2, Check(Run(u"S-c")));
  const auto infos = logger.Texts(kInfo);
  ASSERT_EQ(3u, infos.size());
  EXPECT_EQ(u"running client map cleanup last=1700000000 cur=1700010801 split=10800", infos[1]);
  EXPECT_EQ(
      u"Dropping expired client lic during periodic cleanup: user 'S-a' product: 1001 "
      u"expires=1700000600",
      infos[2]);
  EXPECT_EQ(2u, testing::ClientRunMapSize());  // S-b (still running) and S-c
}

}  // namespace
}  // namespace korvex
