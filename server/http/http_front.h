// The HTTP/1.1 front of the server (cpp-httplib): the SOAP services under /rvc/ws/, the usage
// report, HTTPS when given a certificate and key, a structured access log, a bounded body size
// and a fixed pool of worker threads. This is its set-up; what it answers is in routes.h.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "common/server_log.h"
#include "http/front_options.h"
#include "http/routes.h"
#include "services/soap_services.h"
#include "store/store.h"

namespace httplib {
class Server;
}

namespace plexon {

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
  FrontOptions options_;
  RouteContext routes_;
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::atomic<bool> serving_{false};
  std::atomic<bool> stopped_{false};
};

}  // namespace plexon
