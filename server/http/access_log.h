// The asynchronous front's entries in the server's JSON-lines log: a request served becomes the
// access log's "request" line, a failed handler "request failed", anything else keeps its event.
#pragma once

#include "common/server_log.h"
#include "http/front_log.h"

namespace plexon {

// Writes each entry to `log`, which must outlive the front.
FrontLogger AccessLog(ServerLog& log);

// One entry, as AccessLog writes it.
void WriteFrontEntry(ServerLog& log, const FrontLogEntry& entry);

}  // namespace plexon
