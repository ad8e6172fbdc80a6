// An AsyncHttpServer on 127.0.0.1 with a trivial handler, served on a thread of its own, for the
// tests of the asynchronous front: it records the paths it handled and what the front logged.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/async_server.h"

namespace plexon::testing {

// Limits small enough for tests to reach, deadlines long enough that no exchange meets one by
// accident on a loaded machine; tests that need a deadline to pass shorten it.
FrontLimits TestFrontLimits();

// POST under /rvc/ws/, GET and HEAD under /usage and /slow, no other path.
RouteRules TestRoutes();

// A one-way latch: Wait returns once Open has been called.
class Gate {
 public:
  void Open();
  void Wait();

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

struct LoggedEntry {
  FrontLogLevel level;
  std::string event;
  std::string remote;
  int status;
  std::string detail;
};

class FrontTestServer {
 public:
  // The handler answers 200 "<method> <path> <body bytes>" and records the path; /usage/fail
  // throws, /usage/empty answers 204, /usage/big answers 32 MiB, /slow waits (on a worker) until
  // Release. `prepare` runs before Bind (to set up TLS, say).
  explicit FrontTestServer(FrontLimits limits = TestFrontLimits(), RouteRules routes = TestRoutes(),
                           const std::function<void(AsyncHttpServer&)>& prepare = {});
  ~FrontTestServer();

  int Port() const { return port_; }
  AsyncHttpServer& Server() { return *server_; }

  // Stops the server and waits for Serve to return.
  void StopAndJoin();
  void Join();

  std::vector<std::string> Handled();
  bool WasHandled(const std::string& path);
  std::vector<LoggedEntry> Logged();
  bool LoggedEvent(const std::string& event);
  // Waits for the front to log `event`: a client may see its connection closed a moment before
  // the front logs why. False after 15 s, a bound for a broken front only.
  bool AwaitEvent(const std::string& event);
  // Every entry, one a line, for failure messages.
  std::string LogText();

  // /slow: entered once a request reached the handler; release lets every one of them return.
  Gate& SlowEntered() { return slowEntered_; }
  void Release() { release_.Open(); }

 private:
  HttpReply Handle(const HttpRequest& request);

  std::mutex mutex_;
  std::vector<std::string> handled_;
  std::vector<LoggedEntry> logged_;
  std::condition_variable loggedMore_;
  Gate slowEntered_;
  Gate release_;
  std::unique_ptr<AsyncHttpServer> server_;
  int port_ = 0;
  std::thread serving_;
};

}  // namespace plexon::testing
