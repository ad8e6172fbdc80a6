// The store on both databases: every case runs on a fresh SQLite file and, when
// PLEXON_TEST_POSTGRES names a server, on a fresh PostgreSQL database.
#include "store/store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>
#include <thread>

#include "store/sql_statements.h"
#include "test_database.h"

namespace plexon {
namespace {

using test::Backend;
using test::TestDatabase;

// Every field except id, times, user and host is fixed, so field-by-field checks know what to
// expect.
UsageRecord Record(const std::string& id, int64_t start, int64_t end,
                   const std::string& user = "mara", const std::string& host = "ws-014") {
  UsageRecord record;
  record.recordId = id;
  record.version = "7.2";
  record.hostName = host;
  record.hostSid = "S-1-5-21-1";
  record.userName = user;
  record.userSid = "S-1-5-21-1-1104";
  record.clientAttributes = "Dept=Design";
  record.startTime = start;
  record.endTime = end;
  return record;
}

// Site key "SITE-1", feature "PRO|EXPORT", country "US" and composedAt 1000 are fixed; productId
// defaults to 4711.
UsageBatch Batch(const std::string& batchId, std::vector<UsageRecord> records,
                 int32_t productId = 4711) {
  UsageBatch batch;
  batch.batchId = batchId;
  batch.productId = productId;
  batch.siteKey = "SITE-1";
  batch.featureString = "PRO|EXPORT";
  batch.country = "US";
  batch.composedAt = 1000;
  batch.records = std::move(records);
  return batch;
}

// Records r0 .. r<count - 1>, an hour each, an hour apart.
std::vector<UsageRecord> Records(int first, int count) {
  // Record i runs from 3600*i to 3600*i+1800. For example, Records(2, 2) gives r2 at 7200..9000
  // and r3 at 10800..12600.
  std::vector<UsageRecord> records;
  for (int i = first; i < first + count; ++i) {
    std::string id = "r";
    id += std::to_string(i);
    records.push_back(Record(id, int64_t{3600} * i, int64_t{3600} * i + 1800));
  }
  return records;
}

// Keeps the order in which ForEachRecord delivers records; the ordering checks below compare whole
// vectors, so that order matters.
std::vector<StoredRecord> All(Store& store, const UsageFilter& filter = {}) {
  std::vector<StoredRecord> records;
  store.ForEachRecord(filter, [&](const StoredRecord& record) { records.push_back(record); });
  return records;
}

std::vector<std::string> Ids(const std::vector<StoredRecord>& records) {
  std::vector<std::string> ids;
  for (const StoredRecord& record : records)
    ids.push_back(record.recordId);
  return ids;
}

std::vector<std::string> Ids(Store& store, const UsageFilter& filter = {}) {
  return Ids(All(store, filter));
}

// Each test runs once per Backend on a database created for it alone.
class StoreTest : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    // The PostgreSQL instance is skipped, not failed, when no server is named.
    if (GetParam() == Backend::kPostgres && !test::PostgresServerUri())
      GTEST_SKIP() << "PLEXON_TEST_POSTGRES is not set: no PostgreSQL server to test against";
    database_ = std::make_unique<TestDatabase>(GetParam());
    store_ = OpenStore(database_->Argument());
  }

  // The database outlives the store that uses it.
  std::unique_ptr<TestDatabase> database_;
  std::unique_ptr<Store> store_;
};

