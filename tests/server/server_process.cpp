/*
 * Starts a server child with posix_spawn and keeps the read end of a pipe wired to the child's
 * standard output. Port reads and caches the port from the first line the child prints. Stop is
 * Signal followed by Wait. Wait reaps the child and sets pid_ to -1, so later Stop, Signal, Wait
 * and the destructor do nothing.
 */
#include "server_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace plexon::test {

namespace {

// Reads one byte at a time so nothing after the newline is consumed. End of file or an error
// returns whatever was read so far, possibly "".
std::string ReadLine(int fd) {
  std::string line;
  char c = 0;
  for (;;) {
    const ssize_t got = read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || c == '\n') return line;
    line += c;
  }
}

}  // namespace

ServerProcess::ServerProcess(const std::string& program, const std::string& database,
                             const std::string& log)
    : ServerProcess(program, {"--listen", "127.0.0.1:0", "--database", database, "--log", log}) {}

ServerProcess::ServerProcess(const std::string& program, std::vector<std::string> serveArguments,
                             const std::string& errorFile) {
  int pipeEnds[2];
  // O_CLOEXEC keeps both pipe descriptors out of the child; only the dup2 copy on its standard
  // output survives the exec.
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  output_ = pipeEnds[0];

  std::vector<std::string> words = {program, "serve"};
  words.insert(words.end(), serveArguments.begin(), serveArguments.end());
  std::vector<char*> argv;
  // argv points into the strings of words, so words must live until posix_spawn has returned.
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  if (!errorFile.empty())
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
  // The test ignores SIGPIPE (a killed server's socket); the server gets the defaults back.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  // These four signals go back to their default action in the child, whatever the test process set
  // for them.
  sigaddset(&defaults, SIGHUP);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // An empty mask means the child starts with no signal blocked, even if the calling thread blocks
  // some.
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  const int spawned =
      posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent's copy of the write end must be closed; otherwise ReadLine would never see end of
  // file when the server dies, and Port would block.
  close(pipeEnds[1]);
  if (spawned != 0) {
    pid_ = -1;
    close(output_);
    throw std::runtime_error("cannot start " + program);
  }
}

int ServerProcess::Port() {
  if (port_ != 0) return port_;
  const std::string line = ReadLine(output_);
  const std::string prefix = "listening on http://127.0.0.1:";
  // A server that exits before printing gives an empty line, which fails this prefix check, so
  // Port throws instead of hanging.
  if (line.compare(0, prefix.size(), prefix) != 0)
    throw std::runtime_error("the server said '" + line + "' instead of where it listens");
  port_ = std::stoi(line.substr(prefix.size()));
  return port_;
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0) Stop(SIGKILL);
  if (output_ >= 0) close(output_);
}

int ServerProcess::Stop(int signal) {
  if (pid_ <= 0) return -1;
  Signal(signal);
  return Wait();
}

void ServerProcess::Signal(int signal) {
  if (pid_ > 0) kill(pid_, signal);
}

int ServerProcess::Wait() {
  if (pid_ <= 0) return -1;
  int status = 0;
  // Retries only when the wait is interrupted by a signal. Any other failure leaves status at 0.
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return status;
}

}  // namespace plexon::test
