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

// The records of one usage list that share a merge key, in list order, over a segment tree of
// their end times (each node holds the latest end below it). A record can take a later one only if
// its end lies at most the tolerance before the later start, and a record that starts after the
// later one (and is refused with a warning) ends after it too; so offering the new record only to
// the records whose end reaches the later start minus the tolerance visits every record that could
// accept it or warn about it, in list order, and skips the rest.
class MergeCandidates {
 public:
  void Add(std::size_t recordIndex, int64_t endTime) {
    if (records_.size() == capacity_) Grow();
    records_.push_back(recordIndex);
    Set(records_.size() - 1, endTime);
  }

  // Offers the records whose end time is at least `threshold`, in list order, until one is
  // accepted: accept(index in the usage list, new end time out) returns true. That record's new
  // end time is stored. Returns whether one accepted.
  template <class Accept>
  bool OfferInOrder(int64_t threshold, Accept&& accept) {
    if (records_.empty()) return false;
    std::size_t accepted = kNone;
    int64_t endTime = 0;
    auto offer = [&](std::size_t slot) {
      if (!accept(records_[slot], endTime)) return false;
      accepted = slot;
      return true;
    };
    Visit(1, threshold, offer);
    if (accepted == kNone) return false;
    Set(accepted, endTime);
    return true;
  }

 private:
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  static constexpr int64_t kEmpty = std::numeric_limits<int64_t>::min();

  void Grow() {
    const std::size_t capacity = capacity_ == 0 ? 8 : capacity_ * 2;
    std::vector<int64_t> tree(2 * capacity, kEmpty);
    for (std::size_t i = 0; i < records_.size(); ++i)
      tree[capacity + i] = tree_[capacity_ + i];
    for (std::size_t node = capacity - 1; node >= 1; --node) {
      tree[node] = std::max(tree[2 * node], tree[2 * node + 1]);
    }
    tree_.swap(tree);
    capacity_ = capacity;
  }

  void Set(std::size_t slot, int64_t endTime) {
    std::size_t node = capacity_ + slot;
    tree_[node] = endTime;
    for (node /= 2; node >= 1; node /= 2) {
      tree_[node] = std::max(tree_[2 * node], tree_[2 * node + 1]);
    }
  }

  template <class Offer>
  bool Visit(std::size_t node, int64_t threshold, Offer& offer) {
    if (tree_[node] < threshold) return false;
    if (node >= capacity_) return offer(node - capacity_);
    return Visit(2 * node, threshold, offer) || Visit(2 * node + 1, threshold, offer);
  }

  std::vector<std::size_t> records_;  // slot -> index in the usage list
  std::vector<int64_t> tree_;
  std::size_t capacity_ = 0;
};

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
    const int64_t threshold = record.startTime - int64_t{kMergeToleranceMinutes} * 60;
    const auto merges = [&](std::size_t at, int64_t& endTime) {
      if (!list.records[at].Merge(record, kMergeToleranceMinutes)) return false;
      endTime = list.records[at].endTime;
      return true;
    };
    if (candidates.OfferInOrder(threshold, merges)) return kOk;
    list.records.push_back(record);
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
  const auto [found, created] = product.lists.try_emplace(ListKey(record), lists.size());
  if (created) {
    lists.emplace_back();
    product.indexes.emplace_back();
  }
  const std::size_t at = found->second;
  const int32_t result = AddToList(lists[at], product.indexes[at], record);
  if (result != kOk) {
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
    if (result != kOk) return result;
  }
  return kOk;
}

}  // namespace korvex