TEST_P(StoreTest, KeepsEveryFieldOfARecord) {
  // The extremes must come back unchanged: product -17, start -5 and end INT64_MAX. receivedAt is
  // StoreBatch's second argument, 99.
  UsageBatch batch = Batch("b1", {Record("r1", -5, INT64_MAX)}, -17);
  batch.records[0].hostSid = "host-sid";
  batch.records[0].userSid = "user-sid";
  batch.records[0].version = "8.0.1";
  ASSERT_EQ(store_->StoreBatch(batch, 99).stored, 1);

  const auto records = All(*store_);
  ASSERT_EQ(records.size(), 1u);
  const StoredRecord& record = records[0];
  EXPECT_EQ(record.recordId, "r1");
  EXPECT_EQ(record.batchId, "b1");
  EXPECT_EQ(record.productId, -17);
  EXPECT_EQ(record.siteKey, "SITE-1");
  EXPECT_EQ(record.featureString, "PRO|EXPORT");
  EXPECT_EQ(record.country, "US");
  EXPECT_EQ(record.version, "8.0.1");
  EXPECT_EQ(record.hostName, "ws-014");
  EXPECT_EQ(record.hostSid, "host-sid");
  EXPECT_EQ(record.userName, "mara");
  EXPECT_EQ(record.userSid, "user-sid");
  EXPECT_EQ(record.clientAttributes, "Dept=Design");
  EXPECT_EQ(record.startTime, -5);
  EXPECT_EQ(record.endTime, INT64_MAX);
  EXPECT_EQ(record.receivedAt, 99);
}

// Deliveries in order, each with what it must store and count as duplicates.
TEST_P(StoreTest, StoresEachRecordOnceAcrossBatches) {
  struct Delivery {
    const char* what;
    UsageBatch batch;
    int stored;
    int duplicates;
  };
  const auto some = [](std::initializer_list<int> numbers) {
    std::vector<UsageRecord> records;
    for (int n : numbers)
      records.push_back(Records(n, 1)[0]);
    return records;
  };
  // The rows depend on each other in order. b1 stores r0..r2. Those records under b2 are still
  // duplicates, because identity follows the record id, not the batch. b3 {2,3,4} adds r3 and r4.
  // {4,5} with no batch id adds only r5. b5 {6,6,5} stores r6 once and counts the second r6 and r5
  // as duplicates.
  const Delivery deliveries[] = {
      {"a new batch", Batch("b1", some({0, 1, 2})), 3, 0},
      {"the same batch again", Batch("b1", some({0, 1, 2})), 0, 3},
      {"its records under another batch id", Batch("b2", some({2, 1, 0})), 0, 3},
      {"an overlapping batch", Batch("b3", some({2, 3, 4})), 2, 1},
      {"no batch id, new and known records", Batch("", some({4, 5})), 1, 1},
      {"no batch id, the same records again", Batch("", some({4, 5})), 0, 2},
      {"an empty batch", Batch("b4", {}), 0, 0},
      {"a record twice in one batch", Batch("b5", some({6, 6, 5})), 1, 2},
  };
  for (const Delivery& delivery : deliveries) {
    SCOPED_TRACE(delivery.what);
    const StoreOutcome outcome = store_->StoreBatch(delivery.batch, 50);
    EXPECT_EQ(outcome.stored, delivery.stored);
    EXPECT_EQ(outcome.duplicates, delivery.duplicates);
  }
  // Seven distinct ids, listed by start time, which here follows the number.
  EXPECT_EQ(Ids(*store_), (std::vector<std::string>{"r0", "r1", "r2", "r3", "r4", "r5", "r6"}));
}

