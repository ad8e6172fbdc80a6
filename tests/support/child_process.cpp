/*
 * Starts a helper program as a child process and reports how it ended. There is one
 * Start/Collect/Kill set for Windows (CreateProcessW, a process handle, exit codes) and one for
 * POSIX (posix_spawn, waitpid, signals). Start resets the result and marks the child running.
 * Wait, Running, Kill and the destructor all go through Collect, which clears running_ and records
 * how the child ended. RunChild is Start followed by Wait.
 */
#include "support/child_process.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#endif

#include <gtest/gtest.h>

#include <iterator>

#include "base/text.h"
#include "platform/command_line.h"
#include "platform/file.h"
#include "platform/folders.h"

#if !defined(_WIN32)
extern char** environ;
#endif

namespace korvex::test {

std::u16string OwnDirectory() {
  char16_t path[4096];
  uint32_t error = 0;
  EXPECT_TRUE(platform::ModuleFileName(nullptr, path, std::size(path), &error)) << error;
  std::u16string text(path);
  // Walks back to just after the last separator, so the separator is kept: "/a/b/test" gives
  // "/a/b/". A name with no separator gives an empty string.
  std::size_t cut = text.size();
  while (cut > 0 && !platform::IsPathSeparator(text[cut - 1]))
    --cut;
  return text.substr(0, cut);
}

ChildResult RunChild(const std::u16string& program, const std::vector<std::u16string>& arguments) {
  ChildProcess child;
  // A program that could not start returns at once, with started false and startError set.
  if (!child.Start(program, arguments)) return child.result();
  return child.Wait();
}

ChildProcess::~ChildProcess() {
  if (running_) Kill();
}

const ChildResult& ChildProcess::Wait() {
  if (running_) Collect(true);
  return result_;
}

bool ChildProcess::Running() {
  if (running_) Collect(false);
  return running_;
}

#if defined(_WIN32)

namespace {

HANDLE AsHandle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// The exit code a killed child is given; its two top bits make it count as a crash, as an
// exception code would.
constexpr UINT kKilledExitCode = 0xC000013Au;  // STATUS_CONTROL_C_EXIT

}  // namespace

bool ChildProcess::Start(const std::u16string& program,
                         const std::vector<std::u16string>& arguments) {
  // The program's own path also goes first in the command line, as the child's argv[0].
  std::vector<platform::ProgramArgument> all{program};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::u16string commandLine = ComposeCommandLine(all);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // Resets the result, so a second Start on the same object keeps nothing of an earlier child.
  result_ = {};
  if (!::CreateProcessW(reinterpret_cast<const wchar_t*>(program.c_str()),
                        reinterpret_cast<wchar_t*>(commandLine.data()), nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, &startup, &process)) {
    result_.startError = ::GetLastError();
    return false;
  }
  ::CloseHandle(process.hThread);
  result_.started = true;
  running_ = true;
  id_ = process.dwProcessId;
  handle_ = reinterpret_cast<std::intptr_t>(process.hProcess);
  return true;
}

bool ChildProcess::Collect(bool wait) {
  // With wait false the timeout is zero, so a child that has not ended returns false at once and
  // stays running.
  if (::WaitForSingleObject(AsHandle(handle_), wait ? INFINITE : 0) != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  ::GetExitCodeProcess(AsHandle(handle_), &code);
  ::CloseHandle(AsHandle(handle_));
  handle_ = 0;
  running_ = false;
  // Exception codes have the two top bits set (0xC0000005 and the like).
  result_.crashed = (code & 0xC0000000u) == 0xC0000000u;
  result_.exitCode = static_cast<int>(code);
  return true;
}

const ChildResult& ChildProcess::Kill() {
  if (!running_) return result_;
  // Refused only when the process is already ending; the wait below sees its end either way.
  const bool killed = ::TerminateProcess(AsHandle(handle_), kKilledExitCode) != 0;
  Collect(true);
  // killed is set only when the exit code is the one TerminateProcess gave. A child that ended on
  // its own just before keeps its own code, and killed stays false.
  result_.killed = killed && static_cast<UINT>(result_.exitCode) == kKilledExitCode;
  return result_;
}

#else

bool ChildProcess::Start(const std::u16string& program,
                         const std::vector<std::u16string>& arguments) {
  // texts owns the UTF-8 strings that the argv pointers point into, so it must live until the
  // spawn is done.
  std::vector<std::string> texts{Utf16ToUtf8(program)};
  for (const std::u16string& argument : arguments)
    texts.push_back(Utf16ToUtf8(argument));
  std::vector<char*> argv;
  for (std::string& text : texts)
    argv.push_back(text.data());
  argv.push_back(nullptr);
  result_ = {};
  pid_t child = 0;
  // posix_spawn takes argv[0] as the path itself, with no PATH search, and passes this process's
  // environment on. It returns an error number rather than setting errno.
  if (const int code = ::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ);
      code != 0) {
    result_.startError = static_cast<unsigned long>(code);
    return false;
  }
  result_.started = true;
  running_ = true;
  id_ = static_cast<uint32_t>(child);
  return true;
}

bool ChildProcess::Collect(bool wait) {
  int status = 0;
  pid_t ended = 0;
  // Retried on EINTR. With WNOHANG, waitpid returns 0 while the child is still running.
  while ((ended = ::waitpid(static_cast<pid_t>(id_), &status, wait ? 0 : WNOHANG)) < 0) {
    if (errno != EINTR) {
      // Not our child any more (collected elsewhere): nothing more can be learnt about it.
      running_ = false;
      return true;
    }
  }
  if (ended == 0) return false;
  running_ = false;
  result_.crashed = WIFSIGNALED(status);
  result_.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  // A child ended by a signal keeps exitCode -1, the value Start reset it to.
  if (WIFEXITED(status)) result_.exitCode = WEXITSTATUS(status);
  return true;
}

const ChildResult& ChildProcess::Kill() {
  if (!running_) return result_;
  // The child is not collected before the kill, so its id cannot have been reused.
  ::kill(static_cast<pid_t>(id_), SIGKILL);
  Collect(true);
  return result_;
}

#endif

}  // namespace korvex::test
