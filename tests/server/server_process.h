// A `plexon-server serve` process for tests: started on a free port, its port read from the line
// it prints first, stopped with SIGTERM (the graceful way) or SIGKILL (a crash).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace plexon::test {

class ServerProcess {
 public:
  // Starts `program serve --listen 127.0.0.1:0 --database <database> --log <log>`. Throws
  // std::runtime_error when it cannot start.
  ServerProcess(const std::string& program, const std::string& database, const std::string& log);
  // Starts `program serve <serveArguments>`; its standard error goes to `errorFile` (appended)
  // when one is named.
  ServerProcess(const std::string& program, std::vector<std::string> serveArguments,
                const std::string& errorFile = "");
  // Kills a process that is still running, so that a failed test leaves none behind.
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Waits for the first line, where the server says it listens, and returns the port (again on
  // a later call). Throws std::runtime_error when the server ends or says something else.
  int Port();
  // Sends the signal and waits for the process to end; returns its wait status.
  int Stop(int signal);
  // Sends the signal and returns at once.
  void Signal(int signal);
  // Waits for the process to end by itself; returns its wait status.
  int Wait();
  // The process's id, -1 once it has ended.
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int output_ = -1;  // the read end of its standard output
  int port_ = 0;
};

}  // namespace plexon::test