// FindUrl returns nothing on an empty store.
TEST_P(StoreTest, PrefersTheProductsUrlAndReplacesOnSet) {
  EXPECT_FALSE(store_->FindUrl("report", 7));
  store_->SetUrl({"report", 0, "https://wide.example/"});
  store_->SetUrl({"report", 7, "https://seven.example/"});
  store_->SetUrl({"other", 8, "https://other.example/"});

  struct Lookup {
    const char* key;
    int32_t product;
    std::optional<std::string> url;
  };
  const auto check = [&](std::initializer_list<Lookup> lookups) {
    for (const Lookup& lookup : lookups) {
      SCOPED_TRACE(std::string(lookup.key) + " for product " + std::to_string(lookup.product));
      EXPECT_EQ(store_->FindUrl(lookup.key, lookup.product), lookup.url);
    }
  };
  // A product's own entry wins; otherwise the product-0 entry serves any product, negative ones
  // included. Keys are case-sensitive, so "REPORT" finds nothing. "other" has no product-0 entry,
  // so product 0 gets nullopt for it.
  check({{"report", 7, "https://seven.example/"},
         {"report", 8, "https://wide.example/"},
         {"report", 0, "https://wide.example/"},
         {"report", -7, "https://wide.example/"},
         {"other", 8, "https://other.example/"},
         {"other", 0, std::nullopt},
         {"REPORT", 7, std::nullopt}});

  // Setting an existing key and product pair replaces the entry, so three entries remain.
  store_->SetUrl({"report", 7, "https://seven.example/new"});
  check({{"report", 7, "https://seven.example/new"}, {"report", 8, "https://wide.example/"}});
  // Listed by key, then product: "other" first, then report's product 0, then report's product 7.
  const auto urls = store_->ListUrls();
  ASSERT_EQ(urls.size(), 3u);
  EXPECT_EQ(urls[0].key, "other");
  EXPECT_EQ(urls[1].productId, 0);
  EXPECT_EQ(urls[2].productId, 7);
  EXPECT_EQ(urls[2].url, "https://seven.example/new");

  // Removing the product's own entry makes lookups fall back to the wide one. A second removal or
  // a missing key returns false.
  EXPECT_TRUE(store_->RemoveUrl("report", 7));
  check({{"report", 7, "https://wide.example/"}});
  EXPECT_FALSE(store_->RemoveUrl("report", 7));
  EXPECT_FALSE(store_->RemoveUrl("missing", 0));
  EXPECT_TRUE(store_->RemoveUrl("report", 0));
  check({{"report", 7, std::nullopt}});
}

TEST_P(StoreTest, PrefersTheSiteKeysSettingAndReplacesOnSet) {
  EXPECT_FALSE(store_->FindSetting(3, "SITE-1"));
  // The empty site key acts as the default for every site, and an id of INT64_MAX must round-trip.
  store_->SetSetting({3, "", "every site"});
  store_->SetSetting({3, "SITE-1", "site one"});
  store_->SetSetting({INT64_MAX, "", "largest"});

  struct Lookup {
    int64_t setting;
    const char* siteKey;
    std::optional<std::string> value;
  };
  const auto check = [&](std::initializer_list<Lookup> lookups) {
    for (const Lookup& lookup : lookups) {
      SCOPED_TRACE(std::to_string(lookup.setting) + " for '" + lookup.siteKey + "'");
      EXPECT_EQ(store_->FindSetting(lookup.setting, lookup.siteKey), lookup.value);
    }
  };
  check({{3, "SITE-1", "site one"},
         {3, "SITE-2", "every site"},
         {3, "", "every site"},
         {4, "SITE-1", std::nullopt},
         {INT64_MAX, "SITE-1", "largest"}});

  store_->SetSetting({3, "SITE-1", "site one, again"});
  check({{3, "SITE-1", "site one, again"}});
  // Listed by setting id, then site key: (3,""), (3,"SITE-1"), (INT64_MAX,"").
  const auto settings = store_->ListSettings();
  ASSERT_EQ(settings.size(), 3u);
  EXPECT_EQ(settings[0].siteKey, "");
  EXPECT_EQ(settings[1].value, "site one, again");
  EXPECT_EQ(settings[2].settingId, INT64_MAX);

  EXPECT_TRUE(store_->RemoveSetting(3, "SITE-1"));
  check({{3, "SITE-1", "every site"}});
  EXPECT_FALSE(store_->RemoveSetting(3, "SITE-1"));
  EXPECT_FALSE(store_->RemoveSetting(5, ""));
  EXPECT_TRUE(store_->RemoveSetting(3, ""));
  check({{3, "SITE-1", std::nullopt}});
}

