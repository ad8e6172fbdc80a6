// plexon-server's store under concurrent clients: each client thread stores fresh 100-record
// batches through the Store interface (StoreBatch, which returns once the batch is durable) for a
// fixed time, and the program prints the records stored per second over all clients and the p50
// and p99 of one batch's latency. SQLite always (a new file per run, WAL, a full sync at each
// commit); PostgreSQL too when PLEXON_TEST_POSTGRES (or PLEXON_BENCH_POSTGRES) holds a URI, its
// tables emptied before each run. Only the Store interface is used, so the same source measures
// older trees.
//
//   store_clients_bench [--seconds S] [--clients 1,16,64] [--only sqlite|postgresql]
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "store/postgres_connection.h"
#include "store/store.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Each FreshBatch call moves a client's serial on by this many, so no two batches of one client
// share a record id.
constexpr int kRecordsPerBatch = 100;

// Totals of one Measure run over all clients: records is what StoreBatch reported as stored, and
// batches, p50Ms and p99Ms cover only the batches that returned without StoreError.
struct Result {
  int64_t records = 0;
  int64_t batches = 0;
  int64_t refused = 0;  // StoreError: the service would answer "busy"
  double seconds = 0;
  double p50Ms = 0;
  double p99Ms = 0;
};

// A batch of records no run has stored: client, then a serial of the client's, as 40 hex digits.
plexon::UsageBatch FreshBatch(int client, int64_t& serial) {
  plexon::UsageBatch batch;
  char batchId[41];
  // The client as 8 hex digits, a 'b', then the serial of the batch's first record as 31 hex
  // digits: 40 characters and the terminator fill the 41-byte buffer.
  std::snprintf(batchId, sizeof batchId, "%08xb%031llx", static_cast<unsigned>(client),
                static_cast<unsigned long long>(serial));
  batch.batchId = batchId;
  batch.productId = 4711;
  batch.siteKey = "SITE-1";
  batch.featureString = "PRO|EXPORT";
  batch.country = "US";
  batch.composedAt = 1'800'000'000;
  batch.records.reserve(kRecordsPerBatch);
  // The serial grows per record, so a client's first batch uses serials 0 to 99 and its next batch
  // id carries serial 100 (hex 64).
  for (int i = 0; i < kRecordsPerBatch; ++i, ++serial) {
    char id[41];
    std::snprintf(id, sizeof id, "%08x%032llx", static_cast<unsigned>(client),
                  static_cast<unsigned long long>(serial));
    plexon::UsageRecord record;
    record.recordId = id;
    record.version = "7.2.1";
    record.hostName = "ws-" + std::to_string(serial % 200);
    record.hostSid = "S-1-5-21-3623811015-3361044348-30300820";
    record.userName = "user" + std::to_string(serial % 50);
    record.userSid = "S-1-5-21-3623811015-3361044348-30300820-1013";
    record.clientAttributes = "Dept=Design;Site=Lyon";
    // The modulo binds before the multiply, so start times move a minute per record and wrap after
    // 80000 records: serial 80001 starts at 1'700'000'060.
    record.startTime = 1'700'000'000 + serial % 80000 * 60;
    record.endTime = record.startTime + 3600;
    batch.records.push_back(std::move(record));
  }
  return batch;
}

// Takes the element at floor(fraction * (n - 1)) with nth_element, which reorders `values` in
// part; 200 latencies at 0.99 give index 197. Empty input gives 0.
double Percentile(std::vector<double>& values, double fraction) {
  if (values.empty()) return 0;
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index),
                   values.end());
  return values[index];
}

