// What a start reads from, and records in, the configuration store for its product, kept from one
// start to the next while the store is unchanged (its change token, taken before the reads, and
// the root choice): a host that starts runs in a loop reads the store once rather than on every
// start, and records a product's version only when the store does not hold it already.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvex {

struct UsageRecord;

struct StartSettings {
  // ReadSiteKey(product).
  std::u16string siteKey;
  // The configured server as ReadServer found it; empty when none could be read.
  std::u16string server;
};

// The product's settings, read under `storeToken` (platform::StoreChangeToken()) or kept from
// an earlier start read under the same token and root choice.
StartSettings KeptStartSettings(int32_t product, uint64_t storeToken);

// The per-feature subkey's path, or empty when the feature string cannot name one: a "\" would
// let the host's text reach another key.
std::u16string FeatureKeyPath(int32_t product, std::u16string_view feature);

// Records the record's version as "Version" under the product's key and its per-feature subkey,
// each only where the key exists and does not hold that version already.
void RecordVersion(const UsageRecord& record, uint64_t storeToken);

}  // namespace korvex