TEST_P(StoreTest, ListsMatchingRecordsByStartTime) {
  // Stored out of order; "a" and "b" start at the same time and are listed by identity.
  store_->StoreBatch(
      Batch("b1", {Record("c", 200, 300, "mara", "ws-1"), Record("b", 100, 150, "mara", "ws-2"),
                   Record("a", 100, 120, "jon", "ws-1")}),
      1);
  store_->StoreBatch(
      Batch("b2", {Record("e", INT64_MIN, 0, "jon", "ws-2"), Record("d", 150, 160, "mara", "ws-1")},
            -1),
      1);

  struct Case {
    const char* what;
    UsageFilter filter;
    std::vector<std::string> ids;
  };
  // The aggregate fields run from, to, product, user, host, as the case names below show.
  const auto from = [](int64_t value) { return UsageFilter{value, {}, {}, {}, {}}; };
  // "from and to" 100..200 excludes c, which starts at 200; "all at once" uses 201 so c is
  // included. Product 0 and the empty user name are real values that match no record, not
  // wildcards.
  const Case cases[] = {
      {"everything", {}, {"e", "a", "b", "d", "c"}},
      {"from is inclusive", from(150), {"d", "c"}},
      {"to is exclusive", {{}, 150, {}, {}, {}}, {"e", "a", "b"}},
      {"from and to", {100, 200, {}, {}, {}}, {"a", "b", "d"}},
      {"the smallest start", from(INT64_MIN), {"e", "a", "b", "d", "c"}},
      {"nothing before the largest", from(INT64_MAX), {}},
      {"an empty period", {150, 150, {}, {}, {}}, {}},
      {"a product", {{}, {}, 4711, {}, {}}, {"a", "b", "c"}},
      {"a negative product", {{}, {}, -1, {}, {}}, {"e", "d"}},
      {"product 0 is a product, not all", {{}, {}, 0, {}, {}}, {}},
      {"a user", {{}, {}, {}, "jon", {}}, {"e", "a"}},
      {"an empty user name", {{}, {}, {}, "", {}}, {}},
      {"a host", {{}, {}, {}, {}, "ws-1"}, {"a", "d", "c"}},
      {"all at once", {100, 201, 4711, "mara", "ws-1"}, {"c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Ids(*store_, c.filter), c.ids);
  }
}

TEST_P(StoreTest, PrunesRecordsThatEndedAndForgetsOldBatches) {
  const auto early = Batch("early", {Record("x", 0, 100), Record("y", 0, 500)});
  store_->StoreBatch(early, 10);
  store_->StoreBatch(Batch("late", {Record("z", 600, 700)}), 1000);

  // Prune removes records whose end is strictly before the cutoff.
  EXPECT_EQ(store_->Prune(500), 1);  // x ended before 500; y ended at it
  EXPECT_EQ(Ids(*store_), (std::vector<std::string>{"y", "z"}));
  EXPECT_EQ(store_->Prune(500), 0);

  // The batch "early" is forgotten, but its record y still counts as known.
  const StoreOutcome again = store_->StoreBatch(early, 1001);
  EXPECT_EQ(again.stored, 1);
  EXPECT_EQ(again.duplicates, 1);

  // x, y and z all go. Afterwards "late" stores z again, so that batch id was forgotten too.
  EXPECT_EQ(store_->Prune(INT64_MAX), 3);
  EXPECT_TRUE(All(*store_).empty());
  EXPECT_EQ(store_->StoreBatch(Batch("late", {Record("z", 600, 700)}), 1002).stored, 1);
}

TEST_P(StoreTest, KeepsTextsWithSqlMetacharactersExactly) {
  const std::string texts[] = {
      "it's",
      "say \"hi\"",
      "x'; DROP TABLE usage_records; --",
      "a -- comment",
      "/* not a comment */",
      "back\\slash\\",
      "$1 ? :name @p %s",
      "100% _under_",
      "Grüße, 日本語, emoji \xF0\x9F\x8E\x89",
      "tab\tline\nfeed\r",
      "",
  };
  // n++ is used for the id before n rises, so the first text gets id "id-0" plus the text and
  // times 1..2. The prefix keeps ids distinct even for the empty text.
  int n = 0;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    std::string id = "id-";
    id += std::to_string(n++);
    id += text;
    // The text fills the batch id, site key, feature, user, host and attributes. The second
    // StoreBatch must then find it as a duplicate, so the text also works as a lookup key.
    UsageBatch batch = Batch(text + "/batch", {Record(id, n, n + 1, text, text)});
    batch.siteKey = text;
    batch.featureString = text;
    batch.records[0].clientAttributes = text;
    ASSERT_EQ(store_->StoreBatch(batch, 1).stored, 1);
    ASSERT_EQ(store_->StoreBatch(batch, 1).duplicates, 1);

    // Matching both user and host on the text selects only this loop's record, since every other
    // record carries a different text.
    UsageFilter filter;
    filter.userName = text;
    filter.hostName = text;
    const auto records = All(*store_, filter);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].recordId, id);
    EXPECT_EQ(records[0].batchId, text + "/batch");
    EXPECT_EQ(records[0].siteKey, text);
    EXPECT_EQ(records[0].featureString, text);
    EXPECT_EQ(records[0].userName, text);
    EXPECT_EQ(records[0].hostName, text);
    EXPECT_EQ(records[0].clientAttributes, text);

    store_->SetUrl({text, 1, text + "/url"});
    EXPECT_EQ(store_->FindUrl(text, 1), text + "/url");
    store_->SetSetting({1, text, text + "/value"});
    EXPECT_EQ(store_->FindSetting(1, text), text + "/value");
  }
  // One record, URL and setting per text: eleven of each.
  EXPECT_EQ(All(*store_).size(), std::size(texts));
  EXPECT_EQ(store_->ListUrls().size(), std::size(texts));
  EXPECT_EQ(store_->ListSettings().size(), std::size(texts));
}

