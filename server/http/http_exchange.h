// What the asynchronous front hands a handler and takes back, free of any HTTP library's types.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plexon {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // the target before '?'
  std::string query;   // after '?', without it
  HeaderList headers;  // names as sent, in order
  std::string body;    // whole, chunked bodies decoded
  std::string remote;  // the client's address
  bool tls = false;

  // The first field of that name (case-insensitive), or nullptr.
  const std::string* Header(std::string_view name) const;
};

struct HttpReply {
  int status = 200;
  // Content-Length, Transfer-Encoding and Connection are the front's own and dropped from here.
  HeaderList headers;
  std::string body;
  std::string contentType = "text/plain; charset=utf-8";
};

// Runs on a worker thread; an exception becomes a 500 reply.
using Handler = std::function<HttpReply(const HttpRequest&)>;

// Asked on the I/O thread once the head is in, before the body is read, so that a request the
// handler would refuse anyway costs no body. Either may be left unset.
struct RouteRules {
  // The methods a path accepts: empty means no such path (404); a method not listed gets 405
  // with Allow. Unset: every path takes every method and the handler decides.
  std::function<std::vector<std::string>(std::string_view path)> methods;
  // The largest body a path takes, never above FrontLimits::maxBodyBytes. Unset: that limit.
  std::function<std::uint64_t(std::string_view path)> maxBody;
};

}  // namespace plexon
