// The recent product runs of the usage log, for hosts that show what ran.
#include "metering/last_products_run.h"

#include <tarnell/usage_log.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/status_codes.h"
#include "base/text.h"
#include "base/wide.h"
#include "config/reg_key.h"
#include "identity/client_attribute_handles.h"
#include "identity/client_attributes.h"
#include "logging/log.h"
#include "metering/time_text.h"
#include "metering/usage_collection.h"
#include "metering/usage_log_files.h"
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

void FillEntry(LicenseClientProductRun& entry, const UsageRecord& record, EntryContext& context) {
  const std::u16string productId = Utf8ToUtf16(std::to_string(record.productID));
  entry.productId = record.productID;
  CopyCut(FromPublic(entry.productIdText), std::size(entry.productIdText), productId);
  CopyCut(FromPublic(entry.productName), std::size(entry.productName),
          context.NameOf(record.productID, record.FeatureString));
  CopyCut(FromPublic(entry.featureString), std::size(entry.featureString), record.FeatureString);
  CopyCut(FromPublic(entry.version), std::size(entry.version), record.Version);
  entry.reserved[0] = 0;
  auto attributes = std::make_unique<ClientAttributesStruct>(context.defaultAttributes);
  ParseClientAttributesString(record.ClientAttributes, attributes.get());
  entry.clientAttributes = AdoptClientAttributes(std::move(attributes));
}

}  // namespace

int32_t GetLastProductsRun(uint32_t minutes, LicenseClientProductRunList** runs) {
  if (!runs) {
    log::Debug(u"LicenseClient_GetLastProductsRun: null list pointer");
    return kBadArgument;
  }
  // Records go into the collection as they are read, so that only the merged runs are held.
  log::Trace(u"Filling license collection to send");
  UsageCollection collection;
  int32_t filled = kOk;
  {
    UsageCollector collector(collection);
    ReadOnlyLogHandler usageLog;
    // A log that cannot be read counts as empty.
    usageLog.Load([&](const UsageRecord& record) {
      if (filled == kOk) filled = collector.Add(record);
    });
  }
  if (filled != kOk) return filled;
  // In 64 bits: the largest count of minutes reaches far before 1970, never into the future.
  const int64_t cutoff = CurrentUnixTime() - int64_t{minutes} * 60;

  std::vector<const UsageRecord*> recent;
  for (const auto& [productId, lists] : collection) {
    for (const UsageList& list : lists) {
      for (const UsageRecord& record : list.records) {
        if (record.endTime >= cutoff) recent.push_back(&record);
      }
    }
  }
  if (recent.empty()) {
    *runs = nullptr;
    return kOk;
  }
  OwnedRunList list(new LicenseClientProductRunList{0, nullptr});
  list->runs = new LicenseClientProductRun[recent.size()]();
  EntryContext context;
  for (const UsageRecord* record : recent) {
    FillEntry(list->runs[list->count], *record, context);
    ++list->count;
  }
  *runs = list.release();
  return kOk;
}

void FreeProductRunList(LicenseClientProductRunList* runs) {
  OwnedRunList owned(runs);
}

}  // namespace korvex
