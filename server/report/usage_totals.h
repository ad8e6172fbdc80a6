// The sums the usage report shows, gathered while the store streams the records: runs and
// metered time by product, feature string, user and host, and metered time by day and product.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "store/store.h"

namespace plexon {

struct RowKey {
  int32_t productId = 0;
  std::string featureString;
  std::string userName;
  std::string hostName;

  auto operator<=>(const RowKey&) const = default;
};

struct RowTotals {
  int64_t runs = 0;
  int64_t records = 0;
  int64_t seconds = 0;  // metered time of the runs
  int64_t firstStart = 0;
  int64_t lastEnd = 0;
};

struct DayKey {
  int64_t day = 0;  // midnight UTC
  int32_t productId = 0;

  auto operator<=>(const DayKey&) const = default;
};

// A run is the records with the same product, site key, feature string, host, user and start:
// the heartbeat writes a record for each stretch of one long run, all with the run's start and
// each with a later end. A run counts from its start to its latest end, and all of its time
// goes to the UTC day of its start, so a day's figure never changes when later days come in.
class UsageTotals {
 public:
  // Takes the records by start time, as Store::ForEachRecord gives them. Only the runs of the
  // current start time are held open: once a later start comes, none of them can grow.
  void Add(const StoredRecord& record);
  // Counts the runs still open; call once, after the last record.
  void Finish();

  const std::map<RowKey, RowTotals>& Rows() const { return rows_; }
  const std::map<DayKey, int64_t>& DaySeconds() const { return daySeconds_; }
  // The products with metered time, in order.
  std::set<int32_t> Products() const;

 private:
  // The start is not part of the key: every open run has openStart_.
  using RunKey = std::tuple<int32_t, std::string, std::string, std::string, std::string>;
  struct OpenRun {
    int64_t lastEnd = 0;
    int64_t records = 0;
  };

  void CloseRuns();

  std::map<RunKey, OpenRun> open_;
  int64_t openStart_ = 0;
  std::map<RowKey, RowTotals> rows_;
  std::map<DayKey, int64_t> daySeconds_;
};

// Streams the filter's records into totals. Throws StoreError.
UsageTotals CollectUsage(Store& store, const UsageFilter& filter);

// Seconds as hours with at most `decimals` decimals, without trailing zeros ("1.25", "3").
std::string FormatHours(int64_t seconds, int decimals);

}  // namespace plexon
