/*
 * Folds streamed records into runs and then into totals. Add gathers records that share a start
 * time into open runs keyed by product, site key, feature, host and user. When a later start
 * arrives, CloseRuns adds each open run to its row, without the site key, and to its start day's
 * per-product seconds. Finish closes the last group, which is why CollectUsage calls it after
 * streaming.
 */
#include "report/usage_totals.h"

#include <algorithm>
#include <cstdio>

#include "common/time_text.h"

namespace plexon {

void UsageTotals::Add(const StoredRecord& record) {
  // Records come ordered by start, so a new start means no open run can grow any further.
  if (!open_.empty() && record.startTime != openStart_) CloseRuns();
  openStart_ = record.startTime;
  OpenRun& run = open_[RunKey{record.productId, record.siteKey, record.featureString,
                              record.hostName, record.userName}];
  // The first record of a run sets lastEnd, and later ones only move it later. For example, ends
  // of 300, 600 and 480 leave 600.
  run.lastEnd = run.records == 0 ? record.endTime : std::max(run.lastEnd, record.endTime);
  ++run.records;
}

void UsageTotals::Finish() {
  CloseRuns();
}

void UsageTotals::CloseRuns() {
  for (const auto& [key, run] : open_) {
    const auto& [productId, siteKey, featureString, hostName, userName] = key;
    // A record whose end lies before its start meters nothing rather than negative time.
    const int64_t seconds = std::max<int64_t>(0, run.lastEnd - openStart_);
    // Runs with different site keys fold into one row, because RowKey has no site key.
    auto [row, added] = rows_.try_emplace(RowKey{productId, featureString, userName, hostName});
    RowTotals& totals = row->second;
    if (added) {
      totals.firstStart = openStart_;
      totals.lastEnd = run.lastEnd;
    }
    ++totals.runs;
    totals.records += run.records;
    totals.seconds += seconds;
    totals.firstStart = std::min(totals.firstStart, openStart_);
    totals.lastEnd = std::max(totals.lastEnd, run.lastEnd);
    // All of a run's seconds go to its start day, even when the run ends after midnight.
    daySeconds_[DayKey{StartOfDay(openStart_), productId}] += seconds;
  }
  open_.clear();
}

std::set<int32_t> UsageTotals::Products() const {
  std::set<int32_t> products;
  for (const auto& [key, seconds] : daySeconds_)
    products.insert(key.productId);
  return products;
}

UsageTotals CollectUsage(Store& store, const UsageFilter& filter) {
  UsageTotals totals;
  store.ForEachRecord(filter, [&](const StoredRecord& record) { totals.Add(record); });
  totals.Finish();
  return totals;
}

std::string FormatHours(int64_t seconds, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(seconds) / 3600.0);
  std::string hours = text;
  // Zeros are trimmed only after a decimal point, so "10" keeps its zero. With 2 decimals, 4500 s
  // gives "1.25" and 3600 s gives "1".
  if (hours.find('.') != std::string::npos) {
    while (hours.back() == '0')
      hours.pop_back();
    if (hours.back() == '.') hours.pop_back();
  }
  return hours;
}

}  // namespace plexon
