/*
 * Turns SeedRun descriptions into usage batches and stores each one in a SQLite file inside a
 * scratch folder. A single counter numbers both batches and records, and each number is hashed
 * into an id, so no two Add calls ever produce the same id.
 */
#include "seeded_store.h"

#include <gtest/gtest.h>

#include "common/time_text.h"
#include "services/usage_batch.h"

namespace plexon::test {

namespace {

std::string Numbered(const char* prefix, int number) {
  std::string text = prefix;
  text += std::to_string(number);
  return text;
}

}  // namespace

// A parse failure marks the test failed but still returns 0, so the caller keeps running.
int64_t Instant(const std::string& text) {
  const auto seconds = ParseDateArgument(text);
  EXPECT_TRUE(seconds) << text;
  return seconds.value_or(0);
}

// folder_ is declared before store_, so the folder exists when the path is built, and the store
// closes before the folder is removed.
SeededStore::SeededStore() : store_(OpenStore((folder_.path() / "usage.db").string())) {}

void SeededStore::Add(const SeedRun& run) {
  UsageBatch batch;
  batch.batchId = Sha1Hex(Numbered("batch ", nextId_++));
  batch.productId = run.productId;
  batch.siteKey = run.siteKey;
  batch.featureString = run.featureString;
  batch.country = "US";
  batch.composedAt = Instant(run.start);
  for (const std::string& end : run.ends) {
    UsageRecord record;
    record.recordId = Sha1Hex(Numbered("record ", nextId_++));
    record.version = "7.2";
    record.hostName = run.hostName;
    record.userName = run.userName;
    record.startTime = Instant(run.start);
    record.endTime = Instant(end);
    batch.records.push_back(record);
  }
  const StoreOutcome outcome = store_->StoreBatch(batch, batch.composedAt);
  // ASSERT only returns from Add. Every record must be new: with two ends, stored must be 2.
  ASSERT_EQ(outcome.stored, static_cast<int>(run.ends.size()));
}

}  // namespace plexon::test
