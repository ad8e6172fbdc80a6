/*
 * Supplies the configured site key and server that a usage-log line's fields are compared with
 * when written, or stand for when read. Writers get them per record, either read fresh or through
 * g_kept, a process-wide copy held under the store state built from the caller's change token. A
 * LineDefaults reads each value on first request and keeps it.
 */
#include "metering/line_defaults.h"

#include "config/connection_settings.h"
#include "config/store_state.h"
#include "metering/usage_record.h"

namespace korvex {

namespace {

// The defaults last read for a line.
struct KeptDefaults {
  std::optional<std::u16string> siteKey;
  std::optional<std::u16string> server;
};

KeptUnderState<KeptDefaults> g_kept;

std::u16string ReadServerOrEmpty() {
  std::u16string server;
  // On a failed read the server is empty, not whatever ReadServer left in the string.
  if (ReadServer(server, 0) != 0) server.clear();
  return server;
}

}  // namespace

WrittenDefaults ReadWrittenDefaults(const UsageRecord& record) {
  WrittenDefaults defaults;
  if (record.ActKey[0] != u'\0') defaults.siteKey = ReadSiteKey(0);
  if (record.ServerName[0] != u'\0') defaults.server = ReadServerOrEmpty();
  return defaults;
}

WrittenDefaults KeptWrittenDefaults(const UsageRecord& record, uint64_t storeToken) {
  WrittenDefaults defaults;
  const bool wantSiteKey = record.ActKey[0] != u'\0';
  const bool wantServer = record.ServerName[0] != u'\0';
  // With neither field set, no store state is taken and nothing is kept.
  if (!wantSiteKey && !wantServer) return defaults;
  const StoreState state = StoreState::Now(storeToken);
  KeptDefaults known = g_kept.Find(state, [](const KeptDefaults& kept) { return kept; });
  if (wantSiteKey && !known.siteKey) known.siteKey = ReadSiteKey(0);
  if (wantServer && !known.server) known.server = ReadServerOrEmpty();
  if (wantSiteKey) defaults.siteKey = *known.siteKey;
  if (wantServer) defaults.server = *known.server;
  g_kept.Keep(state, [&](KeptDefaults& kept) {
    // Only values present are moved in, so a field this call did not need keeps what an earlier
    // line read.
    if (known.siteKey) kept.siteKey = std::move(known.siteKey);
    if (known.server) kept.server = std::move(known.server);
  });
  return defaults;
}

const std::u16string& LineDefaults::SiteKey() {
  if (!siteKey_) siteKey_ = ReadSiteKey(0);
  return *siteKey_;
}

const std::u16string& LineDefaults::ProductSiteKey(int32_t product) {
  auto found = productSiteKeys_.find(product);
  if (found == productSiteKeys_.end()) {
    // References handed out earlier stay valid, since inserting into a std::map moves no existing
    // node.
    found = productSiteKeys_.emplace(product, ReadSiteKey(product)).first;
  }
  return found->second;
}

const std::u16string& LineDefaults::Server() {
  if (!server_) server_ = ReadServerOrEmpty();
  return *server_;
}

const std::u16string& LineDefaults::ServerName() {
  if (!serverName_) serverName_ = GetServerName(0);
  return *serverName_;
}

}  // namespace korvex
