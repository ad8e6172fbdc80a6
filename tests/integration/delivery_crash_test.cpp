// The log transmitter killed at random moments while four processes append to the usage log it
// delivers, then run once to its end: the service holds every record the appenders wrote, once,
// and the directory holds nothing the transmitter made on the way. The program under test is the
// real one (Tarnell.logrelay beside this test), against a usage-logging service in this process.
//
// The kill moments are random but not timed: a kill waits for the transmitter's progress (a number
// of requests the service saw, a claimed shadow copy in the directory) or comes right after the
// start. The seed is printed; KORVEX_CRASH_SEED repeats a run.
#include <gtest/gtest.h>
#include <tarnell/settings.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "base/wide.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "platform/sha1.h"
#include "support/child_process.h"
#include "support/registry_sandbox.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"
#include "support/usage_logging_server.h"

namespace korvex {
namespace {

namespace fs = std::filesystem;

constexpr int kAppenders = 4;
constexpr int kRecordsEach = 200;
constexpr int kKills = 20;
// Runs the appenders' records are spread over (delivery_appender.cpp has the same number).
constexpr int kGatedRuns = 20;
// Runs that end on their own before enough kills came are not counted; this bounds them.
constexpr int kMostRuns = 400;
// The transmitter's exit codes: everything delivered; another transmitter holds the directory,
// which a run right after a kill may see on Windows, where the system releases a killed
// process's file lock in its own time.
constexpr int kDelivered = 0;
constexpr int kAlreadyRunning = 5;

#if defined(_WIN32)
constexpr const char16_t* kTransmitter = u"Tarnell.logrelay.exe";
constexpr const char16_t* kAppender = u"delivery_appender.exe";
#else
constexpr const char16_t* kTransmitter = u"Tarnell.logrelay";
constexpr const char16_t* kAppender = u"delivery_appender";
#endif

uint64_t Seed() {
  if (const std::optional<std::string> text = test::GetEnvironment("KORVEX_CRASH_SEED")) {
    return std::strtoull(text->c_str(), nullptr, 10);
  }
  return std::random_device{}();
}

std::string Sha1Hex(const std::string& bytes) {
  uint8_t digest[20] = {};
  platform::Sha1Provider sha1;
  sha1.Digest(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), digest, sizeof digest);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const uint8_t byte : digest) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0xF]);
  }
  return hex;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);)
    lines.push_back(line);
  return lines;
}

// The names in the directory that the transmitter makes on its way and removes when done.
std::vector<std::string> PassingFiles(const fs::path& directory) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    for (const char* suffix : {".spool", ".trim", ".keep", ".keep-partial"}) {
      if (name.ends_with(suffix)) names.push_back(name);
    }
    if (name != "license.rejected" && name.ends_with(".rejected")) names.push_back(name);
  }
  return names;
}

bool ShadowClaimed(const fs::path& directory) {
  for (const std::string& name : PassingFiles(directory)) {
    if (name.starts_with("licbkup.")) return true;
  }
  return false;
}

// Where a run is killed: right after its start, once the service has seen some more of its
// requests, or once it has claimed the shadow copy to trim it.
struct KillPlan {
  enum class Kind { AtStart, AfterRequests, WhileTrimming } kind = Kind::AtStart;
  int requests = 0;
};

KillPlan ChoosePlan(std::mt19937_64& random) {
  const int pick = std::uniform_int_distribution<int>(0, 9)(random);
  if (pick < 2) return {KillPlan::Kind::AtStart, 0};
  if (pick < 4) return {KillPlan::Kind::WhileTrimming, 0};
  return {KillPlan::Kind::AfterRequests, std::uniform_int_distribution<int>(1, 12)(random)};
}

// Starts a program; Wine, loaded, now and then refuses a process start, which is tried again.
void Start(test::ChildProcess& child, const std::u16string& program,
           const std::vector<std::u16string>& arguments) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (child.Start(program, arguments)) return;
  }
  ADD_FAILURE() << Utf16ToUtf8(program) << " not started, error " << child.result().startError;
}

