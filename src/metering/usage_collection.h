// The usage collection: loaded records grouped by product id into usage lists, with the records
// of one run over touching periods merged into one.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "metering/usage_record.h"

namespace korvex {

// Records that share product id, feature string, server, site key and client attributes (the
// texts compared case-insensitively). The keys come from the first record added.
struct UsageList {
  std::vector<UsageRecord> records;
};

// Product ids in ascending order; the usage lists of one product id in the order of creation.
using UsageCollection = std::map<int32_t, std::vector<UsageList>>;

// Groups the records, in list order, merging each into the first earlier record of its list
// that accepts it (tolerance 2 minutes). 0; or on a refused record the error, with the
// collection emptied.
int32_t FillCollection(const std::vector<UsageRecord>& records, UsageCollection& collection);

}  // namespace korvex
