/*
 * Stores one usage batch on a connection the caller has opened, picking the path by whether the
 * connection takes arrays. With arrays, every record is bound column by column into a single
 * statement. Without them, the batch identity is looked up first, the records are inserted one
 * statement each, and then the batch entry is added. Both paths report how many records were
 * stored; every record not stored counts as a duplicate. The caller owns the transaction and its
 * rollback.
 */
#include "store/batch_inserts.h"

#include <string_view>
#include <vector>

#include "store/sql_statements.h"

namespace plexon {

namespace {

// How many of the batch's records the table took, one statement each. In the batch's order: a
// SQLite write transaction holds the file's only write lock, so no other writer can meet these rows
// half-way.
int InsertRowByRow(SqlConnection& connection, const UsageBatch& batch, int64_t receivedAt) {
  int stored = 0;
  for (const UsageRecord& record : batch.records) {
    // The values must follow the placeholders of kAddRecord in order; the batch-wide fields repeat
    // on every row. The views point into batch, which outlives the call.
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
    // A record that changes no row was not added, and InsertBatch counts it as a duplicate.
    if (connection.Run(sql::kAddRecord, row) > 0) ++stored;
  }
  return stored;
}

// The batch's entry and records in one statement: one round trip for the whole batch.
StoreOutcome InsertAtOnce(SqlConnection& connection, const UsageBatch& batch, int64_t receivedAt) {
  // The records are turned into columns: position i in every array belongs to record i.
  constexpr std::size_t kTextColumns = 7;
  std::vector<std::string_view> texts[kTextColumns];
  std::vector<int64_t> starts, ends;
  for (auto& column : texts)
    column.reserve(batch.records.size());
  starts.reserve(batch.records.size());
  ends.reserve(batch.records.size());
  for (const UsageRecord& record : batch.records) {
    // The index of texts is not the binding order: rows below binds texts[0] first, then the batch
    // fields, then texts[1] to texts[6].
    texts[0].push_back(record.recordId);
    texts[1].push_back(record.version);
    texts[2].push_back(record.hostName);
    texts[3].push_back(record.hostSid);
    texts[4].push_back(record.userName);
    texts[5].push_back(record.userSid);
    texts[6].push_back(record.clientAttributes);
    starts.push_back(record.startTime);
    ends.push_back(record.endTime);
  }
  // The order must match the parameters of kAddBatchRecords. The arrays only hold views into
  // batch, which stays alive until Run returns.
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
                           receivedAt,
                           static_cast<int64_t>(batch.records.size())};
  StoreOutcome outcome;
  outcome.stored = static_cast<int>(connection.Run(sql::kAddBatchRecords, rows));
  // For example, 10 records with 7 rows added give 3 duplicates.
  outcome.duplicates = static_cast<int>(batch.records.size()) - outcome.stored;
  return outcome;
}

}  // namespace

// The answer depends only on the connection's type, so the same connection always takes the same
// path.
bool InsertsInOneStatement(const SqlConnection& connection) {
  return connection.TakesArrays();
}

StoreOutcome InsertBatch(SqlConnection& connection, const UsageBatch& batch, int64_t receivedAt) {
  // The array path does its whole job in one statement, so the lookup and the entry below apply
  // only to connections without arrays.
  if (InsertsInOneStatement(connection)) return InsertAtOnce(connection, batch, receivedAt);
  StoreOutcome outcome;
  // A batch without an identity is neither looked up nor entered; its records are filtered by
  // record identity alone.
  if (!batch.batchId.empty()) {
    const SqlValue key[] = {std::string_view(batch.batchId)};
    bool known = false;
    // Any row returned marks the batch as known. A resent batch then inserts nothing and reports
    // all of its records as duplicates.
    connection.Run(sql::kFindBatch, key, [&](const SqlRow&) { known = true; });
    if (known) {
      outcome.duplicates = static_cast<int>(batch.records.size());
      return outcome;
    }
  }
  outcome.stored = InsertRowByRow(connection, batch, receivedAt);
  outcome.duplicates = static_cast<int>(batch.records.size()) - outcome.stored;
  // The entry is added after the records, inside the same transaction, so a rollback removes both
  // together.
  if (!batch.batchId.empty()) {
    const SqlValue entry[] = {std::string_view(batch.batchId),
                              static_cast<int64_t>(batch.records.size()), receivedAt};
    connection.Run(sql::kAddBatch, entry);
  }
  return outcome;
}

}  // namespace plexon
