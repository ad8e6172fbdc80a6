// SqlConnection on PostgreSQL through libpq: statements prepared once per connection, rows of
// long listings fetched one at a time.
#pragma once

#include <memory>
#include <string>

#include "store/sql_connection.h"

namespace plexon {

// Connects with a "postgresql://" URI. Throws StoreError.
std::unique_ptr<SqlConnection> ConnectPostgres(const std::string& uri);

}  // namespace plexon
