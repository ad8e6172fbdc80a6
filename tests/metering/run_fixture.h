// A sandbox for product runs: its own usage-log directory, configuration store, logger, clock and
// kill-event name; every run thread completed and the heartbeat ended before the next test.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "metering/client_run_map_testing.h"
#include "metering/heartbeat_testing.h"
#include "metering/log_delivery_testing.h"
#include "metering/log_directory.h"
#include "metering/log_directory_testing.h"
#include "metering/product_runs_testing.h"
#include "metering/send_logs_flag.h"
#include "metering/usage_log_files.h"
#include "metering/usage_record.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/services.h"
#include "support/capture_logger.h"
#include "support/event_name.h"
#include "support/hang_limit.h"
#include "support/manual_clock.h"
#include "support/registry_sandbox.h"
#include "support/temp_dir.h"

namespace korvex::test {

// 2023-11-14T22:13:20Z
inline constexpr int64_t kRunStart = 1700000000;

// Waits until every run handed to a thread of its own has been completed. The library's hook gives
// up after a minute; thousands of runs under Wine or the sanitizers on a loaded machine may take
// longer, so only a hang fails here.
inline bool AwaitRunThreads() {
  const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
  while (!korvex::testing::WaitForRunThreads()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
  return true;
}

class RunFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    services.emplace([this](platform::Services& s) {
      s.pause = [](uint32_t) {};
      s.eventNames.heartbeatKill = killEvent.text();
    });
    testing::ResetLogDelivery();
    testing::ResetClientRunMap();
    SetLogDirectory(dir.Text().c_str());
    SetSendLogsRequested(false);
    // No log delivery from these tests.
    SetLogSizeThreshold(0xFFFFFFFF);
  }
  void TearDown() override {
    EXPECT_TRUE(AwaitRunThreads());
    EXPECT_TRUE(testing::ResetHeartbeat());
    testing::ResetClientRunMap();
    platform::SetNormal(test::ToText(ShadowPath()).c_str());
    testing::ResetLogDirectory();
    testing::ResetLogDelivery();
    services.reset();
    SetLogSizeThreshold(kDefaultLogSizeThreshold);
    SetSendLogsRequested(false);
  }

  std::filesystem::path LogPath() const { return dir.path() / "license.log"; }
  std::filesystem::path ShadowPath() const { return dir.path() / "licbkup.log"; }

  // The records of a usage-log file, in file order; a line that is not one fails the test.
  static std::vector<UsageRecord> Records(const std::filesystem::path& file) {
    std::vector<UsageRecord> records;
    std::istringstream text(ReadFile(file));
    for (std::string line; std::getline(text, line);) {
      UsageRecord r;
      EXPECT_EQ(0, r.InitFromLogLine(Utf8ToUtf16(line + '\n'))) << line;
      records.push_back(r);
    }
    return records;
  }
  std::vector<UsageRecord> Logged() const { return Records(LogPath()); }

  TempDir dir;
  RegistrySandbox store;
  CaptureLogger logger;
  ManualClock clock{kRunStart};
  const UniqueEventName killEvent;
  // No pause between open attempts, and the kill event of the test's own name.
  std::optional<platform::testing::ScopedServices> services;
};

}  // namespace korvex::test
