// What the asynchronous front reports: each request served and each connection refused, cut
// short or failed. The program maps the entries onto its own log.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace plexon {

enum class FrontLogLevel { kInfo, kWarning, kError };

struct FrontLogEntry {
  FrontLogLevel level = FrontLogLevel::kInfo;
  std::string_view event;   // "request", "refused", "connection refused", "deadline", ...
  std::string_view remote;  // the client's address, when there is one
  std::string_view method;  // quoted (at most 100 characters, printable ASCII)
  std::string_view target;  // quoted likewise
  int status = 0;           // the reply's status, 0 when none was sent
  std::string_view detail;
  // A request served: the body's size as received and the reply body's as sent.
  std::uint64_t requestBytes = 0;
  std::uint64_t replyBytes = 0;
};

// Called from the I/O and worker threads at once: it must be thread-safe.
using FrontLogger = std::function<void(const FrontLogEntry&)>;

}  // namespace plexon
