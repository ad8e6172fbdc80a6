// The schema, its migrations and every statement the store runs: one text for both databases.
#pragma once

#include <span>

#include "store/sql_connection.h"

namespace plexon {

// Migration n (from 1) brings the schema from version n - 1 to n.
std::span<const char* const> Migrations();

namespace sql {

inline constexpr Statement kSchemaVersion{0,
                                          "SELECT COALESCE(MAX(version), 0) FROM schema_version"};
inline constexpr Statement kNoteMigration{
    1, "INSERT INTO schema_version (version, applied_at) VALUES ($1, $2)"};
inline constexpr Statement kFindBatch{2, "SELECT records FROM batches WHERE batch_id = $1"};
inline constexpr Statement kAddBatch{
    3,
    "INSERT INTO batches (batch_id, records, received_at) VALUES ($1, $2, $3) "
    "ON CONFLICT (batch_id) DO NOTHING"};
inline constexpr Statement kAddRecord{
    4,
    "INSERT INTO usage_records (record_id, batch_id, product_id, site_key, feature_string, "
    "country, version, host_name, host_sid, user_name, user_sid, client_attributes, start_time, "
    "end_time, composed_at, received_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16) "
    "ON CONFLICT (record_id) DO NOTHING"};
// Prefers the product's own URL to the installation-wide one (product 0).
inline constexpr Statement kFindUrl{
    5,
    "SELECT url FROM urls WHERE url_key = $1 AND (product_id = $2 OR product_id = 0) "
    "ORDER BY CASE WHEN product_id = 0 THEN 1 ELSE 0 END LIMIT 1"};
inline constexpr Statement kSetUrl{
    6,
    "INSERT INTO urls (url_key, product_id, url) VALUES ($1, $2, $3) "
    "ON CONFLICT (url_key, product_id) DO UPDATE SET url = excluded.url"};
inline constexpr Statement kRemoveUrl{7, "DELETE FROM urls WHERE url_key = $1 AND product_id = $2"};
inline constexpr Statement kListUrls{
    8, "SELECT url_key, product_id, url FROM urls ORDER BY url_key, product_id"};
// Prefers the site key's own value to the one for every site key ('').
inline constexpr Statement kFindSetting{
    9,
    "SELECT value FROM settings WHERE setting_id = $1 AND (site_key = $2 OR site_key = '') "
    "ORDER BY CASE WHEN site_key = '' THEN 1 ELSE 0 END LIMIT 1"};
inline constexpr Statement kSetSetting{
    10,
    "INSERT INTO settings (setting_id, site_key, value) VALUES ($1, $2, $3) "
    "ON CONFLICT (setting_id, site_key) DO UPDATE SET value = excluded.value"};
inline constexpr Statement kRemoveSetting{
    11, "DELETE FROM settings WHERE setting_id = $1 AND site_key = $2"};
inline constexpr Statement kListSettings{
    12, "SELECT setting_id, site_key, value FROM settings ORDER BY setting_id, site_key"};
// $3/$5/$7 switch the product, user and host filters on (1) or off (0).
inline constexpr Statement kListRecords{
    13,
    "SELECT record_id, batch_id, product_id, site_key, feature_string, country, version, "
    "host_name, host_sid, user_name, user_sid, client_attributes, start_time, end_time, "
    "received_at FROM usage_records "
    "WHERE start_time >= $1 AND start_time < $2 AND ($3 = 0 OR product_id = $4) "
    "AND ($5 = 0 OR user_name = $6) AND ($7 = 0 OR host_name = $8) "
    "ORDER BY start_time, record_id"};
inline constexpr Statement kPruneRecords{14, "DELETE FROM usage_records WHERE end_time < $1"};
inline constexpr Statement kPruneBatches{15, "DELETE FROM batches WHERE received_at < $1"};

// A whole batch in one statement (PostgreSQL): its entry in `batches` ($2, unless empty, with $17
// records) and, unless that entry was there already, its records, given as arrays of their own
// columns ($1, $7 .. $14) beside what the batch gives all of them. Records go in identity order,
// so that two requests with the same records wait for each other in one direction only, never in
// a cycle; a record the table (or an earlier element) holds is passed over. The rows it changes
// are the records it stored.
inline constexpr Statement kAddBatchRecords{
    16,
    "WITH new_batch AS ("
    " INSERT INTO batches (batch_id, records, received_at)"
    " SELECT $2::text, $17::integer, $16::bigint WHERE $2::text <> ''"
    " ON CONFLICT (batch_id) DO NOTHING RETURNING batch_id) "
    "INSERT INTO usage_records (record_id, batch_id, product_id, site_key, feature_string, "
    "country, version, host_name, host_sid, user_name, user_sid, client_attributes, start_time, "
    "end_time, composed_at, received_at) "
    "SELECT r.record_id, $2::text, $3::integer, $4::text, $5::text, $6::text, r.version, "
    "r.host_name, r.host_sid, r.user_name, r.user_sid, r.client_attributes, r.start_time, "
    "r.end_time, $15::bigint, $16::bigint "
    "FROM unnest($1::text[], $7::text[], $8::text[], $9::text[], $10::text[], $11::text[], "
    "$12::text[], $13::bigint[], $14::bigint[]) "
    "AS r(record_id, version, host_name, host_sid, user_name, user_sid, client_attributes, "
    "start_time, end_time) "
    "WHERE $2::text = '' OR EXISTS (SELECT 1 FROM new_batch) "
    "ORDER BY r.record_id "
    "ON CONFLICT (record_id) DO NOTHING"};

inline constexpr int kStatementCount = 17;

}  // namespace sql

}  // namespace plexon
