// The asynchronous HTTP/1.1 front (Boost.Beast over Boost.Asio): a few I/O threads read and write
// every connection, a small pool of workers runs the handler. A slow or idle client holds a
// socket, never a thread; deadlines, strict framing and connection quotas bound what any one
// client can take.
#pragma once

#include <memory>
#include <string>

#include "http/front_limits.h"
#include "http/front_log.h"
#include "http/http_exchange.h"
#include "http/open_file_limit.h"

namespace plexon {

class AsyncHttpServer {
 public:
  // Raises the open-file limit (see OpenFiles) and caps the total connections to it. Throws
  // std::invalid_argument for limits that cannot work.
  AsyncHttpServer(FrontLimits limits, Handler handler, FrontLogger logger, RouteRules routes = {});
  ~AsyncHttpServer();
  AsyncHttpServer(const AsyncHttpServer&) = delete;
  AsyncHttpServer& operator=(const AsyncHttpServer&) = delete;

  // Serves HTTPS with this certificate chain and key (PEM), TLS 1.2 and later. Before Bind.
  // Throws std::runtime_error when either cannot be loaded.
  void UseTls(const std::string& certFile, const std::string& keyFile);

  // Listens on host:port (port 0: any free one) and returns the port. SO_REUSEADDR but never
  // SO_REUSEPORT, so a second server cannot share the port. Throws std::runtime_error:
  // "address already in use: host:port" when another socket has it, another message otherwise.
  int Bind(const std::string& host, int port);

  // Runs the I/O threads (this one among them) until Stop has closed every connection.
  void Serve();

  // Safe from any thread, also before Serve, and more than once. Returns at once: listening ends,
  // idle connections close, requests in progress get the shutdown deadline to finish (their
  // replies say "Connection: close"), then whatever is left is closed and Serve returns.
  void Stop();

  // The open-file limit as raised at construction, for the program's log.
  const OpenFileLimit& OpenFiles() const;
  // The total connection cap in force: FrontLimits::maxConnections or what the open files allow.
  std::size_t ConnectionCap() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plexon
