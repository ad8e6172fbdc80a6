// The recent product runs of the usage log, for hosts that show what ran.
#include "metering/last_products_run.h"

#include <tarnell/usage_log.h>

#include <cstddef>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/status_codes.h"
#include "base/text.h"
#include "base/wide.h"
#include "config/reg_key.h"
#include "identity/client_attribute_handles.h"
#include "identity/client_attributes.h"
#include "logging/log.h"
#include "metering/merge_candidates.h"
#include "metering/time_text.h"
#include "metering/usage_log_files.h"
#include "metering/usage_record.h"
#include "platform/memory.h"
#include "util/export_guard.h"

namespace korvex {
namespace {

std::u16string ReadProductName(const std::u16string& keyPath) {
  DualReadRegKey key(keyPath.c_str());
  std::u16string name;
  if (key.OpenForRead() != kOk || key.GetString(u"ProductName", name) != kOk) name.clear();
  return name;
}

// "ProductName" of the product's per-feature subkey when the run has a feature string and the
// subkey names the product, else of the product's own key.
std::u16string ProductName(int32_t product, const char16_t* featureString) {
  const std::u16string productKey = ProductKeyPath(product);
  if (featureString[0] != u'\0') {
    std::u16string name = ReadProductName(productKey + u"\\" + featureString);
    if (!name.empty()) return name;
  }
  return ReadProductName(productKey);
}

struct RunListDeleter {
  void operator()(LicenseClientProductRunList* list) const {
    if (!list) return;
    for (int32_t i = 0; i < list->count; ++i) {
      ReleaseClientAttributes(list->runs[i].clientAttributes);
    }
    delete[] list->runs;
    delete list;
  }
};
using OwnedRunList = std::unique_ptr<LicenseClientProductRunList, RunListDeleter>;

// What the entries of one list share, read once for the list rather than once per entry.
struct EntryContext {
  ClientAttributesStruct defaultAttributes = MakeClientAttributes();
  std::map<std::pair<int32_t, std::u16string>, std::u16string> productNames;

  const std::u16string& NameOf(int32_t product, const char16_t* featureString) {
    const auto key = std::make_pair(product, std::u16string(featureString));
    auto found = productNames.find(key);
    if (found == productNames.end()) {
      found = productNames.emplace(key, ProductName(product, featureString)).first;
    }
    return found->second;
  }
};

// The records that can merge with each other: one product and the same nine texts (compared
// exactly), as UsageRecord::Matches compares them. Only what an entry shows is kept.
struct RunGroup {
  int32_t productId = 0;
  std::u16string version;
  std::u16string featureString;
  std::u16string clientAttributes;
  std::size_t list = 0;
  MergeCandidates candidates;  // the group's runs, by index into RecentRuns::runs_
  // Filled for the first entry of the group and kept for the others.
  std::u16string productIdText;
  const std::u16string* productName = nullptr;
};

// One run: a record and the later ones merged into it.
struct Run {
  int64_t startTime;
  int64_t endTime;
  uint32_t group;
};

constexpr int32_t kMergeToleranceMinutes = 2;

void AppendKeyText(std::u16string& key, std::u16string_view text, bool fold) {
  if (fold) {
    for (const char16_t unit : text)
      key.push_back(ToUpper(unit));
  } else {
    key.append(text);  // every line builds this key: one copy rather than a unit at a time
  }
  key.push_back(u'\0');  // texts come from terminated fields, so NUL never occurs inside one
}

// Key equality as one comparison of bytes: the standard one for UTF-16 strings compares a unit at
// a time, and every line looks its key up.
struct SameKey {
  bool operator()(const std::u16string& a, const std::u16string& b) const {
    return a.size() == b.size() &&
           std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
  }
};
using KeyIndex =
    std::unordered_map<std::u16string, std::size_t, std::hash<std::u16string>, SameKey>;

void AppendKeyNumber(std::u16string& key, int32_t number) {
  const auto bits = static_cast<uint32_t>(number);
  key.push_back(static_cast<char16_t>(bits >> 16));
  key.push_back(static_cast<char16_t>(bits & 0xFFFF));
}

// The runs of the usage log as the usage collection would hold them (grouped into usage lists by
// product id and the four texts compared case-insensitively, each record merged into the first
// earlier run of its list that accepts it, with the same messages), kept as start, end and group
// rather than as whole records: each line is parsed once into what the merge and the entries need.
class RecentRuns {
 public:
  void Add(const RecordValues& v) {
    key_.clear();
    AppendKeyNumber(key_, v.productID);
    for (const std::u16string_view text :
         {v.Version, v.userName, v.userSID, v.hostname, v.hostSID, v.ActKey, v.ServerName,
          v.FeatureString, v.ClientAttributes}) {
      AppendKeyText(key_, text, false);
    }
    const auto [found, created] = groupByKey_.try_emplace(key_, groups_.size());
    if (created) AddGroup(v);
    const auto group = static_cast<uint32_t>(found->second);
    const int64_t threshold = v.startTime - int64_t{kMergeToleranceMinutes} * 60;
    const auto merges = [&](std::size_t at, int64_t& endTime) {
      Run& run = runs_[at];
      if (v.startTime < run.startTime) {
        log::Warning(u"Trying to merge older license (%I64d, %I64d) (%I64d, %I64d) %d",
                     run.startTime, run.endTime, v.startTime, v.endTime, kMergeToleranceMinutes);
        return false;
      }
      if (v.startTime > run.endTime + int64_t{kMergeToleranceMinutes} * 60) return false;
      log::Info(u"Merged License (%I64d, %I64d) (%I64d, %I64d) %d", run.startTime, run.endTime,
                v.startTime, v.endTime, kMergeToleranceMinutes);
      run.endTime = v.endTime;
      endTime = run.endTime;
      return true;
    };
    if (groups_[group].candidates.OfferInOrder(threshold, merges)) return;
    runs_.push_back(Run{v.startTime, v.endTime, group});
    lists_[groups_[group].list].push_back(runs_.size() - 1);
    groups_[group].candidates.Add(runs_.size() - 1, v.endTime);
  }

