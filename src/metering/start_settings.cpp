#include "metering/start_settings.h"

#include <map>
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
  std::map<int32_t, StartSettings> products;
  std::map<std::u16string, KeptVersion> versions;
};

// Never destroyed: a run completed in the background may still start while the process exits.
KeptUnderState<Answers>& TheKept() {
  static NoDestructor<KeptUnderState<Answers>> kept;
  return *kept;
}

// The answer kept under `state`, if any.
template <class Key, class Value>
std::optional<Value> Lookup(std::map<Key, Value> Answers::*table, const Key& key,
                            const StoreState& state) {
  return TheKept().Find(state, [&](const Answers& answers) -> std::optional<Value> {
    const auto found = (answers.*table).find(key);
    if (found == (answers.*table).end()) return std::nullopt;
    return found->second;
  });
}

// Keeps an answer read under `state`; too many answers start afresh.
template <class Key, class Value>
void Keep(std::map<Key, Value> Answers::*table, const Key& key, Value value,
          const StoreState& state) {
  TheKept().Keep(state, [&](Answers& answers) {
    if (answers.products.size() >= kKeptEntries || answers.versions.size() >= kKeptEntries) {
      answers = Answers{};
    }
    (answers.*table).insert_or_assign(key, std::move(value));
  });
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

void WriteVersion(const std::u16string& path, const UsageRecord& record, const StoreState& state) {
  std::optional<KeptVersion> known = Lookup(&Answers::versions, path, state);
  if (!known) {
    known = ReadVersion(path);
    Keep(&Answers::versions, path, *known, state);
  }
  if (!known->keyExists || known->version == std::u16string_view(record.Version)) return;

  RegKey key(path.c_str(), false);
  if (key.OpenForRead() != kOk) return;
  log::Debug(u"Setting prod(%d) key %s = '%s'", record.productID, kVersionValue,
             static_cast<const char16_t*>(record.Version));
  KeptVersion written{true, std::u16string(record.Version)};
  if (key.SetString(kVersionValue, record.Version) != kOk) {
    const std::u16string where = std::u16string(key.RootName()) + u"\\" + key.Path();
    log::Error(u"Failure updating %s::%s", where, kVersionValue);
    written.version.reset();
  }
  Keep(&Answers::versions, path, std::move(written), state);
}

}  // namespace

StartSettings KeptStartSettings(int32_t product, uint64_t storeToken) {
  const StoreState state = StoreState::Now(storeToken);
  if (std::optional<StartSettings> kept = Lookup(&Answers::products, product, state)) {
    return *std::move(kept);
  }
  StartSettings settings;
  settings.siteKey = ReadSiteKey(product);
  if (ReadServer(settings.server, product) != kOk) settings.server.clear();
  Keep(&Answers::products, product, settings, state);
  return settings;
}

std::u16string FeatureKeyPath(int32_t product, std::u16string_view feature) {
  if (feature.empty() || feature.find(u'\\') != std::u16string_view::npos) return {};
  return ProductKeyPath(product) + u"\\" + std::u16string(feature);
}

void RecordVersion(const UsageRecord& record, uint64_t storeToken) {
  const StoreState state = StoreState::Now(storeToken);
  WriteVersion(ProductKeyPath(record.productID), record, state);
  const std::u16string feature = FeatureKeyPath(record.productID, record.FeatureString);
  if (!feature.empty()) WriteVersion(feature, record, state);
}

}  // namespace korvex
