// One connection to a database, as the shared store logic uses it: fixed statements prepared once
// per connection, transactions, rows read one at a time. SQLite and PostgreSQL each implement it;
// everything else about storing lives once, in SqlStore.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace plexon {

// A statement of the fixed list: `id` indexes a connection's prepared statements.
struct Statement {
  int id;
  const char* sql;  // parameters as $1, $2, ... (SQLite reads them as named parameters)
};

// Arrays bind as one parameter each (PostgreSQL's text[] and bigint[]), so that a batch's rows go
// in one statement; a connection that takes none says so (TakesArrays).
using TextArray = std::span<const std::string_view>;
using IntegerArray = std::span<const int64_t>;
using SqlValue = std::variant<int64_t, std::string_view, TextArray, IntegerArray>;

class SqlRow {
 public:
  virtual int64_t Integer(int column) const = 0;
  virtual std::string Text(int column) const = 0;

 protected:
  ~SqlRow() = default;
};

using RowCallback = std::function<void(const SqlRow&)>;

class SqlConnection {
 public:
  virtual ~SqlConnection() = default;

  // Runs a statement with its parameters, calling `onRow` for each row it yields; returns the
  // number of rows it changed. Throws StoreError.
  virtual int64_t Run(const Statement& statement, std::span<const SqlValue> parameters,
                      const RowCallback& onRow = {}) = 0;
  // Runs statements without parameters (the schema), as one script.
  virtual void Script(std::string_view sql) = 0;

  // A transaction that will write: it takes the database's write lock at once, so that two
  // writers never deadlock half-way.
  virtual void BeginWrite() = 0;
  virtual void BeginRead() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() noexcept = 0;
  // Inside a write transaction: waits until no other instance migrates the schema.
  virtual void LockSchema() = 0;
  // Whether Run binds TextArray and IntegerArray parameters.
  virtual bool TakesArrays() const = 0;
};

}  // namespace plexon
