#include "store/postgres_connection.h"
#include "store/queued_store.h"
#include "store/sql_store.h"
#include "store/sqlite_connection.h"
#include "store/store.h"

namespace plexon {

std::unique_ptr<Store> OpenStore(const std::string& database, const StoreOptions& options) {
  const auto startsWith = [&](std::string_view prefix) {
    return database.compare(0, prefix.size(), prefix) == 0;
  };
  if (startsWith("postgresql://") || startsWith("postgres://"))
    return std::make_unique<SqlStore>([database] { return ConnectPostgres(database); });
  if (database.empty()) throw StoreError("no database given");
  // SQLite has one write lock: batches queue for one writer that commits them in groups.
  // PostgreSQL takes concurrent transactions, each batch its own.
  WriteQueueOptions queue;
  queue.capacity = options.writeQueueBatches;
  return std::make_unique<QueuedStore>(
      std::make_unique<SqlStore>([database] { return ConnectSqlite(database); }), std::move(queue));
}

}  // namespace plexon
