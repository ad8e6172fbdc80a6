// The HTTP/1.1 front of the server (cpp-httplib): the SOAP services under /rvc/ws/, the usage
// report, HTTPS when given a certificate and key, a structured access log, a bounded body size
// and a fixed pool of worker threads.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "server_log.h"
#include "soap_services.h"

namespace httplib {
class Server;
}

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

class HttpFront {
 public:
  // Throws std::runtime_error when the certificate or key cannot be loaded.
  HttpFront(const FrontOptions& options, SoapServices& services, Store& store, ServerLog& log);
  ~HttpFront();
  HttpFront(const HttpFront&) = delete;
  HttpFront& operator=(const HttpFront&) = delete;

  // Binds the listening socket; returns the port. Throws std::runtime_error.
  int Bind();
  // "http://host:port" (or https) once bound.
  std::string Url() const;
  // Serves until Stop: requests in progress finish before it returns.
  void Serve();
  // Safe from any thread, also before Serve.
  void Stop();

 private:
  void Route();

  FrontOptions options_;
  SoapServices& services_;
  Store& store_;
  ServerLog& log_;
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::atomic<bool> serving_{false};
  std::atomic<bool> stopped_{false};
};

}  // namespace plexon
