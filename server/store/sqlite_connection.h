// SqlConnection on a SQLite file: WAL with a full sync at each commit (an acknowledged batch
// survives a power cut, not only a crash), a bounded wait for the write lock, statements
// prepared once per connection.
#pragma once

#include <memory>
#include <string>

#include "store/sql_connection.h"

namespace plexon {

// Opens (creating it when missing) the database file. Throws StoreError.
std::unique_ptr<SqlConnection> ConnectSqlite(const std::string& path);

}  // namespace plexon
