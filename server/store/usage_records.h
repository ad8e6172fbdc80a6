// The usage a delivery brings to the store: one list of records with what they share. Plain values
// that know nothing of how they arrived; the services fill them from a request.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plexon {

struct UsageRecord {
  std::string recordId;  // the record's identity: the store keeps each identity once
  std::string version;
  std::string hostName;
  std::string hostSid;
  std::string userName;
  std::string userSid;
  std::string clientAttributes;
  int64_t startTime = 0;
  int64_t endTime = 0;
};

struct UsageBatch {
  std::string batchId;  // empty when the client sent none
  int32_t productId = 0;
  std::string siteKey;
  std::string featureString;
  std::string country;
  int64_t composedAt = 0;  // when the client composed the list
  std::vector<UsageRecord> records;
};

// A batch with the time it reached the server, as several are stored in one transaction. The
// batch is the caller's: it stays alive until its outcome is known.
struct ReceivedBatch {
  const UsageBatch* batch = nullptr;
  int64_t receivedAt = 0;
};

}  // namespace plexon
