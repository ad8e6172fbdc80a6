#include "http_front.h"

#include <httplib.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "number_text.h"
#include "usage_report.h"

namespace plexon {

namespace {

constexpr const char* kXml = "text/xml; charset=utf-8";

}  // namespace

HttpFront::HttpFront(const FrontOptions& options, SoapServices& services, Store& store,
                     ServerLog& log)
    : options_(options), services_(services), store_(store), log_(log) {
  if (options_.tlsCert.empty() != options_.tlsKey.empty())
    throw std::runtime_error("--tls-cert and --tls-key go together");
  if (options_.tlsCert.empty()) {
    server_ = std::make_unique<httplib::Server>();
  } else {
    auto secure =
        std::make_unique<httplib::SSLServer>(options_.tlsCert.c_str(), options_.tlsKey.c_str());
    if (!secure->is_valid())
      throw std::runtime_error("cannot load the certificate " + options_.tlsCert + " and key " +
                               options_.tlsKey);
    server_ = std::move(secure);
  }
  Route();
}

HttpFront::~HttpFront() = default;

void HttpFront::Route() {
  httplib::Server& server = *server_;
  const int threads = options_.workerThreads;
  // The library hands the queue to the server, which deletes it.
  server.new_task_queue = [threads] {
    return new httplib::ThreadPool(static_cast<std::size_t>(threads));
  };
  server.set_payload_max_length(options_.maxBodyBytes);
  server.set_read_timeout(10, 0);
  server.set_write_timeout(10, 0);
  // A worker waits this long on a connection that sends nothing: the library sends its requests
  // back to back, and an idle connection must not hold a worker long.
  server.set_keep_alive_timeout(2);
  // A reply is one write: waiting for the client's acknowledgement would only delay it.
  server.set_tcp_nodelay(true);

  // Runs before the body is read: a body declared too large is refused from its length, and the
  // connection closed, instead of being read and thrown away.
  const std::size_t maxBody = options_.maxBodyBytes;
  server.set_pre_routing_handler(
      [maxBody](const httplib::Request& request, httplib::Response& response) {
        const std::string length = request.get_header_value("Content-Length");
        const auto bytes = ReadNumber<uint64_t>(length);
        // A length of more digits than any number is too large as well.
        const bool tooLarge = bytes ? *bytes > maxBody : length.size() > 19;
        if (!tooLarge) return httplib::Server::HandlerResponse::Unhandled;
        response.status = 413;
        response.set_header("Connection", "close");
        response.set_content("the request body is too large\n", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
      });
  // The body is read here, not before the handler, so that a client sending it too slowly meets
  // a deadline instead of holding a worker for as long as it keeps a byte coming.
  server.Post(".*", [this](const httplib::Request& request, httplib::Response& response,
                           const httplib::ContentReader& readBody) {
    response.set_header("Connection", "close");  // changed back below when the body was read
    if (!SoapServices::IsServicePath(request.path)) {
      response.status = 404;
      response.set_content("no such service\n", "text/plain");
      return;
    }
    const auto deadline = options_.clock() + options_.bodySeconds;
    std::string body;
    bool late = false;
    const bool whole = readBody([&](const char* data, std::size_t size) {
      body.append(data, size);
      late = options_.clock() > deadline;
      return !late && body.size() <= options_.maxBodyBytes;
    });
    if (!whole) {
      response.status = late ? 408 : 413;
      log_.Warning(late ? "body too slow" : "body too large",
                   {{"remote", request.remote_addr}, {"path", request.path}});
      return;
    }
    response.headers.erase("Connection");
    const ServiceReply reply =
        services_.Handle(request.path, request.get_header_value("SOAPAction"), body);
    response.status = reply.httpStatus;
    response.set_content(reply.body, kXml);
  });
  server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    if (request.path == "/") {
      response.set_redirect(std::string(kReportPath));
      return;
    }
    if (SoapServices::IsServicePath(request.path)) {
      response.status = 405;
      response.set_header("Allow", "POST");
      response.set_content("SOAP services answer POST requests\n", "text/plain");
      return;
    }
    if (!IsReportPath(request.path)) {
      response.status = 404;
      response.set_content("not found\n", "text/plain");
      return;
    }
    ReportQuery query;
    for (const auto& [name, value] : request.params)
      query.emplace(name, value);
    const ReportReply reply = RenderReport(store_, request.path, query);
    response.status = reply.httpStatus;
    response.set_content(reply.body, reply.contentType.c_str());
  });
  server.set_exception_handler(
      [this](const httplib::Request& request, httplib::Response& response, std::exception_ptr e) {
        std::string what = "unknown exception";
        try {
          std::rethrow_exception(e);
        } catch (const std::exception& error) {
          what = error.what();
        } catch (...) {
        }
        log_.Error("request failed", {{"path", request.path}, {"problem", what}});
        response.status = 500;
        response.set_content("internal error\n", "text/plain");
      });
  server.set_logger([this](const httplib::Request& request, const httplib::Response& response) {
    log_.Info("request",
              {{"remote", request.remote_addr},
               {"method", request.method},
               {"path", request.path},
               {"status", int64_t{response.status}},
               {"requestBytes",
                ReadNumber<int64_t>(request.get_header_value("Content-Length")).value_or(0)},
               {"replyBytes", static_cast<int64_t>(response.body.size())}});
  });
}

int HttpFront::Bind() {
  if (options_.port == 0) {
    port_ = server_->bind_to_any_port(options_.host);
  } else if (server_->bind_to_port(options_.host, options_.port)) {
    port_ = options_.port;
  } else {
    port_ = -1;
  }
  if (port_ <= 0)
    throw std::runtime_error("cannot listen on " + options_.host + ":" +
                             std::to_string(options_.port));
  return port_;
}

std::string HttpFront::Url() const {
  const std::string host =
      options_.host.find(':') != std::string::npos ? "[" + options_.host + "]" : options_.host;
  return (options_.tlsCert.empty() ? "http://" : "https://") + host + ":" + std::to_string(port_);
}

void HttpFront::Serve() {
  serving_ = true;
  if (!stopped_) server_->listen_after_bind();
  serving_ = false;
}

void HttpFront::Stop() {
  stopped_ = true;
  // The library only stops a server that already listens: wait for Serve to get there, or to
  // see the flag and not start.
  while (serving_ && !server_->is_running())
    std::this_thread::yield();
  server_->stop();
}

}  // namespace plexon
