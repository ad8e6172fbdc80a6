// Many host threads starting runs of all three kinds at once: every accepted run reaches the
// usage log exactly as often as it should, and nothing else does.
#include <gtest/gtest.h>
#include <tarnell/product_runs.h>

#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/wide.h"
#include "metering/run_fixture.h"
#include "support/start_gate.h"

namespace korvex {
namespace {

constexpr int kThreads = 32;
constexpr int kRunsPerThread = 100;

using Counts = std::map<std::u16string, int>;

// A run's feature string: its kind, the host thread and a number, as in "D3-17".
std::u16string Feature(char kind, int t, int number) {
  std::ostringstream text;
  text << kind << t << '-' << number;
  return Utf8ToUtf16(text.str());
}

// Starts run `i` of thread `t` and adds the lines it should produce to `expected`.
void StartRun(int t, int i, Counts& expected) {
  const bool refused = i % 10 == 9;
  const char16_t* version = refused ? u"1.0-beta" : u"1.0";
  const int32_t product = 1000 + t;
  int32_t result = 0;
  std::u16string feature;
  switch (i % 3) {
    case 0:
      feature = Feature('D', t, i);
      result = LicenseClient_StartDesktopLicense(product, ToPublic(version), 10 + i % 7,
                                                 ToPublic(feature.c_str()));
      break;
    case 1: {
      // Two starts of one client run (same user and values): written once.
      feature = Feature('C', t, i / 6);
      const std::u16string sid = u"S-1-5-21-7-" + feature;
      result = LicenseClient_StartClientLicense(
          product, ToPublic(version), 30, ToPublic(u"CLIENT"), ToPublic(u"S-1-5-21-7"),
          ToPublic(u"CORP\\user"), ToPublic(sid.c_str()), nullptr, ToPublic(feature.c_str()));
      break;
    }
    default:
      feature = Feature('S', t, i);
      result = LicenseClient_StartServerLicense(product, ToPublic(version), 15,
                                                ToPublic(u"CORP\\user"), ToPublic(u"S-1-5-21-8"),
                                                nullptr, ToPublic(feature.c_str()));
      break;
  }
  EXPECT_EQ(refused ? -1 : 101, result) << "thread " << t << " run " << i;
  if (!refused) expected[feature] = 1;
}

class RunStressTest : public test::RunFixture {};

TEST_F(RunStressTest, ThreadsStartingRunsOfEveryKindAtOnceWriteEachAcceptedRunOnce) {
  test::StartGate gate(kThreads);
  std::vector<Counts> expected(kThreads);
  std::vector<std::thread> hosts;
  for (int t = 0; t < kThreads; ++t) {
    hosts.emplace_back([&, t] {
      gate.ArriveAndWait();
      for (int i = 0; i < kRunsPerThread; ++i)
        StartRun(t, i, expected[t]);
    });
  }
  for (std::thread& host : hosts)
    host.join();
  ASSERT_TRUE(test::AwaitRunThreads());

  Counts all;
  for (const Counts& counts : expected)
    all.insert(counts.begin(), counts.end());
  for (const auto& file : {LogPath(), ShadowPath()}) {
    SCOPED_TRACE(file.string());
    Counts logged;
    for (const UsageRecord& r : Records(file)) {
      EXPECT_TRUE(r.IsValid);
      ++logged[std::u16string(r.FeatureString)];
    }
    EXPECT_EQ(all.size(), logged.size());
    EXPECT_TRUE(all == logged) << "a run is missing or repeated";
  }
}

}  // namespace
}  // namespace korvex
