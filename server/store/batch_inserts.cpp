#include "store/batch_inserts.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "store/sql_statements.h"

namespace plexon {

namespace {

// How many of `inOrder` the table took, one statement each.
int InsertRowByRow(SqlConnection& connection, const UsageBatch& batch,
                   const std::vector<const UsageRecord*>& inOrder, int64_t receivedAt) {
  int stored = 0;
  for (const UsageRecord* each : inOrder) {
    const UsageRecord& record = *each;
    const SqlValue row[] = {std::string_view(record.recordId),
                            std::string_view(batch.batchId),
                            int64_t{batch.productId},
                            std::string_view(batch.siteKey),
                            std::string_view(batch.featureString),
                            std::string_view(batch.country),
                            std::string_view(record.version),
                            std::string_view(record.hostName),
                            std::string_view(record.hostSid),
                            std::string_view(record.userName),
                            std::string_view(record.userSid),
                            std::string_view(record.clientAttributes),
                            record.startTime,
                            record.endTime,
                            batch.composedAt,
                            receivedAt};
    if (connection.Run(sql::kAddRecord, row) > 0) ++stored;
  }
  return stored;
}

// How many of `inOrder` the table took, in one statement with a column array per record field.
int InsertAtOnce(SqlConnection& connection, const UsageBatch& batch,
                 const std::vector<const UsageRecord*>& inOrder, int64_t receivedAt) {
  constexpr std::size_t kTextColumns = 7;
  std::vector<std::string_view> texts[kTextColumns];
  std::vector<int64_t> starts, ends;
  for (auto& column : texts)
    column.reserve(inOrder.size());
  starts.reserve(inOrder.size());
  ends.reserve(inOrder.size());
  for (const UsageRecord* record : inOrder) {
    texts[0].push_back(record->recordId);
    texts[1].push_back(record->version);
    texts[2].push_back(record->hostName);
    texts[3].push_back(record->hostSid);
    texts[4].push_back(record->userName);
    texts[5].push_back(record->userSid);
    texts[6].push_back(record->clientAttributes);
    starts.push_back(record->startTime);
    ends.push_back(record->endTime);
  }
  const SqlValue rows[] = {TextArray(texts[0]),
                           std::string_view(batch.batchId),
                           int64_t{batch.productId},
                           std::string_view(batch.siteKey),
                           std::string_view(batch.featureString),
                           std::string_view(batch.country),
                           TextArray(texts[1]),
                           TextArray(texts[2]),
                           TextArray(texts[3]),
                           TextArray(texts[4]),
                           TextArray(texts[5]),
                           TextArray(texts[6]),
                           IntegerArray(starts),
                           IntegerArray(ends),
                           batch.composedAt,
                           receivedAt};
  return static_cast<int>(connection.Run(sql::kAddRecords, rows));
}

}  // namespace

StoreOutcome InsertBatch(SqlConnection& connection, const UsageBatch& batch, int64_t receivedAt) {
  StoreOutcome outcome;
  if (!batch.batchId.empty()) {
    const SqlValue key[] = {std::string_view(batch.batchId)};
    bool known = false;
    connection.Run(sql::kFindBatch, key, [&](const SqlRow&) { known = true; });
    if (known) {
      outcome.duplicates = static_cast<int>(batch.records.size());
      return outcome;
    }
  }
  if (!batch.records.empty()) {
    // In identity order: two transactions that insert the same records then wait for each other
    // in one direction only, never in a cycle (PostgreSQL would end one as a deadlock).
    std::vector<const UsageRecord*> inOrder;
    inOrder.reserve(batch.records.size());
    for (const UsageRecord& record : batch.records)
      inOrder.push_back(&record);
    std::sort(inOrder.begin(), inOrder.end(),
              [](const UsageRecord* a, const UsageRecord* b) { return a->recordId < b->recordId; });
    outcome.stored = connection.TakesArrays()
                         ? InsertAtOnce(connection, batch, inOrder, receivedAt)
                         : InsertRowByRow(connection, batch, inOrder, receivedAt);
    outcome.duplicates = static_cast<int>(batch.records.size()) - outcome.stored;
  }
  if (!batch.batchId.empty()) {
    const SqlValue entry[] = {std::string_view(batch.batchId),
                              static_cast<int64_t>(batch.records.size()), receivedAt};
    connection.Run(sql::kAddBatch, entry);
  }
  return outcome;
}

}  // namespace plexon
