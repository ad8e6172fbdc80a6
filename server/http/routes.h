// What the HTTP front answers: a table of method, path and handler (routes.cpp, beside the
// handlers), and the answer for a path the table does not hold.
#pragma once

#include "common/server_log.h"
#include "http/front_options.h"
#include "services/soap_services.h"
#include "store/store.h"

namespace httplib {
struct Request;
struct Response;
class ContentReader;
}  // namespace httplib

namespace plexon {

// HEAD is answered as GET.
enum class Method { Get, Post };

// What the handlers serve with; all outlive the front.
struct RouteContext {
  const FrontOptions& options;
  SoapServices& services;
  Store& store;
  ServerLog& log;
};

// One request and its reply. A POST's body is not read before its handler runs: the handler
// reads it through `body`, under the front's deadline, or refuses the request unread.
struct Exchange {
  const httplib::Request& request;
  httplib::Response& response;
  const httplib::ContentReader* body = nullptr;  // POST only
};

// Answers with the route of the method and path, or with 404 when there is none.
void Dispatch(Method method, const RouteContext& context, Exchange& exchange);

}  // namespace plexon
