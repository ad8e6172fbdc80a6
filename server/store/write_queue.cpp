/*
 * A single writer thread drains a bounded queue of batches. Enqueue appends a batch with a promise
 * under the mutex and wakes the writer. Write waits for work, TakeGroup pulls a bounded group
 * under the lock, and Store runs the transaction outside it, so Enqueue can keep adding while the
 * disk is busy. The destructor sets stopping_ and joins, and the writer keeps draining until the
 * queue is empty.
 */
#include "store/write_queue.h"

#include <exception>

namespace plexon {

WriteQueue::WriteQueue(StoreGroup storeGroup, WriteQueueOptions options)
    : storeGroup_(std::move(storeGroup)),
      options_(std::move(options)),
      writer_([this] { Write(); }) {}

WriteQueue::~WriteQueue() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // The notify comes after the lock is released, and the writer's wait predicate sees stopping_
  // even if it was not yet waiting.
  waiting_.notify_one();
  // Write returns only once the queue is empty, and Enqueue refuses new batches after stopping_,
  // so every queued future is settled before the members go.
  writer_.join();
}

std::future<StoreOutcome> WriteQueue::Enqueue(const UsageBatch& batch, int64_t receivedAt) {
  std::future<StoreOutcome> outcome;
  {
    const std::lock_guard lock(mutex_);
    if (stopping_) throw StoreError("the store is closing");
    // Refused rather than waited for: the client is told "busy" and tries again later, instead of
    // holding a request thread while the disk is behind.
    if (queue_.size() >= options_.capacity) throw StoreError("the write queue is full");
    Waiting& waiting = queue_.emplace_back();
    waiting.received = {&batch, receivedAt};
    // The future is taken under the lock, before the writer can pop this entry and move its
    // promise.
    outcome = waiting.outcome.get_future();
  }
  waiting_.notify_one();
  return outcome;
}

void WriteQueue::Write() {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      waiting_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // If stopping_ is set but batches remain, the loop keeps storing them.
      if (queue_.empty()) return;  // stopping, and nothing left
    }
    // This hook runs with the mutex free, so Enqueue can keep filling the queue while a test holds
    // the writer here.
    if (options_.beforeGroup) options_.beforeGroup();
    std::vector<Waiting> group = TakeGroup();
    Store(group);
  }
}

std::vector<WriteQueue::Waiting> WriteQueue::TakeGroup() {
  std::vector<Waiting> group;
  std::size_t records = 0;
  const std::lock_guard lock(mutex_);
  while (!queue_.empty() && group.size() < options_.groupBatches) {
    const std::size_t next = queue_.front().received.batch->records.size();
    // The first batch is always taken, whatever its size. With groupRecords 20000 and batches of
    // 8000 records each, two are taken (16000), and a third would make 24000, so it waits for the
    // next group.
    if (!group.empty() && records + next > options_.groupRecords) break;
    records += next;
    group.push_back(std::move(queue_.front()));
    queue_.pop_front();
  }
  return group;
}

void WriteQueue::Store(std::vector<Waiting>& group) {
  std::vector<ReceivedBatch> batches;
  batches.reserve(group.size());
  for (const Waiting& waiting : group)
    batches.push_back(waiting.received);
  std::vector<StoreOutcome> outcomes;
  std::exception_ptr failure;
  try {
    outcomes = storeGroup_(batches);
    // A count mismatch is treated like a failed transaction, so it takes the batch-by-batch path
    // below.
    if (outcomes.size() != group.size()) throw StoreError("a group's outcomes do not match it");
  } catch (const std::exception&) {
    failure = std::current_exception();
  }
  if (!failure) {
    for (std::size_t i = 0; i < group.size(); ++i)
      group[i].outcome.set_value(outcomes[i]);
    return;
  }
  // A lone batch's failure is its own answer, and retrying it alone would repeat the same
  // transaction.
  if (group.size() == 1) {
    group[0].outcome.set_exception(failure);
    return;
  }
  for (Waiting& waiting : group) {
    try {
      // Each batch gets its own transaction, so one bad batch fails only its own future.
      outcomes = storeGroup_(std::span(&waiting.received, 1));
      if (outcomes.size() != 1) throw StoreError("a batch's outcome is missing");
    } catch (const std::exception&) {
      waiting.outcome.set_exception(std::current_exception());
      continue;
    }
    waiting.outcome.set_value(outcomes[0]);
  }
}

}  // namespace plexon
