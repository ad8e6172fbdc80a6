#include "platform/process_start.h"

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/text.h"

extern char** environ;

namespace korvex::platform {

namespace {

// Collects the child's exit status, retrying when a signal interrupts the wait: its exit code,
// 128 plus the signal that ended it, or -1 when it cannot be had.
int32_t Reap(pid_t child) {
  int status = 0;
  pid_t reaped = 0;
  while ((reaped = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  if (reaped != child) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

bool StartProgram(const char16_t* path, std::span<const ProgramArgument> arguments, bool wait,
                  uint32_t* error, const std::function<void()>& started, int32_t* exitCode) {
  *error = 0;
  const std::string file = Utf16ToUtf8(path ? path : u"");
  // An argument vector needs no quoting: every argument is passed as the program reads it.
  std::vector<std::string> texts;
  texts.reserve(arguments.size());
  for (const ProgramArgument& argument : arguments)
    texts.push_back(Utf16ToUtf8(argument.Text()));
  std::vector<char*> argv;
  argv.reserve(texts.size() + 1);
  for (std::string& text : texts)
    argv.push_back(text.data());
  argv.push_back(nullptr);

  // The host's descriptors stay with the host: everything above standard error is closed.
  posix_spawn_file_actions_t actions;
  if (const int code = ::posix_spawn_file_actions_init(&actions); code != 0) {
    *error = static_cast<uint32_t>(code);
    return false;
  }
  int code = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t child = 0;
  // posix_spawn, not posix_spawnp: the full path is used as given, without a search.
  if (code == 0)
    code = ::posix_spawn(&child, file.c_str(), &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (code != 0) {
    *error = static_cast<uint32_t>(code);
    return false;
  }
  if (started) started();
  if (wait) {
    const int32_t ended = Reap(child);
    if (exitCode) *exitCode = ended;
  } else {
    // Someone must collect the child's status, or it stays a zombie for the host's lifetime.
    try {
      std::thread(Reap, child).detach();
    } catch (const std::system_error&) {
      // No thread to be had: the program runs all the same; only its status is left uncollected.
    }
  }
  return true;
}

}  // namespace korvex::platform
