/*
 * Implements each Store operation as one call of Transaction, which borrows a connection from the
 * idle pool or opens one, wraps the work in a read or write transaction, commits, and returns the
 * connection to the pool. The constructor runs Migrate in the first such transaction, so a store
 * exists only on an up-to-date schema. Batches go through InsertBatch, singly or as a group
 * sharing one transaction; the other operations each run one or two fixed statements from sql::.
 */
#include "store/sql_store.h"

#include "common/time_text.h"
#include "store/batch_inserts.h"
#include "store/sql_statements.h"

namespace plexon {

namespace {

// Idle connections kept for the next request; more are opened when more threads need one.
constexpr std::size_t kMaxIdleConnections = 8;

}  // namespace

template <typename Work>
auto SqlStore::Transaction(bool write, Work&& work, bool oneBatch) {
  std::unique_ptr<SqlConnection> connection;
  {
    const std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      connection = std::move(idle_.back());
      idle_.pop_back();
    }
  }
  // The connection is opened outside the mutex, so a slow connect never blocks other threads
  // taking or returning pooled connections.
  if (!connection) connection = connect_();
  // A batch that is one statement is a transaction by itself: BEGIN and COMMIT would only add
  // two round trips.
  const bool own = !(oneBatch && InsertsInOneStatement(*connection));
  try {
    // Empty on purpose: the single-statement batch runs in autocommit, with no BEGIN and no
    // COMMIT.
    if (!own) {
    } else if (write) {
      connection->BeginWrite();
    } else {
      connection->BeginRead();
    }
    auto result = work(*connection);
    if (own) connection->Commit();
    const std::lock_guard lock(mutex_);
    // Beyond kMaxIdleConnections the connection is not kept: it is destroyed, and so closed, when
    // `connection` leaves scope.
    if (idle_.size() < kMaxIdleConnections) idle_.push_back(std::move(connection));
    return result;
  } catch (...) {
    // Rollback is noexcept, so it cannot replace the exception being rethrown; the connection is
    // then destroyed with its unique_ptr instead of being pooled.
    connection->Rollback();
    throw;
  }
}

SqlStore::SqlStore(Connect connect) : connect_(std::move(connect)) {
  // A write transaction, so its lock and LockSchema keep two starting servers from migrating at
  // once; the lambda returns 0 only because Transaction returns what the work returns.
  Transaction(true, [&](SqlConnection& connection) {
    Migrate(connection);
    return 0;
  });
}

void SqlStore::Migrate(SqlConnection& connection) {
  connection.LockSchema();
  connection.Script(
      "CREATE TABLE IF NOT EXISTS schema_version ("
      " version INTEGER PRIMARY KEY, applied_at BIGINT NOT NULL)");
  int64_t version = 0;
  // COALESCE turns an empty schema_version into 0, so a fresh database runs every migration.
  connection.Run(sql::kSchemaVersion, {}, [&](const SqlRow& row) { version = row.Integer(0); });
  const auto migrations = Migrations();
  // Example: with two migrations known, stored version 3 throws here, while stored version 1 runs
  // only migrations[1] and notes version 2.
  if (version > static_cast<int64_t>(migrations.size()))
    throw StoreError("the database has schema version " + std::to_string(version) +
                     ", newer than this server knows (" + std::to_string(migrations.size()) + ")");
  for (auto next = static_cast<std::size_t>(version); next < migrations.size(); ++next) {
    connection.Script(migrations[next]);
    // Each script and its note share the caller's transaction, so a failure in a later migration
    // rolls back every earlier one and its note too.
    const SqlValue note[] = {static_cast<int64_t>(next + 1), WallClock()};
    connection.Run(sql::kNoteMigration, note);
  }
}

StoreOutcome SqlStore::StoreBatch(const UsageBatch& batch, int64_t receivedAt) {
  return Transaction(
      true, [&](SqlConnection& connection) { return InsertBatch(connection, batch, receivedAt); },
      true);
}

std::vector<StoreOutcome> SqlStore::StoreBatches(std::span<const ReceivedBatch> group) {
  // Every batch of the group shares this one transaction; an exception from any InsertBatch rolls
  // back all of them.
  return Transaction(true, [&](SqlConnection& connection) {
    std::vector<StoreOutcome> outcomes;
    outcomes.reserve(group.size());
    for (const ReceivedBatch& each : group)
      outcomes.push_back(InsertBatch(connection, *each.batch, each.receivedAt));
    return outcomes;
  });
}

std::optional<std::string> SqlStore::FindUrl(std::string_view key, int32_t productId) {
  return Transaction(false, [&](SqlConnection& connection) {
    std::optional<std::string> url;
    // The int32_t product id widens to int64_t, the only integer type SqlValue holds.
    const SqlValue where[] = {key, int64_t{productId}};
    connection.Run(sql::kFindUrl, where, [&](const SqlRow& row) { url = row.Text(0); });
    return url;
  });
}

