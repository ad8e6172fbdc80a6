// The usage collection: loaded records grouped by product id into usage lists, with the records
// of one run over touching periods merged into one.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "metering/usage_record.h"

namespace korvex {

// Records that share product id, feature string, server, site key and client attributes (the
// texts compared case-insensitively). The keys come from the first record added.
struct UsageList {
  std::deque<UsageRecord> records;  // a deque: records are large, and never move once added
};

// Product ids in ascending order; the usage lists of one product id in the order of creation.
using UsageCollection = std::map<int32_t, std::vector<UsageList>>;

// Groups records into a collection as they come, merging each into the first earlier record of
// its list that accepts it (tolerance 2 minutes).
class UsageCollector {
 public:
  explicit UsageCollector(UsageCollection& collection);
  ~UsageCollector();
  UsageCollector(const UsageCollector&) = delete;
  UsageCollector& operator=(const UsageCollector&) = delete;

  // 0; or on a refused record the error, with the collection emptied.
  int32_t Add(const UsageRecord& record);

 private:
  struct Index;
  UsageCollection& collection_;
  std::unique_ptr<Index> index_;
};

// The records of a list, in list order, through a UsageCollector. 0; or on a refused record the
// error, with the collection emptied.
int32_t FillCollection(const std::vector<UsageRecord>& records, UsageCollection& collection);

}  // namespace korvex
