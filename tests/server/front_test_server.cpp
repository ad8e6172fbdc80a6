/*
 * Runs a real AsyncHttpServer on loopback with a scripted handler and a logger, both recording
 * into vectors under one mutex. The constructor builds the server, runs the optional prepare hook,
 * binds to a system-chosen port, then starts Serve on a dedicated thread. The destructor opens
 * release_ before stopping and joining, so no handler stays blocked in /slow. The two Gates let a
 * test learn that a /slow request has entered and decide when it returns.
 */
#include "front_test_server.h"

#include <stdexcept>

namespace plexon::testing {

FrontLimits TestFrontLimits() {
  FrontLimits limits;
  limits.headDeadline = std::chrono::seconds(10);
  limits.bodyDeadlineBase = std::chrono::seconds(10);
  limits.writeDeadlineBase = std::chrono::seconds(10);
  limits.idleTimeout = std::chrono::seconds(10);
  limits.lingerTime = std::chrono::seconds(2);
  // These caps are exceeded by the hostile requests: 30 extra fields, a 3000-byte field, or 2000
  // bytes of chunks.
  limits.maxHeaderCount = 20;
  limits.maxHeadBytes = 2048;
  limits.maxBodyBytes = 1024;
  limits.maxConnections = 100;
  limits.maxConnectionsPerAddress = 50;
  limits.maxRequestsPerConnection = 100;
  limits.shutdownDeadline = std::chrono::seconds(5);
  limits.workerThreads = 2;
  limits.ioThreads = 1;
  return limits;
}

RouteRules TestRoutes() {
  RouteRules routes;
  routes.methods = [](std::string_view path) -> std::vector<std::string> {
    // Prefix matches: /usage/fail, /usage/big and /usage.csv also take GET and HEAD, while /slow
    // must match exactly.
    if (path.starts_with("/rvc/ws/")) return {"POST"};
    if (path.starts_with("/usage") || path == "/slow") return {"GET", "HEAD"};
    return {};
  };
  return routes;
}

void Gate::Open() {
  {
    // The flag is set under the lock. Because Wait's predicate rereads open_, an Open that comes
    // before Wait is not lost.
    std::lock_guard lock(mutex_);
    open_ = true;
  }
  opened_.notify_all();
}

void Gate::Wait() {
  std::unique_lock lock(mutex_);
  opened_.wait(lock, [this] { return open_; });
}

FrontTestServer::FrontTestServer(FrontLimits limits, RouteRules routes,
                                 const std::function<void(AsyncHttpServer&)>& prepare) {
  // Runs on server threads. Each entry's fields are copied into strings so the record outlives the
  // call, and any AwaitEvent is woken to rescan.
  auto logger = [this](const FrontLogEntry& entry) {
    std::lock_guard lock(mutex_);
    logged_.push_back({entry.level, std::string(entry.event), std::string(entry.remote),
                       entry.status, std::string(entry.detail)});
    loggedMore_.notify_all();
  };
  server_ = std::make_unique<AsyncHttpServer>(
      limits, [this](const HttpRequest& request) { return Handle(request); }, logger,
      std::move(routes));
  // prepare must run before Bind. Port 0 lets the system choose a free port, which Bind returns.
  if (prepare) prepare(*server_);
  port_ = server_->Bind("127.0.0.1", 0);
  // Serve blocks until Stop, so it gets a thread of its own. The socket is already bound when that
  // thread starts.
  serving_ = std::thread([this] { server_->Serve(); });
}

FrontTestServer::~FrontTestServer() {
  // Release comes first, so a handler waiting in /slow can return and the stop is not held up by
  // it.
  Release();
  StopAndJoin();
}

void FrontTestServer::StopAndJoin() {
  server_->Stop();
  Join();
}

void FrontTestServer::Join() {
  // The joinable check lets StopAndJoin and then the destructor both join without a second join.
  if (serving_.joinable()) serving_.join();
}

HttpReply FrontTestServer::Handle(const HttpRequest& request) {
  {
    std::lock_guard lock(mutex_);
    // The path is recorded before any branch, so /usage/fail and a still-waiting /slow both count
    // as handled.
    handled_.push_back(request.path);
  }
  if (request.path == "/usage/fail") throw std::runtime_error("the handler failed");
  if (request.path == "/slow") {
    slowEntered_.Open();
    release_.Wait();
  }
  HttpReply reply;
  if (request.path == "/usage/big") {
    reply.body.assign(32u << 20, 'z');
    return reply;
  }
  // Any other path answers 200. For example, GET /usage/after with no body gives "GET /usage/after
  // 0".
  reply.status = request.path == "/usage/empty" ? 204 : 200;
  reply.body = request.method + " " + request.path + " " + std::to_string(request.body.size());
  return reply;
}

std::vector<std::string> FrontTestServer::Handled() {
  std::lock_guard lock(mutex_);
  return handled_;
}

bool FrontTestServer::WasHandled(const std::string& path) {
  std::lock_guard lock(mutex_);
  for (const std::string& one : handled_) {
    if (one == path) return true;
  }
  return false;
}

std::vector<LoggedEntry> FrontTestServer::Logged() {
  std::lock_guard lock(mutex_);
  return logged_;
}

bool FrontTestServer::LoggedEvent(const std::string& event) {
  std::lock_guard lock(mutex_);
  for (const LoggedEntry& entry : logged_) {
    if (entry.event == event) return true;
  }
  return false;
}

bool FrontTestServer::AwaitEvent(const std::string& event) {
  std::unique_lock lock(mutex_);
  // The predicate scans the whole log on each wake-up, so an event logged before the call returns
  // true at once.
  return loggedMore_.wait_for(lock, std::chrono::seconds(15), [&] {
    for (const LoggedEntry& entry : logged_) {
      if (entry.event == event) return true;
    }
    return false;
  });
}

std::string FrontTestServer::LogText() {
  std::lock_guard lock(mutex_);
  std::string text;
  for (const LoggedEntry& entry : logged_)
    text += entry.event + " " + entry.remote + " " + std::to_string(entry.status) + " " +
            entry.detail + "\n";
  return text;
}

}  // namespace plexon::testing
