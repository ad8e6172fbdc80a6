/*
 * Implements SqlConnection on one SQLite handle. The constructor opens the file in WAL mode with
 * full sync and a busy timeout; Prepare compiles each fixed statement on first use and caches it,
 * with the bind index of every $n; Run rebinds a cached statement for each call and steps through
 * its rows. Transactions are plain BEGIN, BEGIN IMMEDIATE and COMMIT scripts. The destructor body
 * finalizes the statements before the member db_ closes the handle.
 */
#include "store/sqlite_connection.h"

#include <sqlite3.h>

#include <array>
#include <vector>

#include "store/sql_statements.h"
#include "store/store.h"

namespace plexon {

namespace {

// How long a writer waits for another connection's write lock before the request is answered
// "busy".
constexpr int kBusyTimeoutMs = 10000;

class SqliteRow final : public SqlRow {
 public:
  // Reads the columns of the statement's current row, so it is valid only inside onRow.
  explicit SqliteRow(sqlite3_stmt* statement) : statement_(statement) {}
  int64_t Integer(int column) const override { return sqlite3_column_int64(statement_, column); }
  std::string Text(int column) const override {
    // A NULL column gives a null pointer and becomes an empty string; the length comes from
    // sqlite3_column_bytes, so zero bytes inside the text are kept.
    const auto* text = sqlite3_column_text(statement_, column);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
                : std::string();
  }

 private:
  sqlite3_stmt* statement_;
};

class SqliteConnection final : public SqlConnection {
 public:
  explicit SqliteConnection(const std::string& path) {
    sqlite3* db = nullptr;
    const int opened =
        sqlite3_open_v2(path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // The handle is owned even when opening failed, so that it is closed and Fail can read its
    // error message.
    db_.reset(db);
    if (opened != SQLITE_OK) Fail("cannot open " + path);
    sqlite3_busy_timeout(db_.get(), kBusyTimeoutMs);
    Script("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;");
  }

  ~SqliteConnection() override {
    for (sqlite3_stmt* statement : prepared_)
      sqlite3_finalize(statement);
  }

  int64_t Run(const Statement& statement, std::span<const SqlValue> parameters,
              const RowCallback& onRow) override {
    sqlite3_stmt* prepared = Prepare(statement);
    // Resetting and clearing bindings drops the previous run's state and values, so a parameter
    // left unbound here is NULL.
    sqlite3_reset(prepared);
    sqlite3_clear_bindings(prepared);
    const std::vector<int>& indexes = indexes_.at(static_cast<std::size_t>(statement.id));
    for (std::size_t i = 0; i < parameters.size() && i < indexes.size(); ++i) {
      const int index = indexes[i];
      if (index == 0) continue;  // a statement may leave a parameter unused
      int bound = SQLITE_OK;
      if (const auto* number = std::get_if<int64_t>(&parameters[i])) {
        bound = sqlite3_bind_int64(prepared, index, *number);
      } else if (const auto* text = std::get_if<std::string_view>(&parameters[i])) {
        // SQLITE_STATIC makes SQLite use the text without copying it; the caller's views outlive
        // the steps and the final reset below.
        bound = sqlite3_bind_text64(prepared, index, text->data(), text->size(), SQLITE_STATIC,
                                    SQLITE_UTF8);
      } else {
        throw StoreError("SQLite takes no array parameters");
      }
      if (bound != SQLITE_OK) Fail("binding a parameter");
    }
    const SqliteRow row(prepared);
    for (;;) {
      const int step = sqlite3_step(prepared);
      if (step == SQLITE_DONE) break;
      if (step != SQLITE_ROW) {
        sqlite3_reset(prepared);
        Fail("running a statement");
      }
      if (onRow) onRow(row);
    }
    sqlite3_reset(prepared);
    // sqlite3_changes64 counts the rows the last INSERT, UPDATE or DELETE on this connection
    // changed; SqlStore discards the count for its SELECTs.
    return sqlite3_changes64(db_.get());
  }

  void Script(std::string_view sql) override {
    const std::string text(sql);
    char* error = nullptr;
    if (sqlite3_exec(db_.get(), text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      // sqlite3_exec may leave error null, hence the fallback text.
      const std::string message = error ? error : "unknown error";
      sqlite3_free(error);
      throw StoreError("SQLite: " + message);
    }
  }

  // BEGIN IMMEDIATE takes the write lock at once, waiting up to kBusyTimeoutMs for another writer.
  void BeginWrite() override { Script("BEGIN IMMEDIATE"); }
  void BeginRead() override { Script("BEGIN"); }
  void Commit() override { Script("COMMIT"); }
  void Rollback() noexcept override {
    // Autocommit is off only inside an open transaction, so ROLLBACK runs just then; its own
    // failure is ignored to stay noexcept.
    if (!sqlite3_get_autocommit(db_.get()))
      sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  // BEGIN IMMEDIATE already holds the only write lock a SQLite file has.
  void LockSchema() override {}
  // Rows go one statement each: in-process, a statement costs no round trip.
  bool TakesArrays() const override { return false; }

 private:
  struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };

  sqlite3_stmt* Prepare(const Statement& statement) {
    sqlite3_stmt*& prepared = prepared_.at(static_cast<std::size_t>(statement.id));
    if (prepared) return prepared;
    // On failure SQLite leaves the statement null, so the next Run prepares it again.
    if (sqlite3_prepare_v3(db_.get(), statement.sql, -1, SQLITE_PREPARE_PERSISTENT, &prepared,
                           nullptr) != SQLITE_OK)
      Fail("preparing a statement");
    // SQLite numbers "$n" parameters by first appearance: find each one's index once.
    std::vector<int>& indexes = indexes_.at(static_cast<std::size_t>(statement.id));
    // Example: "a = $2 AND b = $1" gives $2 index 1 and $1 index 2, so indexes is {2, 1} and
    // parameters[0] binds at index 2.
    for (int n = 1; n <= sqlite3_bind_parameter_count(prepared); ++n) {
      std::string name = "$";
      name += std::to_string(n);
      indexes.push_back(sqlite3_bind_parameter_index(prepared, name.c_str()));
    }
    return prepared;
  }

  [[noreturn]] void Fail(const std::string& what) {
    throw StoreError("SQLite, " + what + ": " +
                     (db_ ? sqlite3_errmsg(db_.get()) : "out of memory"));
  }

  std::unique_ptr<sqlite3, CloseDb> db_;
  // Both arrays are indexed by Statement::id; at() throws std::out_of_range for an id of
  // kStatementCount or more.
  std::array<sqlite3_stmt*, sql::kStatementCount> prepared_{};
  std::array<std::vector<int>, sql::kStatementCount> indexes_;
};

}  // namespace

std::unique_ptr<SqlConnection> ConnectSqlite(const std::string& path) {
  return std::make_unique<SqliteConnection>(path);
}

}  // namespace plexon