// Returns the version from the last row the query yields, or -1 if it yields none.
int64_t SchemaVersion(SqlConnection& connection) {
  int64_t version = -1;
  connection.Run(sql::kSchemaVersion, {}, [&](const SqlRow& row) { version = row.Integer(0); });
  return version;
}

TEST_P(StoreTest, ReopensAndRefusesANewerSchema) {
  store_->StoreBatch(Batch("b1", Records(0, 2)), 1);
  store_->SetUrl({"report", 0, "https://wide.example/"});

  // A second store on the same database, while the first is open, and after it closed: the
  // migrations ran once (running one again fails on the tables it creates).
  auto second = OpenStore(database_->Argument());
  EXPECT_EQ(Ids(*second), (std::vector<std::string>{"r0", "r1"}));
  store_.reset();
  second.reset();
  store_ = OpenStore(database_->Argument());
  EXPECT_EQ(store_->FindUrl("report", 3), "https://wide.example/");
  // The reopened store still knows b1's two records as duplicates.
  EXPECT_EQ(store_->StoreBatch(Batch("b1", Records(0, 2)), 2).duplicates, 2);
  const auto connection = database_->Connect();
  // A fresh database ends with one version per migration.
  EXPECT_EQ(SchemaVersion(*connection), static_cast<int64_t>(Migrations().size()));

  // Records a version one past the known migrations, so opening must fail with StoreError.
  std::string newer = "INSERT INTO schema_version (version, applied_at) VALUES (";
  newer += std::to_string(Migrations().size() + 1);
  newer += ", 0)";
  connection->Script(newer);
  EXPECT_THROW(OpenStore(database_->Argument()), StoreError);
  // The store that is open goes on working.
  EXPECT_EQ(Ids(*store_).size(), 2u);
}

