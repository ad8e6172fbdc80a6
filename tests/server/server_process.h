// plexon-server run as a child process of a test, as an installation runs it: started with a
// command line, its port read from the first line it prints, stopped with SIGTERM or killed.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace plexon::test {

class ServerProcess {
 public:
  // Starts `plexon-server serve --listen 127.0.0.1:0` with the arguments that follow and waits
  // for its "listening on" line (at most a minute). Throws std::runtime_error when it ends first.
  explicit ServerProcess(const std::vector<std::string>& arguments);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  int Port() const { return port_; }
  // "127.0.0.1:port", as the library's server setting names it.
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

  // SIGTERM, then the exit code (-1 when a signal ended it).
  int Terminate();
  // SIGKILL: the server ends at once, as in a crash.
  void Kill();

 private:
  int Wait();

  pid_t pid_ = -1;
  int port_ = 0;
};

// The path of the plexon-server program the tests run.
std::string ServerProgram();

}  // namespace plexon::test
