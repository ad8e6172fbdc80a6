#include "http/http_front.h"

#include <httplib.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "common/number_text.h"

namespace plexon {

namespace {

// Plain HTTP, or HTTPS with the certificate and key of the options.
std::unique_ptr<httplib::Server> MakeServer(const FrontOptions& options) {
  if (options.tlsCert.empty() != options.tlsKey.empty())
    throw std::runtime_error("--tls-cert and --tls-key go together");
  if (options.tlsCert.empty()) return std::make_unique<httplib::Server>();
  auto secure =
      std::make_unique<httplib::SSLServer>(options.tlsCert.c_str(), options.tlsKey.c_str());
  if (!secure->is_valid())
    throw std::runtime_error("cannot load the certificate " + options.tlsCert + " and key " +
                             options.tlsKey);
  return secure;
}

// The worker pool, and what a request may cost: its size, and how long its connection may idle.
void SetLimits(httplib::Server& server, const FrontOptions& options) {
  const int threads = options.workerThreads;
  // The library hands the queue to the server, which deletes it.
  server.new_task_queue = [threads] {
    return new httplib::ThreadPool(static_cast<std::size_t>(threads));
  };
  server.set_payload_max_length(options.maxBodyBytes);
  server.set_read_timeout(10, 0);
  server.set_write_timeout(10, 0);
  // A worker waits this long on a connection that sends nothing: the library sends its requests
  // back to back, and an idle connection must not hold a worker long.
  server.set_keep_alive_timeout(2);
  // A reply is one write: waiting for the client's acknowledgement would only delay it.
  server.set_tcp_nodelay(true);

  // Runs before the body is read: a body declared too large is refused from its length, and the
  // connection closed, instead of being read and thrown away.
  const std::size_t maxBody = options.maxBodyBytes;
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
}

// The access log, and a 500 for a request whose handler failed.
void SetLogging(httplib::Server& server, ServerLog& log) {
  server.set_exception_handler(
      [&log](const httplib::Request& request, httplib::Response& response, std::exception_ptr e) {
        std::string what = "unknown exception";
        try {
          std::rethrow_exception(e);
        } catch (const std::exception& error) {
          what = error.what();
        } catch (...) {
        }
        log.Error("request failed", {{"path", request.path}, {"problem", what}});
        response.status = 500;
        response.set_content("internal error\n", "text/plain");
      });
  server.set_logger([&log](const httplib::Request& request, const httplib::Response& response) {
    log.Info("request",
             {{"remote", request.remote_addr},
              {"method", request.method},
              {"path", request.path},
              {"status", int64_t{response.status}},
              {"requestBytes",
               ReadNumber<int64_t>(request.get_header_value("Content-Length")).value_or(0)},
              {"replyBytes", static_cast<int64_t>(response.body.size())}});
  });
}

}  // namespace

HttpFront::HttpFront(const FrontOptions& options, SoapServices& services, Store& store,
                     ServerLog& log)
    : options_(options), routes_{options_, services, store, log}, server_(MakeServer(options_)) {
  SetLimits(*server_, options_);
  SetLogging(*server_, log);
  // Every request goes to the route table. A POST's handler is the kind that reads the body
  // itself, so that nothing of it is read before its route says whether and how.
  server_->Post(".*", [this](const httplib::Request& request, httplib::Response& response,
                             const httplib::ContentReader& body) {
    Exchange exchange{request, response, &body};
    Dispatch(Method::Post, routes_, exchange);
  });
  server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    Exchange exchange{request, response};
    Dispatch(Method::Get, routes_, exchange);
  });
}

HttpFront::~HttpFront() = default;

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
