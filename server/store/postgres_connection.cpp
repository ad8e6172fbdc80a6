/*
 * Implements SqlConnection on libpq. Each statement is prepared once per connection, on first use,
 * under a name built from its id. It is then run with every parameter sent as text: integers in
 * decimal, arrays as PostgreSQL array literals. All results are drained until libpq returns none.
 * Rows go to the callback, the changed-row count comes from the command status, and the first
 * error is thrown only after draining, so the connection is ready for the next statement.
 * Transactions and the schema lock are sent as plain SQL through Script.
 */
#include "store/postgres_connection.h"

#include <libpq-fe.h>

#include <array>
#include <charconv>
#include <vector>

#include "store/postgres_array_text.h"
#include "store/sql_statements.h"
#include "store/store.h"

namespace plexon {

namespace {

// The key of the advisory lock that serialises schema migrations across instances.
constexpr int64_t kSchemaLockKey = 0x706c65786f6e;  // "plexon"

struct ClearResult {
  void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ClearResult>;

class PostgresRow final : public SqlRow {
 public:
  PostgresRow(const PGresult* result, int row) : result_(result), row_(row) {}
  int64_t Integer(int column) const override {
    // libpq returns an empty string for NULL, so a NULL or unparsable value is read as 0.
    const char* text = PQgetvalue(result_, row_, column);
    int64_t value = 0;
    std::from_chars(text, text + PQgetlength(result_, row_, column), value);
    return value;
  }
  std::string Text(int column) const override {
    // The length comes from libpq rather than from the terminator; a NULL value becomes an empty
    // string.
    return std::string(PQgetvalue(result_, row_, column),
                       static_cast<std::size_t>(PQgetlength(result_, row_, column)));
  }

 private:
  const PGresult* result_;
  int row_;
};

class PostgresConnection final : public SqlConnection {
 public:
  explicit PostgresConnection(const std::string& uri) : db_(Connect(uri)) {
    // libpq returns no connection only when it cannot allocate one, and Fail reports that case as
    // out of memory.
    if (!db_ || PQstatus(db_.get()) != CONNECTION_OK) Fail("cannot connect");
    // Notices (such as "relation already exists, skipping") are not the server's business.
    PQsetNoticeProcessor(
        db_.get(), [](void*, const char*) {}, nullptr);
  }

  int64_t Run(const Statement& statement, std::span<const SqlValue> parameters,
              const RowCallback& onRow) override {
    const std::string name = Prepare(statement);
    // All strings are built first, and their pointers are taken only in the second pass, so no
    // later push_back can move a string after its pointer was recorded.
    std::vector<std::string> texts;
    texts.reserve(parameters.size());
    std::vector<const char*> values;
    std::vector<int> lengths;
    for (const SqlValue& parameter : parameters) {
      if (const auto* number = std::get_if<int64_t>(&parameter)) {
        texts.push_back(std::to_string(*number));
      } else if (const auto* text = std::get_if<std::string_view>(&parameter)) {
        texts.emplace_back(*text);
      } else if (const auto* textArray = std::get_if<TextArray>(&parameter)) {
        texts.push_back(PostgresArrayText(*textArray));
      } else {
        texts.push_back(PostgresArrayText(std::get<IntegerArray>(parameter)));
      }
    }
    for (const std::string& text : texts) {
      values.push_back(text.c_str());
      lengths.push_back(static_cast<int>(text.size()));
    }
    // Null formats send every parameter as text, and the final 0 asks for results in text, which
    // PostgresRow parses.
    if (!PQsendQueryPrepared(db_.get(), name.c_str(), static_cast<int>(values.size()),
                             values.data(), lengths.data(), nullptr, 0))
      Fail("sending a statement");
    // Rows one at a time, so that a long listing is never held whole.
    if (onRow) PQsetSingleRowMode(db_.get());
    int64_t changed = 0;
    std::string failure;
    // Every result must be read until a null one arrives before libpq will take another command.
    while (Result result{PQgetResult(db_.get())}) {
      switch (PQresultStatus(result.get())) {
        case PGRES_SINGLE_TUPLE:
        case PGRES_TUPLES_OK:
          // After an error, later rows are skipped but still drained.
          if (failure.empty() && onRow) {
            for (int row = 0; row < PQntuples(result.get()); ++row)
              onRow(PostgresRow(result.get(), row));
          }
          break;
        case PGRES_COMMAND_OK: {
          // For commands without a count, PQcmdTuples gives an empty string, which leaves changed
          // at 0.
          const char* tuples = PQcmdTuples(result.get());
          std::from_chars(tuples, tuples + std::char_traits<char>::length(tuples), changed);
          break;
        }
        default:
          if (failure.empty()) failure = PQresultErrorMessage(result.get());
      }
    }
    if (!failure.empty()) throw StoreError("PostgreSQL: " + failure);
    return changed;
  }

