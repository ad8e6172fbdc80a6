#include "metering/background_work.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "base/no_destructor.h"
#include "logging/log.h"
#include "platform/process.h"

namespace korvex {
namespace {

struct WorkCount {
  std::mutex lock;
  std::condition_variable idle;
  int64_t inFlight = 0;
};

WorkCount& Work() {
  static NoDestructor<WorkCount> work;
  return *work;
}

std::atomic<bool> g_exiting{false};

void WaitAtExit() {
  g_exiting.store(true, std::memory_order_release);
  if (!WaitForBackgroundWork(kExitWorkWait)) {
    log::Warning(
        u"Process exit: work of the library still running after %d ms; not waiting "
        u"longer",
        static_cast<int32_t>(kExitWorkWait.count()));
  }
}

void ArrangeWaitAtExit() {
  // Registered at the first work, so that the wait runs before the exit handlers of whatever
  // the host set up before it; where the platform has no such moment, there is nothing to do.
  static const bool arranged = platform::RunAtProcessExit(&WaitAtExit);
  (void)arranged;
}

}  // namespace

BackgroundWork::BackgroundWork() {
  ArrangeWaitAtExit();
  std::lock_guard<std::mutex> guard(Work().lock);
  ++Work().inFlight;
}

BackgroundWork::~BackgroundWork() {
  WorkCount& work = Work();
  {
    std::lock_guard<std::mutex> guard(work.lock);
    --work.inFlight;
  }
  work.idle.notify_all();
}

bool ProcessExiting() {
  return g_exiting.load(std::memory_order_acquire);
}

bool WaitForBackgroundWork(std::chrono::milliseconds limit) {
  WorkCount& work = Work();
  std::unique_lock<std::mutex> guard(work.lock);
  return work.idle.wait_for(guard, limit, [&] { return work.inFlight == 0; });
}

}  // namespace korvex
