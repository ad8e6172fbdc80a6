// The Store on any SQL connection: the logic of storing, looking up and listing, written once
// for both databases, over a small pool of connections shared by the request threads.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "store/sql_connection.h"
#include "store/store.h"

namespace plexon {

class SqlStore final : public Store {
 public:
  using Connect = std::function<std::unique_ptr<SqlConnection>()>;

  // Connects once and brings the schema up to date. Throws StoreError.
  explicit SqlStore(Connect connect);

  StoreOutcome StoreBatch(const UsageBatch& batch, int64_t receivedAt) override;
  // Stores the batches in order in one transaction, all or none: a record in two of them is
  // stored by the first and a duplicate of the second. The outcomes are in the batches' order.
  std::vector<StoreOutcome> StoreBatches(std::span<const ReceivedBatch> group);
  std::optional<std::string> FindUrl(std::string_view key, int32_t productId) override;
  void SetUrl(const UrlEntry& entry) override;
  bool RemoveUrl(std::string_view key, int32_t productId) override;
  std::vector<UrlEntry> ListUrls() override;
  std::optional<std::string> FindSetting(int64_t settingId, std::string_view siteKey) override;
  void SetSetting(const SettingEntry& entry) override;
  bool RemoveSetting(int64_t settingId, std::string_view siteKey) override;
  std::vector<SettingEntry> ListSettings() override;
  void ForEachRecord(const UsageFilter& filter,
                     const std::function<void(const StoredRecord&)>& each) override;
  int64_t Prune(int64_t before) override;

 private:
  // Runs `work` in one transaction on a pooled connection. A connection whose transaction
  // failed is dropped, not pooled again: it may be broken. `oneBatch`: `work` is InsertBatch of
  // one batch, which may be a single statement and then needs no transaction around it.
  template <typename Work>
  auto Transaction(bool write, Work&& work, bool oneBatch = false);
  void Migrate(SqlConnection& connection);

  Connect connect_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<SqlConnection>> idle_;
};

}  // namespace plexon
