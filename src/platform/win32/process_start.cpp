/*
 * Starts a program with a command line composed from its arguments, then optionally waits for it
 * to end and reads its exit code. The started callback runs after creation and before any wait,
 * and both the process and thread handles are closed before a successful return.
 */
#include <windows.h>

#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/process_start.h"
#include "platform/win32/wide_path.h"

namespace korvex::platform {

bool StartProgram(const char16_t* path, std::span<const ProgramArgument> arguments, bool wait,
                  uint32_t* error, const std::function<void()>& started, int32_t* exitCode) {
  *error = 0;
  // CreateProcessW may write into the command line, so it gets a copy of its own.
  const std::u16string text = ComposeCommandLine(arguments);
  // The copy is a mutable vector, and the terminator is appended by hand because CreateProcessW
  // needs one.
  std::vector<char16_t> commandLine(text.begin(), text.end());
  commandLine.push_back(u'\0');
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!::CreateProcessW(Wide(path), Wide(commandLine.data()), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
    *error = ::GetLastError();
    return false;
  }
  if (started) started();
  if (wait) {
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    // The exit code is only read when waiting; -1 stands for a code that could not be read.
    if (exitCode) {
      *exitCode = ::GetExitCodeProcess(process.hProcess, &code) ? static_cast<int32_t>(code) : -1;
    }
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return true;
}

}  // namespace korvex::platform
