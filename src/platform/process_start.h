// Starting another program: by its full path, with an argument vector, never through a shell or
// a search path. Windows uses CreateProcessW with the path as application name and a command line
// quoted so that the program's runtime reads back exactly the given arguments; POSIX uses
// posix_spawn.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace korvex::platform {

// One argument of a started program. Whatever its kind, the program reads it back as Text().
// An option with a quoted value ("-l" and a path) is written on a Windows command line as the
// option directly followed by the value in double quotes (-l"C:\dir\licmsg.log"), as the log
// transmitter's command line is defined; an argument vector has no quoting and gets the joined
// text.
struct ProgramArgument {
  ProgramArgument(std::u16string text) : value(std::move(text)) {}  // NOLINT: a plain argument
  static ProgramArgument OptionWithQuotedValue(std::u16string option, std::u16string value) {
    ProgramArgument argument(std::move(value));
    argument.option = std::move(option);
    argument.quotedValue = true;
    return argument;
  }
  std::u16string Text() const { return option + value; }

  std::u16string option;  // empty for a plain argument
  std::u16string value;
  bool quotedValue = false;
};

// Starts the program at `path` with `arguments` (the first one is the program's own name, as the
// program will see it in its argument vector). The program gets the host's environment and
// current directory and inherits no handles the host did not mark as inheritable. With `wait`,
// returns only when the program has ended; without, nothing is left behind to collect (no
// handle, no zombie). `started`, when given, runs as soon as the program is running (before the
// wait). With `wait` and `exitCode`, the program's exit code goes there (a POSIX program ended
// by a signal gives 128 plus the signal's number, as a shell reports it). False with the
// system's error code when the program could not be started.
bool StartProgram(const char16_t* path, std::span<const ProgramArgument> arguments, bool wait,
                  uint32_t* error, const std::function<void()>& started = {},
                  int32_t* exitCode = nullptr);

// The same with plain arguments only.
inline bool StartProgram(const char16_t* path, std::span<const std::u16string> arguments, bool wait,
                         uint32_t* error, const std::function<void()>& started = {},
                         int32_t* exitCode = nullptr) {
  const std::vector<ProgramArgument> plain(arguments.begin(), arguments.end());
  return StartProgram(path, std::span<const ProgramArgument>(plain), wait, error, started,
                      exitCode);
}

}  // namespace korvex::platform
