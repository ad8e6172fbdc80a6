// One writer thread for a database that has one write lock (SQLite): batches wait in a bounded
// queue, and the writer stores whatever is waiting (up to a group's bounds) in one transaction, so
// that one sync to disk makes a whole group durable, and writers queue instead of polling the lock.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "store/store.h"
#include "store/usage_records.h"

namespace plexon {

struct WriteQueueOptions {
  // Batches that may wait for the writer (besides the group it is storing); one more is refused
  // at once with StoreError.
  std::size_t capacity = 1024;
  // The most a group takes: batches, and records (a single larger batch still goes alone).
  std::size_t groupBatches = 64;
  std::size_t groupRecords = 20000;
  // Called on the writer thread, the queue unlocked, each time it is about to take a group: tests
  // hold the writer here to fill the queue.
  std::function<void()> beforeGroup;
};

class WriteQueue {
 public:
  // Stores a group in one transaction, all or none, returning the outcomes in the group's order;
  // throws StoreError.
  using StoreGroup = std::function<std::vector<StoreOutcome>(std::span<const ReceivedBatch>)>;

  WriteQueue(StoreGroup storeGroup, WriteQueueOptions options);
  // Stores what is still waiting, then ends the writer.
  ~WriteQueue();
  WriteQueue(const WriteQueue&) = delete;
  WriteQueue& operator=(const WriteQueue&) = delete;

  // Queues the batch; the future holds its outcome once the transaction that stored it
  // committed, or the StoreError that left it unstored. `batch` must stay alive until then.
  // Throws StoreError, with nothing queued, when the queue is full.
  std::future<StoreOutcome> Enqueue(const UsageBatch& batch, int64_t receivedAt);

 private:
  struct Waiting {
    ReceivedBatch received;
    std::promise<StoreOutcome> outcome;
  };

  void Write();
  std::vector<Waiting> TakeGroup();
  // A group whose transaction failed is stored again batch by batch, so that one bad batch
  // leaves the others stored.
  void Store(std::vector<Waiting>& group);

  StoreGroup storeGroup_;
  WriteQueueOptions options_;
  std::mutex mutex_;
  std::condition_variable waiting_;
  std::deque<Waiting> queue_;
  bool stopping_ = false;
  std::thread writer_;  // last: starts once the rest is ready
};

}  // namespace plexon