void SqlStore::SetUrl(const UrlEntry& entry) {
  Transaction(true, [&](SqlConnection& connection) {
    const SqlValue row[] = {std::string_view(entry.key), int64_t{entry.productId},
                            std::string_view(entry.url)};
    return connection.Run(sql::kSetUrl, row);
  });
}

bool SqlStore::RemoveUrl(std::string_view key, int32_t productId) {
  return Transaction(true, [&](SqlConnection& connection) {
    const SqlValue where[] = {key, int64_t{productId}};
    // Run returns the rows changed, so true means this exact key and product existed; the
    // installation-wide URL (product 0) is never removed in its place.
    return connection.Run(sql::kRemoveUrl, where) > 0;
  });
}

std::vector<UrlEntry> SqlStore::ListUrls() {
  return Transaction(false, [&](SqlConnection& connection) {
    std::vector<UrlEntry> entries;
    connection.Run(sql::kListUrls, {}, [&](const SqlRow& row) {
      entries.push_back({row.Text(0), static_cast<int32_t>(row.Integer(1)), row.Text(2)});
    });
    return entries;
  });
}

std::optional<std::string> SqlStore::FindSetting(int64_t settingId, std::string_view siteKey) {
  return Transaction(false, [&](SqlConnection& connection) {
    std::optional<std::string> value;
    const SqlValue where[] = {settingId, siteKey};
    connection.Run(sql::kFindSetting, where, [&](const SqlRow& row) { value = row.Text(0); });
    return value;
  });
}

void SqlStore::SetSetting(const SettingEntry& entry) {
  Transaction(true, [&](SqlConnection& connection) {
    const SqlValue row[] = {entry.settingId, std::string_view(entry.siteKey),
                            std::string_view(entry.value)};
    return connection.Run(sql::kSetSetting, row);
  });
}

bool SqlStore::RemoveSetting(int64_t settingId, std::string_view siteKey) {
  return Transaction(true, [&](SqlConnection& connection) {
    const SqlValue where[] = {settingId, siteKey};
    return connection.Run(sql::kRemoveSetting, where) > 0;
  });
}

std::vector<SettingEntry> SqlStore::ListSettings() {
  return Transaction(false, [&](SqlConnection& connection) {
    std::vector<SettingEntry> entries;
    connection.Run(sql::kListSettings, {}, [&](const SqlRow& row) {
      entries.push_back({row.Integer(0), row.Text(1), row.Text(2)});
    });
    return entries;
  });
}

void SqlStore::ForEachRecord(const UsageFilter& filter,
                             const std::function<void(const StoredRecord&)>& each) {
  // Views of the filter's own strings: a conditional expression of a string and "" would make
  // a temporary that ends before the statement runs.
  const std::string_view userName = filter.userName ? *filter.userName : std::string_view();
  const std::string_view hostName = filter.hostName ? *filter.hostName : std::string_view();
  Transaction(false, [&](SqlConnection& connection) {
    // An unset from or to becomes INT64_MIN or INT64_MAX, which leaves that side of start_time
    // open. Each optional filter goes as a flag and a value: productId 7 sends 1 and 7, an unset
    // one 0 and 0, which ($3 = 0 OR ...) turns into no filter.
    const SqlValue where[] = {
        filter.from.value_or(INT64_MIN),       filter.to.value_or(INT64_MAX),
        int64_t{filter.productId.has_value()}, int64_t{filter.productId.value_or(0)},
        int64_t{filter.userName.has_value()},  userName,
        int64_t{filter.hostName.has_value()},  hostName};
    // One record is reused for every row, its fields overwritten each time, so `each` must copy
    // whatever it keeps past its call. `each` runs while the read transaction holds its
    // connection.
    StoredRecord record;
    return connection.Run(sql::kListRecords, where, [&](const SqlRow& row) {
      record.recordId = row.Text(0);
      record.batchId = row.Text(1);
      record.productId = static_cast<int32_t>(row.Integer(2));
      record.siteKey = row.Text(3);
      record.featureString = row.Text(4);
      record.country = row.Text(5);
      record.version = row.Text(6);
      record.hostName = row.Text(7);
      record.hostSid = row.Text(8);
      record.userName = row.Text(9);
      record.userSid = row.Text(10);
      record.clientAttributes = row.Text(11);
      record.startTime = row.Integer(12);
      record.endTime = row.Integer(13);
      record.receivedAt = row.Integer(14);
      each(record);
    });
  });
}

int64_t SqlStore::Prune(int64_t before) {
  return Transaction(true, [&](SqlConnection& connection) {
    const SqlValue when[] = {before};
    // Batches are pruned by their received_at with the same cutoff; only the number of records
    // removed is returned.
    const int64_t records = connection.Run(sql::kPruneRecords, when);
    connection.Run(sql::kPruneBatches, when);
    return records;
  });
}

}  // namespace plexon
