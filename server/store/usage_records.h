// The usage a delivery brings to the store: one list of records with what they share. They are
// the protocol's checked records, plain values that know nothing of SOAP or HTTP, so that a field
// added to the record travels from the wire to the database under one name.
#pragma once

#include "protocol/request_reader.h"

namespace plexon {

using UsageRecord = korvex::protocol::CheckedRecord;
using UsageBatch = korvex::protocol::CheckedBatch;

}  // namespace plexon
