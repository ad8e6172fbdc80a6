// What the services and the administration keep, behind one small interface with a SQLite and a
// PostgreSQL implementation. Both use the same schema and migrations and only prepared
// statements; every operation is one transaction, and an implementation may be used from many
// threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "store/usage_records.h"

namespace plexon {

// A failure of the database: nothing of the operation was kept.
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct StoreOutcome {
  int stored = 0;
  int duplicates = 0;
};

struct UrlEntry {
  std::string key;
  int32_t productId = 0;  // 0: the installation-wide URL of the key
  std::string url;
};

struct SettingEntry {
  int64_t settingId = 0;
  std::string siteKey;  // empty: the value for every site key
  std::string value;
};

// One stored record, as the administration and the report read it.
struct StoredRecord {
  std::string recordId;
  std::string batchId;
  int32_t productId = 0;
  std::string siteKey;
  std::string featureString;
  std::string country;
  std::string version;
  std::string hostName;
  std::string hostSid;
  std::string userName;
  std::string userSid;
  std::string clientAttributes;
  int64_t startTime = 0;
  int64_t endTime = 0;
  int64_t receivedAt = 0;
};

// Which records a listing takes: those whose period starts in [from, to), of a product, a user,
// a host; an unset member takes all.
struct UsageFilter {
  std::optional<int64_t> from;
  std::optional<int64_t> to;
  std::optional<int32_t> productId;
  std::optional<std::string> userName;
  std::optional<std::string> hostName;
};

class Store {
 public:
  virtual ~Store() = default;

  // Stores the records whose identities the store does not hold yet, all or none.
  virtual StoreOutcome StoreBatch(const UsageBatch& batch, int64_t receivedAt) = 0;

  // The URL of a key for a product, else the installation-wide one.
  virtual std::optional<std::string> FindUrl(std::string_view key, int32_t productId) = 0;
  virtual void SetUrl(const UrlEntry& entry) = 0;
  virtual bool RemoveUrl(std::string_view key, int32_t productId) = 0;
  virtual std::vector<UrlEntry> ListUrls() = 0;

  // The value of a setting for a site key, else the one for every site key.
  virtual std::optional<std::string> FindSetting(int64_t settingId, std::string_view siteKey) = 0;
  virtual void SetSetting(const SettingEntry& entry) = 0;
  virtual bool RemoveSetting(int64_t settingId, std::string_view siteKey) = 0;
  virtual std::vector<SettingEntry> ListSettings() = 0;

  // Calls `each` for every matching record, by start time, without holding them all.
  virtual void ForEachRecord(const UsageFilter& filter,
                             const std::function<void(const StoredRecord&)>& each) = 0;
  // Removes the records whose period ended before `before`; returns how many.
  virtual int64_t Prune(int64_t before) = 0;
};

struct StoreOptions {
  // SQLite: how many batches may wait for the one writer (besides the group it is storing); a
  // batch beyond them is refused at once with StoreError, which the service answers "busy". A
  // waiting batch holds a request thread, so more than the server's request threads only matters
  // to other users of the store.
  std::size_t writeQueueBatches = 1024;
};

// Opens (and creates or migrates) the store a --database argument names: a "postgresql://" or
// "postgres://" URI, else the path of a SQLite file. Throws StoreError.
std::unique_ptr<Store> OpenStore(const std::string& database, const StoreOptions& options = {});

}  // namespace plexon
