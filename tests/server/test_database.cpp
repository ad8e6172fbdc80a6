/*
 * Gives each test its own store: a uniquely named SQLite file in the gtest temporary folder, or a
 * PostgreSQL database that is created through PLEXON_TEST_POSTGRES and reached by rewriting that
 * URI's database name. The constructor clears any leftover store of the same name before use, and
 * the destructor removes the store again. Connect opens the store with the backend's own
 * connector, using the argument the constructor computed.
 */
#include "test_database.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "store/postgres_connection.h"
#include "store/sqlite_connection.h"

namespace plexon::test {

namespace {

// Unique within the run (the counter) and across runs that share a server or folder (the pid).
std::string UniqueName() {
  // It is static and atomic, so tests on several threads still get distinct numbers; for example,
  // pid 4120 on its third call gives plexon_test_4120_2.
  static std::atomic<int> counter{0};
  std::string name = "plexon_test_";
  name += std::to_string(getpid());
  name += '_';
  name += std::to_string(counter++);
  return name;
}

// The name is ours (letters, digits, underscores): it needs no quoting, and a statement that
// creates or drops a database takes no parameters.
void OnServer(const std::string& statement) {
  // Each statement opens a new connection. The URI is dereferenced without a check, so it must be
  // set.
  ConnectPostgres(*PostgresServerUri())->Script(statement);
}

}  // namespace

const char* BackendName(Backend backend) {
  return backend == Backend::kSqlite ? "SQLite" : "PostgreSQL";
}

std::optional<std::string> PostgresServerUri() {
  const char* uri = std::getenv("PLEXON_TEST_POSTGRES");
  if (uri == nullptr || *uri == '\0') return std::nullopt;
  return std::string(uri);
}

std::string WithDatabaseName(const std::string& uri, const std::string& database) {
  const auto scheme = uri.find("://");
  const auto authority = scheme == std::string::npos ? 0 : scheme + 3;
  const auto query = uri.find('?', authority);
  const auto path = uri.find('/', authority);
  const auto pathEnd = query == std::string::npos ? uri.size() : query;
  std::string result = uri.substr(0, path < pathEnd ? path : pathEnd);
  result += '/';
  result += database;
  result += uri.substr(pathEnd);
  return result;
}

TestDatabase::TestDatabase(Backend backend) : backend_(backend), name_(UniqueName()) {
  if (backend_ == Backend::kSqlite) {
    argument_ = (std::filesystem::path(testing::TempDir()) / (name_ + ".db")).string();
    // Removes a leftover file of the same name so that the store starts empty.
    std::filesystem::remove(argument_);
  } else {
    // WITH (FORCE) drops the database even while other sessions are still connected to it.
    OnServer("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    OnServer("CREATE DATABASE " + name_);
    argument_ = WithDatabaseName(*PostgresServerUri(), name_);
  }
}

TestDatabase::~TestDatabase() {
  // A destructor must not throw, so a failed removal is reported as a test failure instead.
  try {
    if (backend_ == Backend::kSqlite) {
      // In WAL mode SQLite keeps -wal and -shm files beside the database, and they must go too.
      for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(argument_ + suffix);
    } else {
      OnServer("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    }
  } catch (const std::exception& failure) {
    ADD_FAILURE() << "cannot remove the test database " << name_ << ": " << failure.what();
  }
}

std::unique_ptr<SqlConnection> TestDatabase::Connect() const {
  return backend_ == Backend::kSqlite ? ConnectSqlite(argument_) : ConnectPostgres(argument_);
}

}  // namespace plexon::test
