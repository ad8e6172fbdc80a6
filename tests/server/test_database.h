// A database of its own for one test: a SQLite file in a temporary folder, or a PostgreSQL
// database created on the server that PLEXON_TEST_POSTGRES names. Either goes away with the
// object, so that every test starts from an empty store.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "store/sql_connection.h"

namespace plexon::test {

enum class Backend { kSqlite, kPostgres };

// "SQLite" or "PostgreSQL", for test names and messages.
const char* BackendName(Backend backend);

// The URI of PLEXON_TEST_POSTGRES, when it is set and not empty.
std::optional<std::string> PostgresServerUri();

// `uri` with its database name replaced by `database`.
std::string WithDatabaseName(const std::string& uri, const std::string& database);

class TestDatabase {
 public:
  // Throws StoreError. For kPostgres, PostgresServerUri() must be set.
  explicit TestDatabase(Backend backend);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  // What OpenStore and `serve --database` take.
  const std::string& Argument() const { return argument_; }
  // A connection of the store's own kind, for looking behind the Store interface.
  std::unique_ptr<SqlConnection> Connect() const;

 private:
  Backend backend_;
  std::string name_;
  std::string argument_;
};

}  // namespace plexon::test