  void Script(std::string_view sql) override {
    const std::string text(sql);
    // PQexec accepts several commands in one string, so a schema script can be sent whole.
    const Result result{PQexec(db_.get(), text.c_str())};
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
      throw StoreError(std::string("PostgreSQL: ") +
                       (result ? PQresultErrorMessage(result.get()) : PQerrorMessage(db_.get())));
  }

  void BeginWrite() override { Script("BEGIN"); }
  void BeginRead() override { Script("BEGIN READ ONLY"); }
  void Commit() override { Script("COMMIT"); }
  void Rollback() noexcept override {
    // Runs only inside a transaction, including one that failed; it cannot throw, and its result
    // is discarded.
    if (PQtransactionStatus(db_.get()) != PQTRANS_IDLE) PQclear(PQexec(db_.get(), "ROLLBACK"));
  }
  void LockSchema() override {
    // The advisory lock lasts until the current transaction ends, so this must be called inside
    // one.
    Script("SELECT pg_advisory_xact_lock(" + std::to_string(kSchemaLockKey) + ")");
  }
  // A batch's rows in one statement: one round trip instead of one per row.
  bool TakesArrays() const override { return true; }

 private:
  struct Finish {
    void operator()(PGconn* db) const { PQfinish(db); }
  };

  // The server's texts are UTF-8 whatever PGCLIENTENCODING or the database's default says; the
  // URI's own parameters come first, so this one wins.
  static PGconn* Connect(const std::string& uri) {
    const char* const keywords[] = {"dbname", "client_encoding", nullptr};
    const char* const values[] = {uri.c_str(), "UTF8", nullptr};
    // The final 1 tells libpq to read the dbname value as a whole connection string or URI.
    return PQconnectdbParams(keywords, values, 1);
  }

  std::string Prepare(const Statement& statement) {
    std::string name = "plexon_";
    name += std::to_string(statement.id);
    // prepared_ is indexed by statement id; .at throws std::out_of_range for an id not below
    // kStatementCount. For example, id 3 is prepared as "plexon_3".
    bool& prepared = prepared_.at(static_cast<std::size_t>(statement.id));
    if (!prepared) {
      const Result result{PQprepare(db_.get(), name.c_str(), statement.sql, 0, nullptr)};
      if (!result || PQresultStatus(result.get()) != PGRES_COMMAND_OK)
        throw StoreError(std::string("PostgreSQL, preparing a statement: ") +
                         (result ? PQresultErrorMessage(result.get()) : PQerrorMessage(db_.get())));
      // The flag is set only after a successful prepare, so a failed prepare is tried again on the
      // next use.
      prepared = true;
    }
    return name;
  }

  // Always throws, with libpq's own message for the connection appended.
  [[noreturn]] void Fail(const std::string& what) {
    throw StoreError("PostgreSQL, " + what + ": " +
                     (db_ ? PQerrorMessage(db_.get()) : "out of memory"));
  }

  std::unique_ptr<PGconn, Finish> db_;
  // Prepared statements belong to one session, so each new connection starts with every flag
  // false.
  std::array<bool, sql::kStatementCount> prepared_{};
};

}  // namespace

// Throws StoreError when the connection cannot be made.
std::unique_ptr<SqlConnection> ConnectPostgres(const std::string& uri) {
  return std::make_unique<PostgresConnection>(uri);
}

}  // namespace plexon
