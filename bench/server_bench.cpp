// plexon-server's ingest rate: usage lists of 1,000 records posted one after another (as a
// transmitter posts them) to the usage-logging service on a loopback port, beside a baseline that
// inserts the same rows into the same schema directly, one transaction per list. SQLite always;
// PostgreSQL too when PLEXON_BENCH_POSTGRES holds a connection URI. Every run stores records the
// database does not hold yet; the request bodies are built before the timing.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/time_text.h"
#include "http/http_front.h"
#include "protocol/record_fields.h"
#include "raw_http_client.h"
#include "services/request_time.h"
#include "services/soap_services.h"
#include "services/usage_batch.h"
#include "soap_post.h"
#include "store/store.h"
#include "usage_request_text.h"

namespace {

namespace fs = std::filesystem;
using plexon::test::RequestText;

constexpr int kListsPerRun = 10;
constexpr int kRecordsPerList = 1000;
const int64_t kNow = *plexon::ParseDateArgument("2026-12-13T12:00:00Z");

// A folder under the system's temporary folder, removed at the end.
struct Scratch {
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "plexon-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

// The lists of one run, each record new: `serial` counts records across runs.
std::vector<RequestText> NewLists(int64_t& serial) {
  std::vector<RequestText> lists(kListsPerRun);
  for (RequestText& list : lists) {
    for (int i = 0; i < kRecordsPerList; ++i, ++serial) {
      const int64_t start = kNow - 86400 + serial % 80000;
      list.records.push_back(RequestText::Record(
          "line " + std::to_string(serial), plexon::FormatInstant(start).substr(0, 16),
          plexon::FormatInstant(start + 60).substr(0, 16), "user" + std::to_string(serial % 50)));
    }
  }
  return lists;
}

std::string Database(benchmark::State& state, const Scratch& scratch) {
  if (state.range(0) == 0) return (scratch.path / "bench.sqlite").string();
  const char* uri = std::getenv("PLEXON_BENCH_POSTGRES");
  return uri ? uri : "";
}

// The PostgreSQL database starts empty for each benchmark; a SQLite file is new anyway.
void EmptyTables(const std::string& database) {
  if (database.rfind("postgres", 0) != 0) return;
  PGconn* db = PQconnectdb(database.c_str());
  PQclear(PQexec(db, "TRUNCATE usage_records, batches"));
  PQfinish(db);
}

void ReportRate(benchmark::State& state, int64_t records) {
  state.counters["records_per_s"] =
      benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}

void BM_ServiceStoresLists(benchmark::State& state) {
  Scratch scratch;
  const std::string database = Database(state, scratch);
  if (database.empty()) {
    state.SkipWithError("PLEXON_BENCH_POSTGRES is not set");
    return;
  }
  auto store = plexon::OpenStore(database);
  EmptyTables(database);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> logFile(
      std::fopen((scratch.path / "log.jsonl").c_str(), "w"), &std::fclose);
  plexon::ServerLog log(logFile.get());
  plexon::SoapServices services(*store, nullptr, log, [] { return kNow; });
  plexon::FrontOptions options;
  options.port = 0;
  plexon::HttpFront front(options, services, *store, log);
  const int port = front.Bind();
  std::thread serving([&] { front.Serve(); });
  // A kept-alive connection, TCP_NODELAY as libcurl, the library's transport, sets it; a new
  // one when the server ends it after its requests per connection.
  std::optional<plexon::testing::RawHttpClient> client(std::in_place, port);

  int64_t serial = 0, records = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::string> bodies;
    for (const RequestText& list : NewLists(serial))
      bodies.push_back(list.Body());
    state.ResumeTiming();
    for (const std::string& body : bodies) {
      const bool sent = client->Send(plexon::testing::SoapPost(
          plexon::kUsageLoggingPath, plexon::testing::kLogUsageAction, body, true));
      const auto reply = sent ? client->ReadResponse() : std::nullopt;
      if (!reply || reply->body.find("<Status>0</Status>") == std::string::npos) {
        state.SkipWithError("a list was not stored");
        break;
      }
      if (reply->Header("Connection") == "close") client.emplace(port);
    }
    records += kListsPerRun * kRecordsPerList;
  }
  ReportRate(state, records);
  front.Stop();
  serving.join();
}

// The rows as the service stores them (same columns, same schema), inserted with the database's
// own interface: one prepared insert per row, one transaction per list.
void BM_DirectInsertBaseline(benchmark::State& state) {
  Scratch scratch;
  const std::string database = Database(state, scratch);
  if (database.empty()) {
    state.SkipWithError("PLEXON_BENCH_POSTGRES is not set");
    return;
  }
  plexon::OpenStore(database);  // the schema
  EmptyTables(database);
  constexpr const char* kInsert =
      "INSERT INTO usage_records (record_id, batch_id, product_id, site_key, feature_string, "
      "country, version, host_name, host_sid, user_name, user_sid, client_attributes, "
      "start_time, end_time, composed_at, received_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, "
      "$9, $10, $11, $12, $13, $14, $15, $16)";
  const bool postgres = state.range(0) == 1;
  sqlite3* lite = nullptr;
  sqlite3_stmt* insert = nullptr;
  PGconn* pg = nullptr;
  if (postgres) {
    pg = PQconnectdb(database.c_str());
    PQclear(PQprepare(pg, "insert", kInsert, 0, nullptr));
  } else {
    sqlite3_open(database.c_str(), &lite);
    sqlite3_exec(lite, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL", nullptr, nullptr,
                 nullptr);
    sqlite3_prepare_v2(lite, kInsert, -1, &insert, nullptr);
  }

  int64_t serial = 0, records = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The rows the service would read from the same lists.
    std::vector<std::vector<std::vector<std::string>>> lists;
    for (const RequestText& list : NewLists(serial)) {
      auto& rows = lists.emplace_back();
      for (const auto& record : list.records) {
        std::vector<std::string> row = {"", "batch", "4711", "SITE-1", "PRO|EXPORT", "US"};
        for (const auto& [name, value] : record) {
          using korvex::protocol::Field;
          using korvex::protocol::NameOf;
          if (name == NameOf(Field::RecordId)) row[0] = *value;
          if (name != NameOf(Field::RecordId) && name != NameOf(Field::StartTime) &&
              name != NameOf(Field::EndTime))
            row.push_back(*value);
        }
        const auto start = plexon::ParseRequestTime(*record[6].second);
        const auto end = plexon::ParseRequestTime(*record[7].second);
        for (const int64_t time : {*start, *end, kNow, kNow})
          row.push_back(std::to_string(time));
        rows.push_back(std::move(row));
      }
    }
    state.ResumeTiming();
    for (const auto& rows : lists) {
      if (postgres) {
        PQclear(PQexec(pg, "BEGIN"));
      } else {
        sqlite3_exec(lite, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
      }
      for (const auto& row : rows) {
        if (postgres) {
          const char* values[16];
          for (int i = 0; i < 16; ++i)
            values[i] = row[static_cast<std::size_t>(i)].c_str();
          PQclear(PQexecPrepared(pg, "insert", 16, values, nullptr, nullptr, 0));
        } else {
          for (int i = 0; i < 16; ++i) {
            const std::string& text = row[static_cast<std::size_t>(i)];
            if (i == 2 || i >= 12) {
              sqlite3_bind_int64(insert, i + 1, std::stoll(text));
            } else {
              sqlite3_bind_text(insert, i + 1, text.c_str(), static_cast<int>(text.size()),
                                SQLITE_STATIC);
            }
          }
          sqlite3_step(insert);
          sqlite3_reset(insert);
        }
      }
      if (postgres) {
        PQclear(PQexec(pg, "COMMIT"));
      } else {
        sqlite3_exec(lite, "COMMIT", nullptr, nullptr, nullptr);
      }
    }
    records += kListsPerRun * kRecordsPerList;
  }
  ReportRate(state, records);
  if (pg) PQfinish(pg);
  sqlite3_finalize(insert);
  sqlite3_close(lite);
}

// What the service does with a list before the database sees it: parse the body and read and
// check the list, for the cost split of the service's figure.
void BM_ReadUsageList(benchmark::State& state) {
  int64_t serial = 0;
  const std::string body = NewLists(serial).front().Body();
  for (auto _ : state) {
    std::string problem;
    const auto document = plexon::SoapDocument::Parse(body, problem);
    const auto method = document->Method(problem);
    benchmark::DoNotOptimize(plexon::ReadUsageBatch(*method, kNow));
  }
  ReportRate(state, state.iterations() * kRecordsPerList);
}
BENCHMARK(BM_ReadUsageList)->Unit(benchmark::kMillisecond);

// Argument 0: SQLite; 1: PostgreSQL.
BENCHMARK(BM_ServiceStoresLists)
    ->ArgName("postgres")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectInsertBaseline)
    ->ArgName("postgres")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
