// LogUsage requests posted to a running plexon-server, as its process tests send them: numbered
// records (record n has the identity of the line "usage line n"), batches of consecutive ones,
// and the reply's status and counts.
#pragma once

#include <set>
#include <string>

#include "usage_request_text.h"

namespace plexon::test {

struct Reply {
  int status = -1;  // -1: no readable reply (the connection failed)
  int stored = 0;
  int duplicates = 0;
};

// One request on a connection of its own to the server at `port`, as a client that reconnects for
// each batch.
Reply PostUsage(int port, const std::string& body);

// A request with the records first .. first + count - 1, in reverse order when asked (which
// makes another batch identity for the same records).
RequestText NumberedBatch(int first, int count, bool reversed = false);

// The identities of records first .. first + count - 1.
std::set<std::string> NumberedIds(int first, int count);

}  // namespace plexon::test
