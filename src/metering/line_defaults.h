// The configured values that a "0" in a usage-log line stands for. They are read from the
// configuration store when first needed and then kept for the object's life: one line when a
// record is written, one pass over the usage log when it is loaded.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace korvex {

class LineDefaults {
 public:
  // The installation's default site key.
  const std::u16string& SiteKey();
  // The site key of a product, for a line whose site key is "1".
  const std::u16string& ProductSiteKey(int32_t product);
  // The library-wide configured server name; empty when it cannot be read.
  const std::u16string& Server();
  // The server a second-generation line (which has no server field) stands for.
  const std::u16string& ServerName();

 private:
  std::optional<std::u16string> siteKey_;
  std::map<int32_t, std::u16string> productSiteKeys_;
  std::optional<std::u16string> server_;
  std::optional<std::u16string> serverName_;
};

}  // namespace korvex