// Each thread writes only its own slot of latencies, stored and refused, so no lock is taken; join
// makes those writes visible before they are summed.
Result Measure(plexon::Store& store, int clients, double seconds) {
  std::atomic<bool> stop{false};
  std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
  std::vector<int64_t> stored(static_cast<std::size_t>(clients), 0);
  std::vector<int64_t> refused(static_cast<std::size_t>(clients), 0);
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      const auto index = static_cast<std::size_t>(c);
      int64_t serial = 0;
      while (!stop.load(std::memory_order_relaxed)) {
        // The batch is built before `sent` is taken, so making the records stays out of the
        // latency.
        const plexon::UsageBatch batch = FreshBatch(c, serial);
        const auto sent = Clock::now();
        try {
          stored[index] += store.StoreBatch(batch, 1'800'000'000).stored;
          // Only batches that return are timed; a refused batch is counted but never enters the
          // percentiles.
          latencies[index].push_back(
              std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        } catch (const plexon::StoreError&) {
          ++refused[index];
        }
      }
    });
  }
  // A client may be inside StoreBatch when stop is set; it finishes that batch, so the elapsed
  // time is taken after the joins.
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (std::thread& thread : threads)
    thread.join();
  Result result;
  // Records per second divide by this real span, not by the requested seconds.
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  for (int c = 0; c < clients; ++c) {
    const auto index = static_cast<std::size_t>(c);
    result.records += stored[index];
    result.refused += refused[index];
    all.insert(all.end(), latencies[index].begin(), latencies[index].end());
  }
  result.batches = static_cast<int64_t>(all.size());
  result.p50Ms = Percentile(all, 0.50);
  result.p99Ms = Percentile(all, 0.99);
  return result;
}

void Print(const char* database, int clients, const Result& result) {
  // One row of the markdown table whose header main prints.
  std::printf("| %-10s | %3d | %9.0f | %8lld | %8.1f | %8.1f | %4lld |\n", database, clients,
              static_cast<double>(result.records) / result.seconds,
              static_cast<long long>(result.batches), result.p50Ms, result.p99Ms,
              static_cast<long long>(result.refused));
  std::fflush(stdout);
}

// Each comma-separated piece goes through atoi: "1,16,64" gives {1, 16, 64}, and "1,,4" gives {1,
// 0, 4} because atoi(",4") is 0.
std::vector<int> ClientCounts(const char* list) {
  std::vector<int> counts;
  for (const char* at = list; *at;) {
    counts.push_back(std::atoi(at));
    const char* comma = std::strchr(at, ',');
    if (!comma) break;
    at = comma + 1;
  }
  return counts;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 5;
  std::vector<int> clientCounts = {1, 16, 64};
  std::string only;
  // Arguments are read in pairs, so an unknown option skips the word after it, and a last option
  // without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
    if (std::strcmp(argv[i], "--clients") == 0) clientCounts = ClientCounts(argv[i + 1]);
    if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
  }
  const char* postgres = std::getenv("PLEXON_TEST_POSTGRES");
  // An unset or empty first variable falls back to the second.
  if (!postgres || !*postgres) postgres = std::getenv("PLEXON_BENCH_POSTGRES");

  std::printf("| database   | clients | records/s | batches | p50 (ms) | p99 (ms) | busy |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  try {
    if (only.empty() || only == "sqlite") {
      std::string pattern = (fs::temp_directory_path() / "plexon-store-bench-XXXXXX").string();
      // mkdtemp fills in the X characters in place; on failure the program exits with 1 before any
      // SQLite row is printed.
      if (!::mkdtemp(pattern.data())) return 1;
      const fs::path folder = pattern;
      for (const int clients : clientCounts) {
        const std::string file = (folder / ("bench-" + std::to_string(clients) + ".db")).string();
        {
          const auto store = plexon::OpenStore(file);
          Print("SQLite", clients, Measure(*store, clients, seconds));
        }
        // The database and its WAL and shared-memory files go after each run, so every client
        // count starts on a new file.
        for (const char* suffix : {"", "-wal", "-shm"})
          fs::remove(file + suffix);
      }
      fs::remove_all(folder);
    }
    if ((only.empty() || only == "postgresql") && postgres && *postgres) {
      for (const int clients : clientCounts) {
        // A new store per client count; its tables are emptied through a separate connection after
        // it opens and before the measurement.
        const auto store = plexon::OpenStore(postgres);
        plexon::ConnectPostgres(postgres)->Script("TRUNCATE usage_records, batches");
        Print("PostgreSQL", clients, Measure(*store, clients, seconds));
      }
    }
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "store_clients_bench: %s\n", failure.what());
    return 1;
  }
  return 0;
}
