// Runs a test's helper program to its end and reports how it ended, so that a crash of the child
// is seen as such (a signal on POSIX, an exception code on Windows).
#pragma once

#include <string>
#include <vector>

namespace korvex::test {

struct ChildResult {
  bool started = false;
  unsigned long startError = 0;  // the system's error code when the program could not be started
  bool crashed = false;  // ended by a signal (POSIX) or an unhandled exception code (Windows)
  int exitCode = -1;     // the program's exit code when it ended normally
};

// `program` is a full path; `arguments` follow the program's name. Standard output and error are
// the test's own.
ChildResult RunChild(const std::u16string& program, const std::vector<std::u16string>& arguments);

}  // namespace korvex::test
