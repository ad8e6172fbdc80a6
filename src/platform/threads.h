// Threads of the library's own: started detached, never joined, optionally at the lowest
// priority, named for debuggers.
#pragma once

#include <cstdint>
#include <functional>

namespace korvex::platform {

// Runs `body` on a new detached thread (Windows: _beginthreadex, the handle closed at once;
// Linux: std::thread). With `lowestPriority` the thread runs at the lowest priority
// (THREAD_PRIORITY_LOWEST; on Linux two steps of niceness above the process's), otherwise at the
// priority of the thread that starts it. False with the system's error code when the thread
// cannot be started; `body` is then not run.
bool StartDetachedThread(std::function<void()> body, bool lowestPriority, uint32_t* error);

// Lowers the calling thread as `lowestPriority` lowers a new one.
void LowerCurrentThreadPriority();

// The calling thread's scheduling priority, higher for more urgent (Windows: GetThreadPriority;
// Linux: the thread's niceness, negated). For comparing two threads of one process.
int CurrentThreadPriority();

// Names the calling thread for debuggers and process tools (at most 15 characters are kept).
void NameCurrentThread(const char* name);

// Keeps the library loaded until the process ends, so that a thread of its own never runs
// code that a host has unloaded. Idempotent; false when the library could not be pinned.
bool PinLibrary();

}  // namespace korvex::platform
