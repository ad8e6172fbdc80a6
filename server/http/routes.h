// What the HTTP front answers: one table of path, methods and handler (routes.cpp, beside the
// handlers). The front asks the table's rules once a head is in, before any body is read: 404 for
// a path it does not hold, 405 with Allow for a method the path does not take.
#pragma once

#include "http/http_exchange.h"
#include "services/soap_services.h"
#include "store/store.h"

namespace plexon {

// What the handlers serve with; both outlive the front.
struct RouteContext {
  SoapServices& services;
  Store& store;
};

// The methods of each path of the table (HEAD wherever GET is), and the body each may have: up
// to `maxServiceBody` for the services, none for the pages.
RouteRules MakeRouteRules(std::uint64_t maxServiceBody);

// Answers a request the rules let through (and, should one get here, 404 or 405 for one they
// would not). Runs on the front's workers: the services and the report wait on the store.
HttpReply Dispatch(const RouteContext& context, const HttpRequest& request);

}  // namespace plexon
