// The built-in logger as the process's resident logger: set up once, asked for by the controls.
#pragma once

#include <cstddef>

namespace korvex {

class LocalLogger;

// Makes a built-in logger the resident logger, unless one already is. Every program of the
// library calls it first (the shared library when it is loaded); until then messages go nowhere.
void SetUpBuiltInLogger();

// The built-in logger while it is current (set up first when needed), else null.
LocalLogger* GetBuiltInLogger();

// The built-in logger's file path, cut to the capacity; null when there is no such file or a
// host's logger is current.
char16_t* GetDiagnosticLogPath(char16_t* buffer, std::size_t capacity);

}  // namespace korvex
