/*
 * Holds the schema migrations as SQL scripts that both SQLite and PostgreSQL accept, handed out in
 * order through Migrations(); SqlStore::Migrate runs those past the version a database records.
 */
#include "store/sql_statements.h"

namespace plexon {

namespace {

// Types both databases read alike: TEXT, INTEGER (32 bits in PostgreSQL), BIGINT.
constexpr const char* kMigrations[] = {
    // 1: usage records, the batches that brought them, URL keys and server settings.
    "CREATE TABLE usage_records ("
    " record_id TEXT PRIMARY KEY,"
    " batch_id TEXT NOT NULL,"
    " product_id INTEGER NOT NULL,"
    " site_key TEXT NOT NULL,"
    " feature_string TEXT NOT NULL,"
    " country TEXT NOT NULL,"
    " version TEXT NOT NULL,"
    " host_name TEXT NOT NULL,"
    " host_sid TEXT NOT NULL,"
    " user_name TEXT NOT NULL,"
    " user_sid TEXT NOT NULL,"
    " client_attributes TEXT NOT NULL,"
    " start_time BIGINT NOT NULL,"
    " end_time BIGINT NOT NULL,"
    " composed_at BIGINT NOT NULL,"
    " received_at BIGINT NOT NULL);"
    "CREATE INDEX usage_records_by_start ON usage_records (start_time);"
    "CREATE INDEX usage_records_by_end ON usage_records (end_time);"
    "CREATE TABLE batches ("
    " batch_id TEXT PRIMARY KEY,"
    " records INTEGER NOT NULL,"
    " received_at BIGINT NOT NULL);"
    "CREATE TABLE urls ("
    " url_key TEXT NOT NULL,"
    " product_id INTEGER NOT NULL,"
    " url TEXT NOT NULL,"
    " PRIMARY KEY (url_key, product_id));"
    "CREATE TABLE settings ("
    " setting_id BIGINT NOT NULL,"
    " site_key TEXT NOT NULL,"
    " value TEXT NOT NULL,"
    " PRIMARY KEY (setting_id, site_key));",
};

}  // namespace

// Element n - 1 is migration n: appending a script raises the version a server migrates to, while
// changing an existing one never reaches databases already past it, because Migrate runs only
// scripts beyond the stored version.
std::span<const char* const> Migrations() {
  return kMigrations;
}

}  // namespace plexon
