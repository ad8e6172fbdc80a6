// What the HTTP front is told: where to listen, HTTPS, how much a request may cost and how many
// requests are served at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace plexon {

struct FrontOptions {
  std::string host = "127.0.0.1";
  int port = 8080;  // 0: any free port
  std::string tlsCert;
  std::string tlsKey;
  std::size_t maxBodyBytes = 16u << 20;
  // How long a request's body may take to arrive, from its first byte.
  std::chrono::seconds bodySeconds{60};
  std::function<std::chrono::steady_clock::time_point()> clock = std::chrono::steady_clock::now;
  int workerThreads = 16;
};

}  // namespace plexon
