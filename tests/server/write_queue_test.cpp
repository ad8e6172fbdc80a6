// The one writer of a SQLite store: groups taken from the queue within their bounds, a full queue
// refused at once, a record in two batches of one group stored once, a failing batch that leaves
// the rest of its group stored, and a queue that stores what waits before it ends. The writer is
// held at a gate (its beforeGroup hook) while a test fills the queue, so what makes a group does
// not depend on scheduling.
#include "store/write_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "store/sql_store.h"
#include "store/sqlite_connection.h"
#include "test_database.h"

namespace plexon {
namespace {

// Holds the writer until opened; counts the groups it was about to take.
class Gate {
 public:
  void Pass() {
    std::unique_lock lock(mutex_);
    ++arrivals_;
    changed_.wait(lock, [&] { return open_; });
  }
  void Open() {
    {
      const std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  int Arrivals() {
    const std::lock_guard lock(mutex_);
    return arrivals_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int arrivals_ = 0;
};

UsageBatch Batch(const std::string& batchId, const std::vector<std::string>& ids) {
  UsageBatch batch;
  batch.batchId = batchId;
  batch.productId = 4711;
  batch.siteKey = "SITE-1";
  batch.featureString = "PRO";
  batch.country = "US";
  batch.composedAt = 1000;
  int64_t start = 0;
  for (const std::string& id : ids) {
    UsageRecord record;
    record.recordId = id;
    record.userName = "mara";
    record.hostName = "ws-014";
    record.startTime = start;
    record.endTime = start + 60;
    start += 60;
    batch.records.push_back(record);
  }
  return batch;
}

// n batches of `size` records each, all new.
std::vector<UsageBatch> Batches(int n, int size) {
  std::vector<UsageBatch> batches;
  for (int b = 0; b < n; ++b) {
    // Appended piece by piece: GCC 12 warns falsely on a literal plus a temporary string.
    std::string batchId = "batch-";
    batchId += std::to_string(b);
    std::vector<std::string> ids;
    for (int r = 0; r < size; ++r) {
      std::string id = batchId;
      id += "-r";
      id += std::to_string(r);
      ids.push_back(id);
    }
    batches.push_back(Batch(batchId, ids));
  }
  return batches;
}

void ExpectOutcome(std::future<StoreOutcome>& future, int stored, int duplicates) {
  const StoreOutcome outcome = future.get();
  EXPECT_EQ(outcome.stored, stored);
  EXPECT_EQ(outcome.duplicates, duplicates);
}

// A group writer that stores nothing and notes the size of each group it was given.
struct GroupSizes {
  std::mutex mutex;
  std::vector<std::size_t> batches;
  WriteQueue::StoreGroup Writer() {
    return [this](std::span<const ReceivedBatch> group) {
      const std::lock_guard lock(mutex);
      batches.push_back(group.size());
      return std::vector<StoreOutcome>(group.size());
    };
  }
};

TEST(WriteQueueTest, TakesWhatWaitsUpToTheGroupsBounds) {
  Gate gate;
  GroupSizes sizes;
  const std::vector<UsageBatch> small = Batches(100, 1);
  const std::vector<UsageBatch> large = Batches(5, 100);
  {
    WriteQueueOptions options;
    options.groupBatches = 64;
    options.groupRecords = 250;
    options.beforeGroup = [&] { gate.Pass(); };
    WriteQueue queue(sizes.Writer(), options);
    std::vector<std::future<StoreOutcome>> outcomes;
    for (const UsageBatch& batch : small)
      outcomes.push_back(queue.Enqueue(batch, 1));
    for (const UsageBatch& batch : large)
      outcomes.push_back(queue.Enqueue(batch, 1));
    gate.Open();
    for (auto& outcome : outcomes)
      outcome.get();
  }
  // 64 batches at most; then 36 small ones (36 records) and two large ones (236 records): a
  // third would pass 250; then two and two, then the last.
  EXPECT_EQ(sizes.batches, (std::vector<std::size_t>{64, 38, 2, 1}));
}

TEST(WriteQueueTest, ALargerBatchThanAGroupTakesGoesAlone) {
  Gate gate;
  GroupSizes sizes;
  const std::vector<UsageBatch> batches = Batches(3, 30);
  {
    WriteQueueOptions options;
    options.groupRecords = 20;
    options.beforeGroup = [&] { gate.Pass(); };
    WriteQueue queue(sizes.Writer(), options);
    std::vector<std::future<StoreOutcome>> outcomes;
    for (const UsageBatch& batch : batches)
      outcomes.push_back(queue.Enqueue(batch, 1));
    gate.Open();
    for (auto& outcome : outcomes)
      outcome.get();
  }
  EXPECT_EQ(sizes.batches, (std::vector<std::size_t>{1, 1, 1}));
}

TEST(WriteQueueTest, RefusesABatchAtOnceWhenTheQueueIsFull) {
  Gate gate;
  GroupSizes sizes;
  const std::vector<UsageBatch> batches = Batches(3, 1);
  WriteQueueOptions options;
  options.capacity = 2;
  options.beforeGroup = [&] { gate.Pass(); };
  WriteQueue queue(sizes.Writer(), options);
  auto first = queue.Enqueue(batches[0], 1);
  auto second = queue.Enqueue(batches[1], 1);
  // The writer is held before it takes anything: both still wait, and the third finds no room.
  EXPECT_THROW(queue.Enqueue(batches[2], 1), StoreError);
  gate.Open();
  first.get();
  second.get();
  // Room again once the writer took them.
  queue.Enqueue(batches[2], 1).get();
}

// The writer of a SqlStore on a fresh SQLite file, as OpenStore makes it, held at a gate.
class SqliteWriteQueueTest : public testing::Test {
 protected:
  void SetUp() override {
    database_ = std::make_unique<test::TestDatabase>(test::Backend::kSqlite);
    const std::string path = database_->Argument();
    store_ = std::make_unique<SqlStore>([path] { return ConnectSqlite(path); });
    WriteQueueOptions options;
    options.beforeGroup = [this] { gate_.Pass(); };
    queue_ = std::make_unique<WriteQueue>(
        [this](std::span<const ReceivedBatch> group) { return store_->StoreBatches(group); },
        options);
  }

  void TearDown() override {
    gate_.Open();
    queue_.reset();
  }

  std::vector<std::string> StoredIds() {
    std::vector<std::string> ids;
    store_->ForEachRecord({}, [&](const StoredRecord& record) { ids.push_back(record.recordId); });
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  std::unique_ptr<test::TestDatabase> database_;
  std::unique_ptr<SqlStore> store_;
  Gate gate_;
  std::unique_ptr<WriteQueue> queue_;
};

TEST_F(SqliteWriteQueueTest, StoresARecordInTwoBatchesOfOneGroupOnce) {
  const UsageBatch first = Batch("x", {"a", "b"});
  const UsageBatch second = Batch("y", {"c", "b"});
  const UsageBatch noId = Batch("", {"c", "d", "d"});
  const UsageBatch firstAgain = Batch("x", {"a", "b"});
  auto outcomes = std::vector<std::future<StoreOutcome>>();
  outcomes.push_back(queue_->Enqueue(first, 1));
  outcomes.push_back(queue_->Enqueue(second, 1));
  outcomes.push_back(queue_->Enqueue(noId, 1));
  outcomes.push_back(queue_->Enqueue(firstAgain, 1));
  gate_.Open();
  ExpectOutcome(outcomes[0], 2, 0);
  ExpectOutcome(outcomes[1], 1, 1);  // b came with the first
  ExpectOutcome(outcomes[2], 1, 2);  // c came with the second; d twice in the batch itself
  ExpectOutcome(outcomes[3], 0, 2);  // a batch identity the group already stored
  EXPECT_EQ(gate_.Arrivals(), 1) << "the batches were not stored as one group";
  EXPECT_EQ(StoredIds(), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST_F(SqliteWriteQueueTest, AFailingBatchLeavesTheOthersOfItsGroupStored) {
  // The database itself refuses one record, as a full disk or a broken row would.
  database_->Connect()->Script(
      "CREATE TRIGGER refuse_poison BEFORE INSERT ON usage_records "
      "WHEN NEW.record_id = 'poison' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const UsageBatch good = Batch("good", {"a"});
  const UsageBatch bad = Batch("bad", {"b", "poison"});
  const UsageBatch after = Batch("after", {"c", "b"});
  auto goodOutcome = queue_->Enqueue(good, 1);
  auto badOutcome = queue_->Enqueue(bad, 1);
  auto afterOutcome = queue_->Enqueue(after, 1);
  gate_.Open();
  ExpectOutcome(goodOutcome, 1, 0);
  EXPECT_THROW(badOutcome.get(), StoreError);
  // The bad batch kept nothing, so its b is new to the batch after it.
  ExpectOutcome(afterOutcome, 2, 0);
  EXPECT_EQ(StoredIds(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(SqliteWriteQueueTest, StoresWhatWaitsBeforeItEnds) {
  const std::vector<UsageBatch> batches = Batches(5, 3);
  std::vector<std::future<StoreOutcome>> outcomes;
  for (const UsageBatch& batch : batches)
    outcomes.push_back(queue_->Enqueue(batch, 1));
  // Ended while the writer is still held (or just after the gate opened): either way every
  // waiting batch is stored before the queue is gone.
  std::thread ending([&] { queue_.reset(); });
  gate_.Open();
  ending.join();
  for (auto& outcome : outcomes)
    ExpectOutcome(outcome, 3, 0);
  EXPECT_EQ(StoredIds().size(), 15u);
}

}  // namespace
}  // namespace plexon
