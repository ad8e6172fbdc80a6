/*
 * Holds the front's single route table, from which it derives both the pre-read rules and the
 * dispatcher. Find matches the path exactly against kRoutes, and a route's Kind decides its
 * methods (POST for services, GET and HEAD for pages) and whether a body is allowed. Dispatch
 * looks the path up again, calls the handler when the method is listed, and otherwise builds the
 * 404 or 405 reply itself.
 */
#include "http/routes.h"

#include <string>
#include <string_view>
#include <vector>

#include "http/query_text.h"
#include "report/usage_report.h"

namespace plexon {

namespace {

constexpr const char* kXml = "text/xml; charset=utf-8";

// A service takes a SOAP request; a page is read.
enum class Kind { kService, kPage };

// Dispatch builds the Allow header in this order, giving "GET, HEAD" for pages.
std::vector<std::string> Methods(Kind kind) {
  if (kind == Kind::kService) return {"POST"};
  return {"GET", "HEAD"};
}

// "/" answers 302 to kReportPath. The content type is cleared because the redirect has no body.
HttpReply RedirectToReport(const RouteContext&, const HttpRequest&) {
  HttpReply reply;
  reply.status = 302;
  reply.headers.emplace_back("Location", std::string(kReportPath));
  reply.contentType.clear();
  return reply;
}

// A request without a SOAPAction header passes an empty action. The service's status and XML body
// become the reply.
HttpReply PostToService(const RouteContext& context, const HttpRequest& request) {
  const std::string* action = request.Header("SOAPAction");
  const ServiceReply answer =
      context.services.Handle(request.path, action ? *action : std::string(), request.body);
  HttpReply reply;
  reply.status = answer.httpStatus;
  reply.body = answer.body;
  reply.contentType = kXml;
  return reply;
}

HttpReply GetReport(const RouteContext& context, const HttpRequest& request) {
  ReportQuery query;
  // The decoded pairs are moved into the report query in the order they appear in the target.
  for (auto& [name, value] : ParseQuery(request.query))
    query.emplace(std::move(name), std::move(value));
  ReportReply answer = RenderReport(context.store, request.path, query);
  HttpReply reply;
  reply.status = answer.httpStatus;
  reply.body = std::move(answer.body);
  reply.contentType = std::move(answer.contentType);
  return reply;
}

HttpReply Plain(int status, std::string text) {
  HttpReply reply;
  reply.status = status;
  reply.body = std::move(text);
  return reply;
}

using RouteHandler = HttpReply (*)(const RouteContext& context, const HttpRequest& request);

struct Route {
  std::string_view path;  // the whole path, compared as it is
  Kind kind;
  RouteHandler handler;
};

// Every path the front serves.
constexpr Route kRoutes[] = {
    {"/", Kind::kPage, &RedirectToReport},
    {kUsageLoggingPath, Kind::kService, &PostToService},
    {kSupportPathPath, Kind::kService, &PostToService},
    {kServerSettingsPath, Kind::kService, &PostToService},
    {kReportPath, Kind::kPage, &GetReport},
    {kReportCsvPath, Kind::kPage, &GetReport},
    {kReportJsonPath, Kind::kPage, &GetReport},
};

// A linear, exact comparison: a path that differs by a trailing slash or by letter case finds
// nothing.
const Route* Find(std::string_view path) {
  for (const Route& route : kRoutes) {
    if (route.path == path) return &route;
  }
  return nullptr;
}

}  // namespace

RouteRules MakeRouteRules(std::uint64_t maxServiceBody) {
  RouteRules rules;
  rules.methods = [](std::string_view path) {
    const Route* route = Find(path);
    // An unknown path yields an empty method list.
    return route ? Methods(route->kind) : std::vector<std::string>();
  };
  rules.maxBody = [maxServiceBody](std::string_view path) -> std::uint64_t {
    const Route* route = Find(path);
    // Pages and unknown paths are allowed 0 body bytes.
    return route && route->kind == Kind::kService ? maxServiceBody : 0;
  };
  return rules;
}

HttpReply Dispatch(const RouteContext& context, const HttpRequest& request) {
  const Route* route = Find(request.path);
  if (!route) return Plain(404, "not found\n");
  std::string allow;
  // For HEAD on a page, "GET" is added to `allow` and then HEAD matches, so the handler runs. For
  // POST on a page the loop ends with "GET, HEAD", which becomes the 405 reply's Allow header.
  for (const std::string& method : Methods(route->kind)) {
    if (method == request.method) return route->handler(context, request);
    allow += (allow.empty() ? "" : ", ") + method;
  }
  HttpReply reply = Plain(405, "method not allowed\n");
  reply.headers.emplace_back("Allow", allow);
  return reply;
}

}  // namespace plexon
