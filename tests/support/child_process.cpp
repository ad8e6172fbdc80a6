#include "support/child_process.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#endif

#include "base/text.h"
#include "platform/command_line.h"

#if !defined(_WIN32)
extern char** environ;
#endif

namespace korvex::test {

#if defined(_WIN32)

ChildResult RunChild(const std::u16string& program, const std::vector<std::u16string>& arguments) {
  std::vector<platform::ProgramArgument> all{program};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::u16string commandLine = ComposeCommandLine(all);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ChildResult result;
  if (!::CreateProcessW(reinterpret_cast<const wchar_t*>(program.c_str()),
                        reinterpret_cast<wchar_t*>(commandLine.data()), nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, &startup, &process)) {
    result.startError = ::GetLastError();
    return result;
  }
  result.started = true;
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  // Exception codes have the two top bits set (0xC0000005 and the like).
  result.crashed = (code & 0xC0000000u) == 0xC0000000u;
  result.exitCode = static_cast<int>(code);
  return result;
}

#else

ChildResult RunChild(const std::u16string& program, const std::vector<std::u16string>& arguments) {
  std::vector<std::string> texts{Utf16ToUtf8(program)};
  for (const std::u16string& argument : arguments)
    texts.push_back(Utf16ToUtf8(argument));
  std::vector<char*> argv;
  for (std::string& text : texts)
    argv.push_back(text.data());
  argv.push_back(nullptr);
  ChildResult result;
  pid_t child = 0;
  if (const int code = ::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ);
      code != 0) {
    result.startError = static_cast<unsigned long>(code);
    return result;
  }
  result.started = true;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return result;
  }
  result.crashed = WIFSIGNALED(status);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

#endif

}  // namespace korvex::test
