// Facts about the current process and thread, the local clock, and pausing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvex::platform {

uint32_t CurrentProcessId();
uint32_t CurrentThreadId();

struct LocalTime {
  uint16_t year, month, day, hour, minute, second, milliseconds;
};
LocalTime LocalTimeNow();

// Base name of the process's executable into the buffer (cut to capacity - 1, terminated).
// Returns false with the system's error code when it cannot be had.
bool ProcessBaseName(char16_t* buffer, std::size_t capacity, uint32_t* error);

void SleepMilliseconds(uint32_t milliseconds);

// Runs `handler` when the process exits normally, before the destructors of objects that were
// made before this call (POSIX exit handlers run in reverse order of registration, while the
// process's other threads still run). False where there is no such moment: on Windows the
// process's other threads have already been ended when a library's exit handlers run, so there
// is nothing left to wait for or to keep away from.
bool RunAtProcessExit(void (*handler)());

}  // namespace korvex::platform
