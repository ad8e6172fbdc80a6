// One batch stored inside the caller's write transaction: nothing when its batch identity is
// known, else the records whose identities the table does not hold yet (counting those inserted
// earlier in the same transaction) and the batch's own entry. One statement per row on a
// connection without arrays (SQLite, in-process), one statement for the whole batch on one with
// them (PostgreSQL, where each statement is a round trip).
#pragma once

#include <cstdint>

#include "store/sql_connection.h"
#include "store/store.h"
#include "store/usage_records.h"

namespace plexon {

// Throws StoreError; the caller rolls back.
StoreOutcome InsertBatch(SqlConnection& connection, const UsageBatch& batch, int64_t receivedAt);

// Whether InsertBatch is one statement on the connection, atomic without a transaction around it.
bool InsertsInOneStatement(const SqlConnection& connection);

}  // namespace plexon
