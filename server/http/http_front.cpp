/*
 * Wires the options, the route context and the server log into an AsyncHttpServer and forwards
 * Bind, Serve and Stop to it. Members are built in declaration order, so routes_ exists before
 * server_ holds a handler that reaches it.
 */
#include "http/http_front.h"

#include <stdexcept>

#include "http/access_log.h"

namespace plexon {

HttpFront::HttpFront(const FrontOptions& options, SoapServices& services, Store& store,
                     ServerLog& log)
    : options_(options),
      routes_{services, store},
      server_(
          options_.limits,
          [this](const HttpRequest& request) { return Dispatch(routes_, request); }, AccessLog(log),
          MakeRouteRules(options_.limits.maxBodyBytes)) {
  // A certificate without a key, or a key without a certificate, is refused; both empty means
  // plain HTTP.
  if (options_.tlsCert.empty() != options_.tlsKey.empty())
    throw std::runtime_error("--tls-cert and --tls-key go together");
  if (!options_.tlsCert.empty()) server_.UseTls(options_.tlsCert, options_.tlsKey);
}

int HttpFront::Bind() {
  port_ = server_.Bind(options_.host, options_.port);
  return port_;
}

std::string HttpFront::Url() const {
  const std::string host =
      options_.host.find(':') != std::string::npos ? "[" + options_.host + "]" : options_.host;
  return (options_.tlsCert.empty() ? "http://" : "https://") + host + ":" + std::to_string(port_);
}

void HttpFront::Serve() {
  server_.Serve();
}

void HttpFront::Stop() {
  server_.Stop();
}

}  // namespace plexon
