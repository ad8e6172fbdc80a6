// The time a host thread spends in a start entry point, beside the baseline of creating and
// detaching one thread (the least a call that completes its run on a thread of its own can cost)
// and beside AddRecordToLog alone (the file work the run's thread does afterwards).
//   - StartDesktopLicense / StartServerLicense: the call only; the run's thread completes between
//     iterations, outside the timing;
//   - ...Completed: the call and the completion of the run (identity, heartbeat, both files), as
//     a host calling in a loop would see its throughput.
#include <benchmark/benchmark.h>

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
  for (auto _ : state) {
    korvex::AddRecordToLog(record);
  }
}
BENCHMARK(BM_AddRecordToLog)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
