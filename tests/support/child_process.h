// Runs a test's helper programs and reports how they ended, so that a crash of the child is seen
// as such (a signal on POSIX, an exception code on Windows). A child can also be left running,
// looked at without waiting, and killed the hard way, as a crash or a power cut would end it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvex::test {

struct ChildResult {
  bool started = false;
  unsigned long startError = 0;  // the system's error code when the program could not be started
  bool crashed = false;  // ended by a signal (POSIX) or an unhandled exception code (Windows)
  bool killed = false;   // ended by ChildProcess::Kill (then `crashed` is set too)
  int exitCode = -1;     // the program's exit code when it ended normally
};

// The folder of the running test program, ending in a separator: its helper programs are built
// beside it.
std::u16string OwnDirectory();

// `program` is a full path; `arguments` follow the program's name. Standard output and error are
// the test's own.
ChildResult RunChild(const std::u16string& program, const std::vector<std::u16string>& arguments);

// A child process running beside the test. The destructor kills a child that is still running
// and collects it, so that no test leaves one behind.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // False with result().startError set when the program cannot be started.
  bool Start(const std::u16string& program, const std::vector<std::u16string>& arguments);
  // Whether the child is still running; collects it (without waiting) when it has ended.
  bool Running();
  // Waits for the child's end.
  const ChildResult& Wait();
  // Ends the child at once, without letting it clean up (SIGKILL, TerminateProcess), and waits
  // for its end. A child that had already ended keeps the result it ended with.
  const ChildResult& Kill();

  const ChildResult& result() const { return result_; }
  uint32_t Id() const { return id_; }

 private:
  // Collects an ended child's result; `wait` false: only when it has already ended.
  bool Collect(bool wait);

  ChildResult result_;
  bool running_ = false;
  uint32_t id_ = 0;
  std::intptr_t handle_ = 0;  // the process handle (Windows)
};

}  // namespace korvex::test
