// The Store of a SQLite file: batches go through one writer (WriteQueue), which stores what is
// waiting in one transaction; everything else goes straight to the SqlStore's own connections.
// StoreBatch still returns only once its batch is durable.
#pragma once

#include <memory>

#include "store/sql_store.h"
#include "store/write_queue.h"

namespace plexon {

class QueuedStore final : public Store {
 public:
  QueuedStore(std::unique_ptr<SqlStore> inner, WriteQueueOptions options);

  // Waits for the group that stores the batch; throws StoreError when the queue is full or the
  // batch could not be stored.
  StoreOutcome StoreBatch(const UsageBatch& batch, int64_t receivedAt) override;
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
  std::unique_ptr<SqlStore> inner_;
  // After inner_: ends first, storing what still waits while the connections are there.
  WriteQueue queue_;
};

}  // namespace plexon
