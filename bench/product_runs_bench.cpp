// The time a host thread spends in a start entry point, beside two baselines: creating and
// detaching one thread, and what a start that waits for its run must do at least (a thread that
// appends the run's line to two files, waited for); and beside AddRecordToLog alone (the file
// work of the run's thread).
//   - StartDesktopLicense / StartServerLicense: the call only; the run's thread completes between
//     iterations, outside the timing;
//   - ...Completed: the call and the completion of the run (identity, heartbeat, both files), as
//     a host calling in a loop would see its throughput.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include <tarnell/product_runs.h>

#include "base/text.h"
#include "base/wide.h"
#include "bench_environment.h"
#include "metering/heartbeat_testing.h"
#include "metering/product_runs_testing.h"
#include "metering/usage_log_files.h"
#include "metering/usage_record.h"
#include "platform/services.h"

namespace {

namespace fs = std::filesystem;
using korvex::ToPublic;

// Starts one run of the kind; 101 when it was accepted.
using StartFunction = int32_t (*)();

int32_t StartDesktop() {
  return LicenseClient_StartDesktopLicense(1001, ToPublic(u"8.11.7"), 10, ToPublic(u"PRO"));
}

int32_t StartServer() {
  return LicenseClient_StartServerLicense(1001, ToPublic(u"8.11.7"), 10, ToPublic(u"CORP\\anna"),
                                          ToPublic(u"S-1-5-21-1000-2000-3000-1101"), nullptr,
                                          ToPublic(u"PRO"));
}

// A fresh usage-log directory and heartbeat for one benchmark; the heartbeat's kill event has a
// name of this program's own, so that no real heartbeat is touched.
class RunSandbox {
 public:
  explicit RunSandbox(const char* name)
      : directory_(bench::Scratch() / name), services_([](korvex::platform::Services& services) {
          services.eventNames.heartbeatKill = u"korvex-bench-kill";
        }) {
    bench::UseLogDirectory(directory_);
    // Past the threshold every start would also start the log transmitter: the figures are of
    // the start itself, with no delivery due.
    korvex::SetLogSizeThreshold(UINT32_MAX);
  }
  ~RunSandbox() {
    korvex::SetLogSizeThreshold(threshold_);
    korvex::testing::WaitForRunThreads();
    korvex::testing::ResetHeartbeat();
    bench::RemoveDirectory(directory_);
  }
  RunSandbox(const RunSandbox&) = delete;
  RunSandbox& operator=(const RunSandbox&) = delete;

 private:
  fs::path directory_;
  korvex::platform::testing::ScopedServices services_;
  const uint32_t threshold_ = korvex::LogSizeThreshold();
};

void BM_CreateAndDetachThreadBaseline(benchmark::State& state) {
  for (auto _ : state) {
    std::thread([] {}).detach();
  }
}
BENCHMARK(BM_CreateAndDetachThreadBaseline)->UseRealTime();

// The record a Server run of this program writes.
korvex::UsageRecord ServerRecord() {
  korvex::UsageRecord record;
  record.SetIdentity(u"PC01.example", u"S-1-5-21-1000-2000-3000", u"CORP\\anna",
                     u"S-1-5-21-1000-2000-3000-1101");
  record.productID = 1001;
  korvex::CopyCut(record.Version, u"8.11.7");
  korvex::CopyCut(record.ActKey, u"1");
  record.SetFeatureString(u"PRO");
  record.startTime = 1700000000;
  record.endTime = 1700000600;
  record.duration = 600;
  record.Validate();
  return record;
}

// A thread created and detached that appends one line to two files, waited for by the caller
// until both are written: the bare work of a start that returns once its run is in both files.
void BM_ThreadAppendingTwoLinesBaseline(benchmark::State& state) {
  const fs::path directory = bench::Scratch() / "start-baseline";
  fs::create_directories(directory);
  const std::string shadow = (directory / "licbkup.log").string();
  const std::string usage = (directory / "license.log").string();
  char16_t text[korvex::kLogLineCapacity];
  if (ServerRecord().ToLogLine(text, korvex::kLogLineCapacity) != 0) {
    state.SkipWithError("the record has no line");
    return;
  }
  const std::string line = korvex::Utf16ToUtf8(text) + "\r\n";
  std::mutex lock;
  std::condition_variable written;
  for (auto _ : state) {
    bool done = false;
    std::thread([&] {
      for (const std::string* path : {&shadow, &usage}) {
        if (std::FILE* file = std::fopen(path->c_str(), "a")) {
          std::fputs(line.c_str(), file);
          std::fclose(file);
        }
      }
      std::lock_guard<std::mutex> guard(lock);
      done = true;
      written.notify_one();
    }).detach();
    std::unique_lock<std::mutex> guard(lock);
    written.wait(guard, [&] { return done; });
  }
  bench::RemoveDirectory(directory);
}
BENCHMARK(BM_ThreadAppendingTwoLinesBaseline)->UseRealTime();

// With `timeCompletion` the wait for the run's thread is timed too.
void MeasureStart(benchmark::State& state, const char* name, StartFunction start,
                  bool timeCompletion) {
  RunSandbox sandbox(name);
  for (auto _ : state) {
    if (start() != 101) {
      state.SkipWithError("the run was refused");
      break;
    }
    if (!timeCompletion) state.PauseTiming();
    korvex::testing::WaitForRunThreads();
    if (!timeCompletion) state.ResumeTiming();
  }
}

void BM_StartDesktopLicense(benchmark::State& state) {
  MeasureStart(state, "desktop", &StartDesktop, false);
}
void BM_StartServerLicense(benchmark::State& state) {
  MeasureStart(state, "server", &StartServer, false);
}
void BM_StartDesktopLicenseCompleted(benchmark::State& state) {
  MeasureStart(state, "desktop-completed", &StartDesktop, true);
}
void BM_StartServerLicenseCompleted(benchmark::State& state) {
  MeasureStart(state, "server-completed", &StartServer, true);
}
BENCHMARK(BM_StartDesktopLicense)->UseRealTime();
BENCHMARK(BM_StartServerLicense)->UseRealTime();
BENCHMARK(BM_StartDesktopLicenseCompleted)->UseRealTime();
BENCHMARK(BM_StartServerLicenseCompleted)->UseRealTime();

// The record a Server run writes, appended directly.
void BM_AddRecordToLog(benchmark::State& state) {
  RunSandbox sandbox("append");
  const korvex::UsageRecord record = ServerRecord();
  for (auto _ : state) {
    korvex::AddRecordToLog(record);
  }
}
BENCHMARK(BM_AddRecordToLog)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
