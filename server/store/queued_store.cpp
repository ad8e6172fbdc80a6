/*
 * Adapts a SqlStore to the Store interface by sending StoreBatch through a WriteQueue, whose
 * callback hands each group of waiting batches to the inner store's StoreBatches; every other call
 * goes to the inner store unchanged. The queue's callback captures this and uses inner_, so inner_
 * must be built before queue_ and outlive it, which the member order gives.
 */
#include "store/queued_store.h"

namespace plexon {

QueuedStore::QueuedStore(std::unique_ptr<SqlStore> inner, WriteQueueOptions options)
    : inner_(std::move(inner)),
      queue_([this](std::span<const ReceivedBatch> group) { return inner_->StoreBatches(group); },
             std::move(options)) {}

StoreOutcome QueuedStore::StoreBatch(const UsageBatch& batch, int64_t receivedAt) {
  // Blocks until the queue has stored the group holding this batch; the batch's outcome, or the
  // failure of its group, comes back through get().
  return queue_.Enqueue(batch, receivedAt).get();
}

std::optional<std::string> QueuedStore::FindUrl(std::string_view key, int32_t productId) {
  return inner_->FindUrl(key, productId);
}

void QueuedStore::SetUrl(const UrlEntry& entry) {
  inner_->SetUrl(entry);
}

bool QueuedStore::RemoveUrl(std::string_view key, int32_t productId) {
  return inner_->RemoveUrl(key, productId);
}

std::vector<UrlEntry> QueuedStore::ListUrls() {
  return inner_->ListUrls();
}

std::optional<std::string> QueuedStore::FindSetting(int64_t settingId, std::string_view siteKey) {
  return inner_->FindSetting(settingId, siteKey);
}

void QueuedStore::SetSetting(const SettingEntry& entry) {
  inner_->SetSetting(entry);
}

bool QueuedStore::RemoveSetting(int64_t settingId, std::string_view siteKey) {
  return inner_->RemoveSetting(settingId, siteKey);
}

std::vector<SettingEntry> QueuedStore::ListSettings() {
  return inner_->ListSettings();
}

void QueuedStore::ForEachRecord(const UsageFilter& filter,
                                const std::function<void(const StoredRecord&)>& each) {
  inner_->ForEachRecord(filter, each);
}

int64_t QueuedStore::Prune(int64_t before) {
  return inner_->Prune(before);
}

}  // namespace plexon
