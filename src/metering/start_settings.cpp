#include "metering/start_settings.h"

#include <map>
#include <mutex>
#include <optional>

#include "base/no_destructor.h"
#include "base/status_codes.h"
#include "config/connection_settings.h"
#include "config/reg_key.h"
#include "config/store_state.h"
#include "logging/log.h"
#include "metering/usage_record.h"

namespace korvex {
namespace {

constexpr const char16_t* kVersionValue = u"Version";
// Beyond this many products or feature keys the kept answers start afresh: feature strings are
// the host's text, and need not repeat.
constexpr std::size_t kKeptEntries = 256;

// A key's "Version" as last read or written; no key: the key does not exist.
struct KeptVersion {
  bool keyExists = false;
  std::optional<std::u16string> version;
};

struct Answers {
  std::optional<StoreState> readUnder;
  std::map<int32_t, StartSettings> products;
  std::map<std::u16string, KeptVersion> versions;
};

struct Kept {
  // Held over the reads, so that concurrent starts wait for one read rather than each making
  // their own.
  std::mutex lock;
  Answers answers;
};

// Never destroyed: a run completed in the background may still start while the process exits.
Kept& TheKept() {
  static NoDestructor<Kept> kept;
  return *kept;
}

// The kept answers for `storeToken` (the caller holds the lock), dropped first when the store or
// the root choice has moved.
Answers& AnswersUnder(Kept& kept, uint64_t storeToken) {
  const StoreState state = StoreState::Now(storeToken);
  Answers& answers = kept.answers;
  if (answers.readUnder != state || answers.products.size() > kKeptEntries ||
      answers.versions.size() > kKeptEntries) {
    answers = Answers{state, {}, {}};
  }
  return answers;
}

KeptVersion ReadVersion(const std::u16string& path) {
  RegKey key(path.c_str(), false);
  KeptVersion kept;
  // Only a product the installation knows gets its version recorded.
  if (key.OpenForRead() != kOk) return kept;
  kept.keyExists = true;
  std::u16string version;
  if (key.GetString(kVersionValue, version) == kOk) kept.version = std::move(version);
  return kept;
}

void WriteVersion(const std::u16string& path, const UsageRecord& record, uint64_t storeToken) {
  Kept& kept = TheKept();
  std::lock_guard<std::mutex> guard(kept.lock);
  std::map<std::u16string, KeptVersion>& versions = AnswersUnder(kept, storeToken).versions;
  auto found = versions.find(path);
  if (found == versions.end()) found = versions.emplace(path, ReadVersion(path)).first;
  KeptVersion& known = found->second;
  if (!known.keyExists || known.version == std::u16string_view(record.Version)) return;

  RegKey key(path.c_str(), false);
  if (key.OpenForRead() != kOk) return;
  log::Debug(u"Setting prod(%d) key %s = '%s'", record.productID, kVersionValue,
             static_cast<const char16_t*>(record.Version));
  if (key.SetString(kVersionValue, record.Version) != kOk) {
    const std::u16string where = std::u16string(key.RootName()) + u"\\" + key.Path();
    log::Error(u"Failure updating %s::%s", where, kVersionValue);
    known.version.reset();
    return;
  }
  known.version = std::u16string(record.Version);
}

}  // namespace

StartSettings KeptStartSettings(int32_t product, uint64_t storeToken) {
  Kept& kept = TheKept();
  std::lock_guard<std::mutex> guard(kept.lock);
  std::map<int32_t, StartSettings>& products = AnswersUnder(kept, storeToken).products;
  auto found = products.find(product);
  if (found == products.end()) {
    StartSettings settings;
    settings.siteKey = ReadSiteKey(product);
    if (ReadServer(settings.server, product) != kOk) settings.server.clear();
    found = products.emplace(product, std::move(settings)).first;
  }
  return found->second;
}

std::u16string FeatureKeyPath(int32_t product, std::u16string_view feature) {
  if (feature.empty() || feature.find(u'\\') != std::u16string_view::npos) return {};
  return ProductKeyPath(product) + u"\\" + std::u16string(feature);
}

void RecordVersion(const UsageRecord& record, uint64_t storeToken) {
  WriteVersion(ProductKeyPath(record.productID), record, storeToken);
  const std::u16string feature = FeatureKeyPath(record.productID, record.FeatureString);
  if (!feature.empty()) WriteVersion(feature, record, storeToken);
}

}  // namespace korvex
