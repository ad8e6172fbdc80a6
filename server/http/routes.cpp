#include "http/routes.h"

#include <httplib.h>

#include <string>
#include <string_view>

#include "report/usage_report.h"

namespace plexon {

namespace {

constexpr const char* kXml = "text/xml; charset=utf-8";

void RedirectToReport(const RouteContext&, Exchange& exchange) {
  exchange.response.set_redirect(std::string(kReportPath));
}

// The body is read here, not before the handler, so that a client sending it too slowly meets a
// deadline instead of holding a worker for as long as it keeps a byte coming.
void PostToService(const RouteContext& context, Exchange& exchange) {
  const httplib::Request& request = exchange.request;
  httplib::Response& response = exchange.response;
  response.set_header("Connection", "close");  // changed back below when the body was read
  const FrontOptions& options = context.options;
  const auto deadline = options.clock() + options.bodySeconds;
  std::string body;
  bool late = false;
  const bool whole = (*exchange.body)([&](const char* data, std::size_t size) {
    body.append(data, size);
    late = options.clock() > deadline;
    return !late && body.size() <= options.maxBodyBytes;
  });
  if (!whole) {
    response.status = late ? 408 : 413;
    context.log.Warning(late ? "body too slow" : "body too large",
                        {{"remote", request.remote_addr}, {"path", request.path}});
    return;
  }
  response.headers.erase("Connection");
  const ServiceReply reply =
      context.services.Handle(request.path, request.get_header_value("SOAPAction"), body);
  response.status = reply.httpStatus;
  response.set_content(reply.body, kXml);
}

void RefuseGetOfService(const RouteContext&, Exchange& exchange) {
  httplib::Response& response = exchange.response;
  response.status = 405;
  response.set_header("Allow", "POST");
  response.set_content("SOAP services answer POST requests\n", "text/plain");
}

void GetReport(const RouteContext& context, Exchange& exchange) {
  ReportQuery query;
  for (const auto& [name, value] : exchange.request.params)
    query.emplace(name, value);
  const ReportReply reply = RenderReport(context.store, exchange.request.path, query);
  exchange.response.status = reply.httpStatus;
  exchange.response.set_content(reply.body, reply.contentType.c_str());
}

// A POST elsewhere: its body is left unread and the connection closed after the answer.
void NoSuchService(const RouteContext&, Exchange& exchange) {
  httplib::Response& response = exchange.response;
  response.set_header("Connection", "close");
  response.status = 404;
  response.set_content("no such service\n", "text/plain");
}

void NotFound(const RouteContext&, Exchange& exchange) {
  exchange.response.status = 404;
  exchange.response.set_content("not found\n", "text/plain");
}

using Handler = void (*)(const RouteContext& context, Exchange& exchange);

struct Route {
  Method method;
  std::string_view path;  // the whole path, compared as it is
  Handler handler;
};

// Every path the front serves.
constexpr Route kRoutes[] = {
    {Method::Get, "/", &RedirectToReport},
    {Method::Post, kUsageLoggingPath, &PostToService},
    {Method::Post, kSupportPathPath, &PostToService},
    {Method::Post, kServerSettingsPath, &PostToService},
    {Method::Get, kUsageLoggingPath, &RefuseGetOfService},
    {Method::Get, kSupportPathPath, &RefuseGetOfService},
    {Method::Get, kServerSettingsPath, &RefuseGetOfService},
    {Method::Get, kReportPath, &GetReport},
    {Method::Get, kReportCsvPath, &GetReport},
    {Method::Get, kReportJsonPath, &GetReport},
};

}  // namespace

void Dispatch(Method method, const RouteContext& context, Exchange& exchange) {
  for (const Route& route : kRoutes) {
    if (route.method == method && route.path == exchange.request.path)
      return route.handler(context, exchange);
  }
  (method == Method::Post ? NoSuchService : NotFound)(context, exchange);
}

}  // namespace plexon
