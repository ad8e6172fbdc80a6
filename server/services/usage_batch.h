// A LogUsage request read into the usage the store keeps (store/usage_records.h): one usage list
// and its records, checked against the usage-logging protocol before anything is stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "services/soap_document.h"
#include "store/usage_records.h"

namespace plexon {

inline constexpr std::size_t kMaxRecordsPerRequest = 1000;
// How far past the server's clock a period may end: a heartbeat line names the end of the period
// it opens, and a client's clock may run ahead, but a week is a broken clock or a forged record.
inline constexpr int64_t kMaxFutureSeconds = 7 * 24 * 3600;

struct BatchReading {
  std::optional<UsageBatch> batch;
  std::string problem;  // why the request cannot be stored, when it cannot
};

// Reads the LogUsage method element. `now` is the server's clock, for the far-future check.
BatchReading ReadUsageBatch(const XmlElement& method, int64_t now);

// Lower-case hex SHA-1 of the bytes.
std::string Sha1Hex(std::string_view bytes);

}  // namespace plexon