TEST(DeliveryCrash, AKilledTransmitterLosesNoRecordAndStoresNoneTwice) {
  const uint64_t seed = Seed();
  std::printf("seed %llu (KORVEX_CRASH_SEED repeats it)\n", static_cast<unsigned long long>(seed));
  std::fflush(stdout);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 random(seed);

  test::RegistrySandbox store;
  test::TempDir dir;
  test::UsageLoggingServer server;
  const std::u16string address = server.Address();
  ASSERT_EQ(0, LicenseClient_SetServerName(ToPublic(address.c_str())));
  const fs::path logs = dir.path() / "logs";
  const fs::path gates = dir.path() / "gates";
  fs::create_directories(logs);
  fs::create_directories(gates);
  const auto openGate = [&](const std::string& name) { test::WriteFile(gates / name, ""); };

  const std::u16string bin = test::OwnDirectory();
  std::vector<std::unique_ptr<test::ChildProcess>> appenders;
  for (int i = 0; i < kAppenders; ++i) {
    appenders.push_back(std::make_unique<test::ChildProcess>());
    Start(*appenders.back(), bin + kAppender,
          {test::ToText(logs), Utf8ToUtf16(std::to_string(i)),
           Utf8ToUtf16(std::to_string(kRecordsEach)), address,
           test::ToText(dir.path() / ("lines-" + std::to_string(i))), test::ToText(gates)});
  }
  if (HasFailure()) return;

  const std::vector<std::u16string> arguments = {u"--dir", test::ToText(logs), u"--once"};
  int kills = 0;
  int runs = 0;
  int killsByKind[3] = {};
  // Runs that ended on their own otherwise than delivered or finding the directory held.
  std::vector<std::string> endings;
  while (kills < kKills && runs < kMostRuns) {
    openGate("run-" + std::to_string(runs));
    ++runs;
    const KillPlan plan = ChoosePlan(random);
    const int seen = server.Counts().requests;
    const std::function<bool()> due = [&] {
      switch (plan.kind) {
        case KillPlan::Kind::AtStart:
          return true;
        case KillPlan::Kind::AfterRequests:
          return server.Counts().requests >= seen + plan.requests;
        case KillPlan::Kind::WhileTrimming:
          return ShadowClaimed(logs);
      }
      return true;
    };
    test::ChildProcess transmitter;
    Start(transmitter, bin + kTransmitter, arguments);
    if (HasFailure()) return;
    while (transmitter.Running() && !due())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const test::ChildResult& result = transmitter.Kill();
    if (result.killed) {
      ++kills;
      ++killsByKind[static_cast<int>(plan.kind)];
    } else if (result.crashed ||
               (result.exitCode != kDelivered && result.exitCode != kAlreadyRunning)) {
      endings.push_back("run " + std::to_string(runs) + " ended with " +
                        std::to_string(result.exitCode) + (result.crashed ? " (crash)" : ""));
    }
  }
  openGate("open");
  for (int i = 0; i < kAppenders; ++i) {
    const test::ChildResult& result = appenders[i]->Wait();
    ASSERT_FALSE(result.crashed) << "appender " << i;
    ASSERT_EQ(0, result.exitCode) << "appender " << i;
  }
  ASSERT_EQ(kKills, kills) << "in " << runs << " runs";
  EXPECT_TRUE(endings.empty()) << ::testing::PrintToString(endings);

  // The clean run: delivers what the killed ones left, and the appends after them.
  int lastExit = kAlreadyRunning;
  for (int attempt = 0; attempt < 10 && lastExit == kAlreadyRunning; ++attempt) {
    test::ChildProcess last;
    Start(last, bin + kTransmitter, arguments);
    if (HasFailure()) return;
    lastExit = last.Wait().exitCode;
  }
  ASSERT_EQ(kDelivered, lastExit);

  std::set<std::string> written;
  for (int i = 0; i < kAppenders; ++i) {
    for (const std::string& line :
         Lines(test::ReadFile(dir.path() / ("lines-" + std::to_string(i)))))
      written.insert(Sha1Hex(line));
  }
  ASSERT_EQ(static_cast<std::size_t>(kAppenders * kRecordsEach), written.size());

  const test::UsageCounts counts = server.Counts();
  const std::set<std::string> held = server.Records();
  std::printf(
      "%d runs, %d killed (%d at start, %d after requests, %d while trimming); the service got "
      "%d requests with %d records: %d stored, %d duplicates dropped\n",
      runs + 1, kills, killsByKind[0], killsByKind[1], killsByKind[2], counts.requests,
      counts.records, counts.stored, counts.duplicates);
  std::fflush(stdout);

  std::vector<std::string> lost;
  for (const std::string& id : written) {
    if (!held.contains(id)) lost.push_back(id);
  }
  std::vector<std::string> foreign;
  for (const std::string& id : held) {
    if (!written.contains(id)) foreign.push_back(id);
  }
  EXPECT_EQ(0u, lost.size()) << "records lost, e.g. " << (lost.empty() ? "" : lost.front());
  EXPECT_EQ(0u, foreign.size()) << "records no appender wrote, e.g. "
                                << (foreign.empty() ? "" : foreign.front());
  EXPECT_EQ(static_cast<int>(held.size()), counts.stored) << "a record stored twice";
  EXPECT_EQ(0, counts.refused);

  EXPECT_EQ(std::vector<std::string>{}, PassingFiles(logs));
  EXPECT_FALSE(fs::exists(logs / "license.rejected")) << test::ReadFile(logs / "license.rejected");
  // Everything is delivered, so the shadow copy backs up nothing.
  platform::SetNormal(test::ToText(logs / "licbkup.log").c_str());
  for (const char* name : {"licbkup.log", "license.log"}) {
    const std::vector<std::string> left = Lines(test::ReadFile(logs / name));
    EXPECT_EQ(0u, left.size()) << name << " still holds lines, e.g. "
                               << (left.empty() ? "" : left.front());
  }
}

}  // namespace
}  // namespace korvex
