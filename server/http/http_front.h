// The HTTP/1.1 front of the server: the asynchronous front (async_server.h) serving the route
// table (routes.h) with the options' limits, HTTPS when given a certificate and key, and its
// entries in the server's JSON-lines log. Requests are handled on the front's workers.
#pragma once

#include <string>

#include "common/server_log.h"
#include "http/async_server.h"
#include "http/front_options.h"
#include "http/routes.h"
#include "services/soap_services.h"
#include "store/store.h"

namespace plexon {

class HttpFront {
 public:
  // Throws std::runtime_error when the certificate or key cannot be loaded, and
  // std::invalid_argument for limits that cannot work.
  HttpFront(const FrontOptions& options, SoapServices& services, Store& store, ServerLog& log);
  HttpFront(const HttpFront&) = delete;
  HttpFront& operator=(const HttpFront&) = delete;

  // Binds the listening socket (exclusively: never shared with another server); returns the
  // port. Throws std::runtime_error, "address already in use: host:port" when another has it.
  int Bind();
  // "http://host:port" (or https) once bound.
  std::string Url() const;
  // Serves until Stop has let the requests in progress finish (within the shutdown deadline).
  void Serve();
  // Safe from any thread, also before Serve, and more than once.
  void Stop();

  // What the open-file limit allows, as raised when the front was made.
  const OpenFileLimit& OpenFiles() const { return server_.OpenFiles(); }
  std::size_t ConnectionCap() const { return server_.ConnectionCap(); }

 private:
  FrontOptions options_;
  RouteContext routes_;
  AsyncHttpServer server_;
  int port_ = 0;
};

}  // namespace plexon
