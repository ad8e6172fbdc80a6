// Work on the library's own threads (runs being completed, heartbeat passes), counted so that a
// normal process exit can wait for it: no accepted run is cut off, and no thread of the library
// is inside the configuration store, the crypto library or the logger while the process tears
// them down.
#pragma once

#include <chrono>

namespace korvex {

// How long a normal exit waits for work in flight before it lets the process go.
inline constexpr std::chrono::milliseconds kExitWorkWait{2000};

// One piece of work, from its hand-over to its end. The first one arranges the wait at exit.
class BackgroundWork {
 public:
  BackgroundWork();
  ~BackgroundWork();
  BackgroundWork(const BackgroundWork&) = delete;
  BackgroundWork& operator=(const BackgroundWork&) = delete;
};

// True once the process has begun a normal exit: work that can be left (a heartbeat pass) is.
bool ProcessExiting();

// Waits until no work is in flight, at most `limit`. False when some is still running.
bool WaitForBackgroundWork(std::chrono::milliseconds limit);

}  // namespace korvex