  // Calls `each(run, group)` for every run in the collection's order: product ids ascending, the
  // usage lists of a product in order of creation, the runs of a list in order of creation.
  template <class Each>
  void ForEach(Each&& each) {
    for (const auto& [productId, lists] : listsOfProduct_) {
      for (const std::size_t list : lists) {
        for (const std::size_t at : lists_[list])
          each(runs_[at], groups_[runs_[at].group]);
      }
    }
  }

 private:
  void AddGroup(const RecordValues& v) {
    std::u16string listKey;
    AppendKeyNumber(listKey, v.productID);
    for (const std::u16string_view text :
         {v.FeatureString, v.ServerName, v.ActKey, v.ClientAttributes}) {
      AppendKeyText(listKey, text, true);
    }
    const auto [list, createdList] = listByKey_.try_emplace(std::move(listKey), lists_.size());
    if (createdList) {
      lists_.emplace_back();
      listsOfProduct_[v.productID].push_back(list->second);
    }
    RunGroup& group = groups_.emplace_back();
    group.productId = v.productID;
    group.version = v.Version;
    group.featureString = v.FeatureString;
    group.clientAttributes = v.ClientAttributes;
    group.list = list->second;
  }

  std::u16string key_;  // reused from line to line
  KeyIndex groupByKey_;
  KeyIndex listByKey_;
  std::deque<RunGroup> groups_;
  std::vector<std::vector<std::size_t>> lists_;  // run indexes, by list
  std::map<int32_t, std::vector<std::size_t>> listsOfProduct_;
  std::vector<Run> runs_;
};

void FillEntry(LicenseClientProductRun& entry, RunGroup& group, EntryContext& context) {
  entry = LicenseClientProductRun{};
  if (!group.productName) {
    group.productIdText = Utf8ToUtf16(std::to_string(group.productId));
    group.productName = &context.NameOf(group.productId, group.featureString.c_str());
  }
  entry.productId = group.productId;
  CopyCut(FromPublic(entry.productIdText), std::size(entry.productIdText), group.productIdText);
  CopyCut(FromPublic(entry.productName), std::size(entry.productName), *group.productName);
  CopyCut(FromPublic(entry.featureString), std::size(entry.featureString), group.featureString);
  CopyCut(FromPublic(entry.version), std::size(entry.version), group.version);
  entry.reserved[0] = 0;
  auto attributes = std::make_unique<ClientAttributesStruct>(context.defaultAttributes);
  ParseClientAttributesString(group.clientAttributes.c_str(), attributes.get());
  entry.clientAttributes = AdoptClientAttributes(std::move(attributes));
}

}  // namespace

int32_t GetLastProductsRun(uint32_t minutes, LicenseClientProductRunList** runs) {
  if (!runs) {
    log::Debug(u"LicenseClient_GetLastProductsRun: null list pointer");
    return kBadArgument;
  }
  // Runs are merged as the lines are read, so that only the merged runs are held.
  log::Trace(u"Filling license collection to send");
  RecentRuns recentRuns;
  int32_t filled = kOk;
  {
    ReadOnlyLogHandler usageLog;
    std::u16string text;
    std::u16string featureString;
    RecordValues values;
    // A log that cannot be read counts as empty; something other than a file under its name
    // (refused with an Error line) fails the call rather than passing for an empty log.
    const int32_t loaded = usageLog.LoadLines([&](std::string_view bytes, LineDefaults& defaults) {
      if (filled != kOk) return;
      if (!ReadRecordValues(bytes, defaults, text, featureString, values)) return;
      try {
        recentRuns.Add(values);
      } catch (const std::exception&) {
        log::Error(u"exception adding license to list '%s'", featureString.c_str());
        filled = kFailure;
        log::Debug(u"Error adding license (%d)", filled);
      }
    });
    if (loaded != kOk && usageLog.Refused()) return kFailure;
  }
  if (filled != kOk) return filled;
  // In 64 bits: the largest count of minutes reaches far before 1970, never into the future.
  const int64_t cutoff = CurrentUnixTime() - int64_t{minutes} * 60;

  std::size_t recent = 0;
  recentRuns.ForEach([&](const Run& run, RunGroup&) {
    if (run.endTime >= cutoff) ++recent;
  });
  if (recent == 0) {
    *runs = nullptr;
    return kOk;
  }
  OwnedRunList list(new LicenseClientProductRunList{0, nullptr});
  // Cleared entry by entry as it is filled, in one pass over the memory. A list of 32 MiB or more
  // (about 11,800 entries) takes fresh pages each time, which the advice lets the system supply
  // in large pages.
  list->runs = new LicenseClientProductRun[recent];
  platform::AdviseLargePages(list->runs, recent * sizeof(LicenseClientProductRun));
  EntryContext context;
  recentRuns.ForEach([&](const Run& run, RunGroup& group) {
    if (run.endTime < cutoff) return;
    FillEntry(list->runs[list->count], group, context);
    ++list->count;
  });
  *runs = list.release();
  return kOk;
}

void FreeProductRunList(LicenseClientProductRunList* runs) {
  OwnedRunList owned(runs);
}

}  // namespace korvex
