// What the HTTP front is told: where to listen, HTTPS, and the limits of the asynchronous front
// (deadlines, sizes, connection quotas, shutdown deadline, worker and I/O threads).
#pragma once

#include <string>

#include "http/front_limits.h"

namespace plexon {

// The services wait on the store's commits, so the server runs more workers than the front's own
// default.
inline constexpr int kServerWorkerThreads = 16;

inline FrontLimits ServerLimits() {
  FrontLimits limits;
  limits.workerThreads = kServerWorkerThreads;
  return limits;
}

struct FrontOptions {
  std::string host = "127.0.0.1";
  int port = 8080;  // 0: any free port
  std::string tlsCert;
  std::string tlsKey;
  FrontLimits limits = ServerLimits();
};

}  // namespace plexon
