// Starting another program: by its full path, with an argument vector, never through a shell or
// a search path. Windows uses CreateProcessW with the path as application name and a command line
// quoted so that the program's runtime reads back exactly the given arguments; POSIX uses
// posix_spawn.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace korvex::platform {

// Starts the program at `path` with `arguments` (the first one is the program's own name, as the
// program will see it in its argument vector). The program gets the host's environment and
// current directory and inherits no handles the host did not mark as inheritable. With `wait`,
// returns only when the program has ended; without, nothing is left behind to collect (no
// handle, no zombie). `started`, when given, runs as soon as the program is running (before the
// wait). False with the system's error code when the program could not be started.
bool StartProgram(const char16_t* path, std::span<const std::u16string> arguments, bool wait,
                  uint32_t* error, const std::function<void()>& started = {});

}  // namespace korvex::platform
