// The configured values a "0" in a usage-log line stands for.
//
// Writing: the caller reads the values a record's line is compared with once for the line
// (ReadWrittenDefaults) and hands them to the formatter, so that a line depends on the record and
// those values alone, and a change in the store shows in the next line written.
//
// Reading: a LineDefaults reads each value from the configuration store when first needed and
// then keeps it for the object's life: one pass over the usage log when it is loaded.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace korvex {

struct UsageRecord;

// What a written line compares its site key and server name with: a value equal to its default
// (or empty) is written as "0".
struct WrittenDefaults {
  // The installation's default site key.
  std::u16string siteKey;
  // The library-wide configured server name; empty when it cannot be read.
  std::u16string server;
};

// Reads the defaults the record's line is compared with: the site key only when the record has
// one and the server only when it has one, since an empty value is written "0" without comparing.
WrittenDefaults ReadWrittenDefaults(const UsageRecord& record);
// The same, answered from the values read for an earlier line while the store's change token
// (platform::StoreChangeToken(), taken before this call) and the root choice are those they were
// read under: one line after another reads the store only when it has changed.
WrittenDefaults KeptWrittenDefaults(const UsageRecord& record, uint64_t storeToken);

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
