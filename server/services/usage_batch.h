// A LogUsage request read into the usage the store keeps (store/usage_records.h): one usage list
// and its records, checked by the protocol's reader before anything is stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/request_reader.h"
#include "protocol/usage_protocol.h"
#include "services/soap_document.h"
#include "store/usage_records.h"

namespace plexon {

using korvex::protocol::kMaxFutureSeconds;
using korvex::protocol::kMaxRecordsPerRequest;

using korvex::protocol::BatchReading;

// Reads the LogUsage method element. `now` is the server's clock, for the far-future check.
BatchReading ReadUsageBatch(const XmlElement& method, int64_t now);

// Lower-case hex SHA-1 of the bytes.
std::string Sha1Hex(std::string_view bytes);

}  // namespace plexon
