// The one reader of usage requests: the LogUsage method element of a parsed request, checked
// against the protocol and turned into records, or the reason it cannot be stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/identity.h"
#include "protocol/wire_element.h"

namespace korvex::protocol {

struct CheckedRecord {
  std::string recordId;  // an identity: sent, or made from the record's texts when it was not
  std::string version;
  std::string hostName;
  std::string hostSid;
  std::string userName;
  std::string userSid;
  std::string clientAttributes;
  int64_t startTime = 0;
  int64_t endTime = 0;
};

struct CheckedBatch {
  std::string batchId;  // empty when the client sent none
  int32_t productId = 0;
  std::string siteKey;
  std::string featureString;
  std::string country;
  int64_t composedAt = 0;  // cTime
  std::vector<CheckedRecord> records;
};

struct BatchReading {
  std::optional<CheckedBatch> batch;
  std::string problem;  // why the request cannot be stored, when it cannot
};

// Reads the method element. `now` is the reader's clock, for the far-future check; `sha1` makes
// the identities the reader checks or supplies.
BatchReading ReadUsageBatch(const WireElement& method, int64_t now, Sha1HexFunction sha1);

}  // namespace korvex::protocol
