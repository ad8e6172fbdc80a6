#include "metering/line_defaults.h"

#include "config/connection_settings.h"
#include "metering/usage_record.h"

namespace korvex {

namespace {

std::u16string ReadServerOrEmpty() {
  std::u16string server;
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

const std::u16string& LineDefaults::SiteKey() {
  if (!siteKey_) siteKey_ = ReadSiteKey(0);
  return *siteKey_;
}

const std::u16string& LineDefaults::ProductSiteKey(int32_t product) {
  auto found = productSiteKeys_.find(product);
  if (found == productSiteKeys_.end()) {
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
