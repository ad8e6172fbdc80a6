/*
 * Groups usage records by product id into lists keyed by four case-folded texts, and within each
 * list merges a record into an earlier one it extends. UsageCollector::Add finds or creates the
 * list and its index at the same position, then AddToList offers the record to the merge
 * candidates that share its exact merge key. The collector's index sits beside the caller's
 * collection and must stay in step with it, so a refused record clears both.
 */
#include "metering/usage_collection.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/status_codes.h"
#include "base/text.h"
#include "logging/log.h"
#include "metering/merge_candidates.h"

namespace korvex {

namespace {

constexpr int32_t kMergeToleranceMinutes = 2;

void AppendField(std::u16string& key, std::u16string_view field, bool fold) {
  for (const char16_t unit : field)
    key.push_back(fold ? ToUpper(unit) : unit);
  key.push_back(u'\0');  // fields are terminated texts, so NUL never occurs inside one
}

// What the records of one usage list share: the four texts, compared case-insensitively.
std::u16string ListKey(const UsageRecord& r) {
  std::u16string key;
  AppendField(key, r.FeatureString, true);
  AppendField(key, r.ServerName, true);
  AppendField(key, r.ActKey, true);
  AppendField(key, r.ClientAttributes, true);
  return key;
}

// Every text a merge compares, exactly: records with different keys can never merge.
std::u16string MergeKey(const UsageRecord& r) {
  std::u16string key;
  for (const char16_t* field : {r.Version, r.userName, r.userSID, r.hostname, r.hostSID, r.ActKey,
                                r.ServerName, r.FeatureString, r.ClientAttributes}) {
    AppendField(key, field, false);
  }
  return key;
}

struct ListIndex {
  std::unordered_map<std::u16string, MergeCandidates> candidates;
};

struct ProductIndex {
  std::unordered_map<std::u16string, std::size_t> lists;  // list key -> position
  std::vector<ListIndex> indexes;                         // by position
};

int32_t AddToList(UsageList& list, ListIndex& index, const UsageRecord& record) {
  if (!record.IsValid) {
    log::Error(u"Tossing invalid licesnse");
    record.Dump();
    return kFailure;
  }
  try {
    MergeCandidates& candidates = index.candidates[MergeKey(record)];
    // The tolerance widens the window backwards: a start of 1000 seconds gives a threshold of 880.
    const int64_t threshold = record.startTime - int64_t{kMergeToleranceMinutes} * 60;
    // When a merge succeeds, the stored record's end may have grown, so its new end is handed back
    // through endTime.
    const auto merges = [&](std::size_t at, int64_t& endTime) {
      if (!list.records[at].Merge(record, kMergeToleranceMinutes)) return false;
      endTime = list.records[at].endTime;
      return true;
    };
    // Only records with the same exact merge key are candidates, so the scan never reaches records
    // that could not merge.
    if (candidates.OfferInOrder(threshold, merges)) return kOk;
    list.records.push_back(record);
    // Records are only ever appended, so this position keeps naming the same record for the
    // collector's lifetime.
    candidates.Add(list.records.size() - 1, record.endTime);
    return kOk;
  } catch (const std::exception&) {
    log::Error(u"exception adding license to list '%s'",
               static_cast<const char16_t*>(record.FeatureString));
    return kFailure;
  }
}

}  // namespace

struct UsageCollector::Index {
  std::unordered_map<int32_t, ProductIndex> products;
};

UsageCollector::UsageCollector(UsageCollection& collection)
    : collection_(collection), index_(std::make_unique<Index>()) {}

UsageCollector::~UsageCollector() = default;

int32_t UsageCollector::Add(const UsageRecord& record) {
  std::vector<UsageList>& lists = collection_[record.productID];
  ProductIndex& product = index_->products[record.productID];
  // The next position is stored only for a new key; the list and its index are appended together,
  // so that position is valid in both vectors.
  const auto [found, created] = product.lists.try_emplace(ListKey(record), lists.size());
  if (created) {
    lists.emplace_back();
    product.indexes.emplace_back();
  }
  const std::size_t at = found->second;
  const int32_t result = AddToList(lists[at], product.indexes[at], record);
  if (result != kOk) {
    // The whole collection is emptied, not just this product, and the index goes with it so no
    // stale position survives.
    collection_.clear();
    index_->products.clear();
    log::Debug(u"Error adding license (%d)", result);
  }
  return result;
}

int32_t FillCollection(const std::vector<UsageRecord>& records, UsageCollection& collection) {
  log::Trace(u"Filling license collection to send");
  UsageCollector collector(collection);
  for (const UsageRecord& record : records) {
    const int32_t result = collector.Add(record);
    // Stops at the first refused record; by then Add has already emptied the collection.
    if (result != kOk) return result;
  }
  return kOk;
}

}  // namespace korvex
