#include "metering/line_defaults.h"

#include "config/connection_settings.h"

namespace korvex {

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
  if (!server_) {
    server_.emplace();
    if (ReadServer(*server_, 0) != 0) server_->clear();
  }
  return *server_;
}

const std::u16string& LineDefaults::ServerName() {
  if (!serverName_) serverName_ = GetServerName(0);
  return *serverName_;
}

}  // namespace korvex
