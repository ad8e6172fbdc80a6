#include "store/postgres_connection.h"
#include "store/sql_store.h"
#include "store/sqlite_connection.h"
#include "store/store.h"

namespace plexon {

std::unique_ptr<Store> OpenStore(const std::string& database) {
  const auto startsWith = [&](std::string_view prefix) {
    return database.compare(0, prefix.size(), prefix) == 0;
  };
  if (startsWith("postgresql://") || startsWith("postgres://"))
    return std::make_unique<SqlStore>([database] { return ConnectPostgres(database); });
  if (database.empty()) throw StoreError("no database given");
  return std::make_unique<SqlStore>([database] { return ConnectSqlite(database); });
}

}  // namespace plexon
