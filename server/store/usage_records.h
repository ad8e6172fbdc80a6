// The usage a delivery brings to the store: one list of records with what they share. They are
// the protocol's checked records, plain values that know nothing of SOAP or HTTP, so that a field
// added to the record travels from the wire to the database under one name.
#pragma once

#include "protocol/request_reader.h"

namespace plexon {

using UsageRecord = korvex::protocol::CheckedRecord;
using UsageBatch = korvex::protocol::CheckedBatch;

// A batch with the time it reached the server, as several are stored in one transaction. The
// batch is the caller's: it stays alive until its outcome is known.
struct ReceivedBatch {
  const UsageBatch* batch = nullptr;
  int64_t receivedAt = 0;
};

}  // namespace plexon
