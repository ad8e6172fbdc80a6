// Usage-log lines as AddRecordToLog writes them (fourth generation, with CR LF), for the
// transmitter's benchmarks: heartbeat periods of a few users over several usage lists (product id
// and feature string), in turn, 5-minute periods 10 minutes apart so that no two lines merge. The
// server field is "0" (the configured server), so the configuration store decides where they go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bench {

struct UsageLogShape {
  int users = 25;
  int products = 4;  // product ids 10001 on
  int features = 1;  // feature strings per product
  int Lists() const { return products * features; }
};

// The line of record `index` (0, 1, ...), with its CR LF.
std::string UsageLogLine(std::size_t index, const UsageLogShape& shape);

}  // namespace bench
