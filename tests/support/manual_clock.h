// A clock the test moves by hand. While one is installed, the library's time reads it and the
// heartbeat thread waits on it: a wait ends once the test has moved the clock to its end, or when
// the kill event is signalled.
#pragma once

#include <cstdint>

#include "platform/services.h"

namespace korvex::test {

class ManualClock {
 public:
  explicit ManualClock(int64_t start);
  ~ManualClock();
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  int64_t Now() const;
  void Advance(int64_t seconds);

  // Waits until the heartbeat thread has seen the clock's current time and waits again: every
  // pass the new time calls for is done. Returns the end of that wait, or -1 when the thread did
  // not get there before the hang limit (support/hang_limit.h).
  int64_t WaitForHeartbeatIdle();

 private:
  platform::testing::ScopedServices services_;
};

}  // namespace korvex::test
