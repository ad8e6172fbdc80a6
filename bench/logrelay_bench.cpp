// The log transmitter's delivery rate: one in-process run of RunTransmitter over a usage log of
// 20,000 records in four usage lists, delivered to the usage-logging test service on a loopback
// port, beside a baseline that posts the same request bodies with libcurl alone. The log (and its
// shadow copy) is written afresh, and a fresh service started, before each run, outside the timing.
//
// The configuration store and the usage-log directory live in the scratch directory of
// bench_environment.h. Linux only: the baseline is libcurl, the library's transport there.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <tarnell/settings.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/wide.h"
#include "bench_environment.h"
#include "support/usage_logging_server.h"
#include "transmitter.h"
#include "usage_log_lines.h"

namespace {

namespace fs = std::filesystem;
using korvex::test::UsageLoggingServer;

constexpr std::size_t kRecords = 20000;
const bench::UsageLogShape kShape{25, 4, 1};

const std::string& LogText() {
  static const std::string text = [] {
    std::string all;
    for (std::size_t i = 0; i < kRecords; ++i)
      all += bench::UsageLogLine(i, kShape);
    return all;
  }();
  return text;
}

bool WriteFile(const fs::path& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.string().c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

// A fresh service, configured as the server of every product.
std::unique_ptr<UsageLoggingServer> StartService() {
  auto server = std::make_unique<UsageLoggingServer>();
  const std::u16string address = server->Address();
  if (LicenseClient_SetServerName(korvex::ToPublic(address.c_str())) != 0) return nullptr;
  return server;
}

// The usage log and its shadow copy as a host leaves them, nothing else in the directory.
bool PrepareDirectory(const fs::path& directory) {
  bench::RemoveDirectory(directory);
  fs::create_directories(directory);
  return WriteFile(directory / "license.log", LogText()) &&
         WriteFile(directory / "licbkup.log", LogText());
}

logrelay::Options RunOptions(const fs::path& directory) {
  logrelay::Options options;
  options.directory = directory.u16string();
  options.once = true;
  return options;
}

void BM_RunTransmitter(benchmark::State& state) {
  const fs::path directory = bench::Scratch() / "relay";
  const logrelay::Options options = RunOptions(directory);
  // The posts timed apart: the rest of a run is the transmitter's own work on the files.
  double sendSeconds = 0;
  logrelay::Environment environment = logrelay::SystemEnvironment();
  environment.send = [&sendSeconds](const logrelay::UsageBatch& batch,
                                    const logrelay::RequestContext& context) {
    const auto start = std::chrono::steady_clock::now();
    const logrelay::RequestOutcome outcome = logrelay::SendUsageBatch(batch, context);
    sendSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return outcome;
  };
  int64_t requests = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<UsageLoggingServer> server = StartService();
    if (!server || !PrepareDirectory(directory)) {
      state.SkipWithError("cannot prepare the service or the usage log");
      break;
    }
    state.ResumeTiming();
    const logrelay::RunReport report = logrelay::RunTransmitter(options, environment);
    state.PauseTiming();
    const korvex::test::UsageCounts counts = server->Counts();
    if (report.status != logrelay::ExitStatus::Delivered ||
        counts.stored != static_cast<int>(kRecords)) {
      state.SkipWithError("the run did not deliver every record");
      break;
    }
    requests = report.counts.requests;
    server.reset();
    state.ResumeTiming();
  }
  state.counters["records_per_s"] = benchmark::Counter(
      static_cast<double>(kRecords), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["requests"] = static_cast<double>(requests);
  state.counters["send_ms"] =
      benchmark::Counter(1000 * sendSeconds, benchmark::Counter::kAvgIterations);
  state.counters["log_bytes"] = static_cast<double>(LogText().size());
  bench::RemoveDirectory(directory);
}
BENCHMARK(BM_RunTransmitter)->UseRealTime()->Unit(benchmark::kMillisecond);

// The request bodies of one delivery of the log, as the transmitter composed them.
std::vector<std::string> RequestBodies() {
  static const std::vector<std::string> bodies = [] {
    std::vector<std::string> all;
    const fs::path directory = bench::Scratch() / "bodies";
    std::unique_ptr<UsageLoggingServer> server = StartService();
    if (!server || !PrepareDirectory(directory)) return all;
    logrelay::RunTransmitter(RunOptions(directory), logrelay::SystemEnvironment());
    for (const korvex::test::RecordedRequest& request : server->HttpRequests()) {
      if (!request.body.empty()) all.push_back(request.body);
    }
    bench::RemoveDirectory(directory);
    return all;
  }();
  return bodies;
}

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* reply) {
  static_cast<std::string*>(reply)->append(data, size * count);
  return size * count;
}

// Baseline: the same bodies posted one after the other on one kept-alive connection, with the
// call's headers, each reply read whole and checked for an acknowledgement.
void BM_CurlPostBaseline(benchmark::State& state) {
  const std::vector<std::string> bodies = RequestBodies();
  if (bodies.empty()) {
    state.SkipWithError("no request bodies");
    return;
  }
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: text/xml; charset=UTF-8");
  headers = curl_slist_append(
      headers, "SOAPAction: \"http://www.tarnell.com/plexonserver/webservices/LogUsage\"");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers,
                                                                         &curl_slist_free_all);
  std::string reply;
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<UsageLoggingServer> server = StartService();
    const std::string url = "http://127.0.0.1:" + std::to_string(server->Port()) +
                            std::string(korvex::test::kUsageLoggingPath);
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    state.ResumeTiming();
    bool acknowledged = true;
    for (const std::string& body : bodies) {
      reply.clear();
      curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.data());
      curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(body.size()));
      long status = 0;
      acknowledged = acknowledged && curl_easy_perform(curl.get()) == CURLE_OK &&
                     curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
                     status == 200 && reply.find("<Status>0</Status>") != std::string::npos;
    }
    state.PauseTiming();
    if (!acknowledged || server->Counts().stored != static_cast<int>(kRecords)) {
      state.SkipWithError("a post was not acknowledged");
      break;
    }
    server.reset();
    state.ResumeTiming();
  }
  state.counters["records_per_s"] = benchmark::Counter(
      static_cast<double>(kRecords), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["requests"] = static_cast<double>(bodies.size());
}
BENCHMARK(BM_CurlPostBaseline)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
