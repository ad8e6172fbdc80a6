/*
 * Stands in for the library's clock and heartbeat wait with a clock that moves only on Advance,
 * and every ManualClock shares one lock-guarded state with the heartbeat thread. Wait polls every
 * 2 ms until the clock reaches the end of its wait or a stop is signalled. In each round it marks
 * the latest move as seen and notifies, which is what WaitForHeartbeatIdle waits for.
 */
#include "support/manual_clock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "metering/heartbeat_testing.h"
#include "platform/process.h"
#include "support/hang_limit.h"

namespace korvex::test {
namespace {

// How often a waiting heartbeat thread looks at the clock and its event, in real milliseconds.
constexpr uint32_t kPollMilliseconds = 2;

struct State {
  std::mutex lock;
  std::condition_variable changed;
  int64_t now = 0;
  uint64_t moves = 0;      // times the clock was moved
  uint64_t seenMoves = 0;  // the moves a waiting thread has seen
  bool waiting = false;
  int64_t waitEnd = 0;
};

State g_state;

int64_t ReadClock() {
  std::lock_guard<std::mutex> guard(g_state.lock);
  return g_state.now;
}

// Returns true when stopped and false once the clock reaches the end. For example, at now 100,
// Wait(30) sets the end to 130, Advance(30) ends that wait, and the next Wait sets 160, which
// WaitForHeartbeatIdle then returns.
bool Wait(platform::NamedEvent* killEvent, uint32_t seconds) {
  std::unique_lock<std::mutex> guard(g_state.lock);
  g_state.waitEnd = g_state.now + seconds;
  g_state.waiting = true;
  for (;;) {
    if (g_state.now >= g_state.waitEnd) break;
    g_state.seenMoves = g_state.moves;
    g_state.changed.notify_all();
    guard.unlock();
    bool signalled = false;
    if (killEvent) {
      signalled = killEvent->Wait(kPollMilliseconds);
    } else {
      platform::SleepMilliseconds(kPollMilliseconds);
      signalled = testing::HeartbeatStopRequested();
    }
    guard.lock();
    if (signalled) {
      g_state.waiting = false;
      return true;
    }
  }
  g_state.waiting = false;
  return false;
}

void Restart(int64_t start) {
  std::lock_guard<std::mutex> guard(g_state.lock);
  g_state.now = start;
  g_state.moves = 0;
  g_state.seenMoves = 0;
  g_state.waiting = false;
}

}  // namespace

ManualClock::ManualClock(int64_t start)
    : services_([start](platform::Services& services) {
        // The shared state is reset each time these services are set up, so moves made on an
        // earlier clock do not count.
        Restart(start);
        services.clock = &ReadClock;
        services.heartbeatWait = &Wait;
      }) {}

ManualClock::~ManualClock() = default;

int64_t ManualClock::Now() const {
  return ReadClock();
}

void ManualClock::Advance(int64_t seconds) {
  std::lock_guard<std::mutex> guard(g_state.lock);
  g_state.now += seconds;
  ++g_state.moves;
}

int64_t ManualClock::WaitForHeartbeatIdle() {
  std::unique_lock<std::mutex> guard(g_state.lock);
  // Advance does not notify; the waiting thread's next poll does, within about 2 ms.
  const bool idle = g_state.changed.wait_for(guard, kHangLimit, [] {
    return g_state.waiting && g_state.seenMoves == g_state.moves && g_state.now < g_state.waitEnd;
  });
  return idle ? g_state.waitEnd : -1;
}

}  // namespace korvex::test