// Several threads deliver the same batches, each in its own order, some under other batch ids
// and with their records reversed: every record is stored once, by exactly one of them.
TEST_P(StoreTest, StoresEachRecordOnceUnderConcurrentDeliveries) {
  // Batch b holds Records(5b, 10): b0 is r0..r9, b1 is r5..r14, and b11 is r55..r64.
  constexpr int kThreads = 4;
  constexpr int kBatches = 12;
  constexpr int kPerBatch = 10;
  std::vector<UsageBatch> batches;
  for (int b = 0; b < kBatches; ++b) {
    // Batches overlap their neighbours by half.
    batches.push_back(Batch("batch-" + std::to_string(b), Records(b * kPerBatch / 2, kPerBatch)));
  }
  // (12 + 1) * 10 / 2 = 65 distinct records, r0..r64.
  const int distinct = (kBatches + 1) * kPerBatch / 2;

  std::vector<int> stored(kThreads, 0);
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      try {
        for (int i = 0; i < kBatches; ++i) {
          // Thread t starts at batch 5t mod 12, so threads 0 to 3 start at 0, 5, 10 and 3, and
          // each goes through all 12.
          UsageBatch batch = batches[static_cast<std::size_t>((i + t * 5) % kBatches)];
          if (t % 2 == 1) {
            std::reverse(batch.records.begin(), batch.records.end());
            batch.batchId += "-reversed";
          }
          stored[static_cast<std::size_t>(t)] += store_->StoreBatch(batch, 1).stored;
        }
      } catch (const std::exception& failure) {
        // Failures are collected per thread, because gtest assertions are only checked on the main
        // thread after join.
        failures[static_cast<std::size_t>(t)] = failure.what();
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();

  for (const std::string& failure : failures)
    EXPECT_EQ(failure, "");
  int sum = 0;
  for (int count : stored)
    sum += count;
  // The stored counts add up to the distinct total only if each record was counted by exactly one
  // thread.
  EXPECT_EQ(sum, distinct);
  const auto ids = Ids(*store_);
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(distinct));
  // The set is only as large as the list if no id is listed twice.
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
}

// Sixteen clients at once, as a busy server has them (on SQLite they meet in the writer's groups,
// on PostgreSQL in concurrent transactions): windows of records that overlap their neighbours by
// half, each client through all windows from its own starting point, odd clients with the
// records reversed under other batch ids. Every identity is stored once, by exactly one batch,
// and each reply accounts for every record of its batch.
TEST_P(StoreTest, StoresEachRecordOnceFromSixteenConcurrentClients) {
  constexpr int kClients = 16;
  constexpr int kWindows = 24;
  constexpr int kPerWindow = 40;
  std::vector<UsageBatch> windows;
  // Window w holds Records(20w, 40): 24 windows cover r0..r499, so distinct is 25 * 40 / 2 = 500.
  for (int w = 0; w < kWindows; ++w)
    windows.push_back(
        Batch("window-" + std::to_string(w), Records(w * kPerWindow / 2, kPerWindow)));
  const int distinct = (kWindows + 1) * kPerWindow / 2;

  std::vector<int> stored(kClients, 0);
  std::vector<std::string> problems(kClients);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      const auto index = static_cast<std::size_t>(c);
      try {
        for (int i = 0; i < kWindows; ++i) {
          // Client c starts at window 3c mod 24, so sixteen clients start at eight different
          // windows.
          UsageBatch batch = windows[static_cast<std::size_t>((i + c * 3) % kWindows)];
          if (c % 2 == 1) {
            std::reverse(batch.records.begin(), batch.records.end());
            batch.batchId += "-reversed";
          }
          const StoreOutcome outcome = store_->StoreBatch(batch, 1);
          // Even under contention, every record of a window must be counted once, either stored or
          // duplicate: 40 in all.
          if (outcome.stored + outcome.duplicates != kPerWindow)
            problems[index] += batch.batchId + " does not add up; ";
          stored[index] += outcome.stored;
        }
      } catch (const std::exception& failure) {
        problems[index] += failure.what();
      }
    });
  }
  for (std::thread& client : clients)
    client.join();

  for (const std::string& problem : problems)
    EXPECT_EQ(problem, "");
  int sum = 0;
  for (int count : stored)
    sum += count;
  EXPECT_EQ(sum, distinct);
  const auto ids = Ids(*store_);
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(distinct));
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
}

INSTANTIATE_TEST_SUITE_P(Databases, StoreTest,
                         testing::Values(Backend::kSqlite, Backend::kPostgres),
                         [](const testing::TestParamInfo<Backend>& param) {
                           // Each instance is named after its backend, so a failure shows which
                           // database it ran on.
                           return std::string(test::BackendName(param.param));
                         });

}  // namespace
}  // namespace plexon
