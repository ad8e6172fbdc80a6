/*
 * Holds the process's list of validated Desktop records and the single detached thread that meters
 * them. AddToHeartbeat aligns a new record's period with one of equal duration, appends it, and
 * starts the thread on the first add. The thread then loops: HeartbeatDue writes due records and
 * restarts their periods, NextWait finds the time to the earliest end, and WaitForKill sleeps on
 * the kill event for that long. Every access to the records and the thread's state goes through
 * Busy, so the thread and callers take turns.
 */
#include "metering/heartbeat.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <utility>

#include "base/no_destructor.h"
#include "base/status_codes.h"
#include "logging/log.h"
#include "metering/background_work.h"
#include "metering/heartbeat_testing.h"
#include "metering/time_text.h"
#include "metering/usage_log_files.h"
#include "platform/services.h"
#include "platform/threads.h"

namespace korvex {
namespace {

// Set only by the tests' reset and read through HeartbeatStopRequested.
std::atomic<bool> g_stopRequested{false};

}  // namespace

HeartbeatList& HeartbeatList::Instance() {
  static NoDestructor<HeartbeatList> list;
  return *list;
}

HeartbeatList::Busy::Busy(HeartbeatList& list) : list_(list) {
  // lock_ is held only while the flag is flipped, not for the busy work itself. This lets Running
  // take lock_ while already busy.
  std::unique_lock<std::mutex> guard(list_.lock_);
  list_.released_.wait(guard, [this] { return !list_.busy_; });
  list_.busy_ = true;
}

HeartbeatList::Busy::~Busy() {
  {
    std::lock_guard<std::mutex> guard(list_.lock_);
    list_.busy_ = false;
  }
  // Only one waiter can take the flag, so waking one is enough.
  list_.released_.notify_one();
}

ValidRecord HeartbeatList::AddToHeartbeat(std::unique_ptr<ValidRecord> record) {
  Busy busy(*this);
  // For example, a new record of duration 3600 joins one of duration 3600 started at 1000. It
  // starts its period at 1000 too, and both end at 4600.
  const uint32_t duration = record->get().duration;
  const auto same = std::find_if(records_.begin(), records_.end(),
                                 [&](const auto& r) { return r->get().duration == duration; });
  if (same != records_.end()) {
    log::Debug(u"Heartbeat adding license found matching duration");
    record->StartPeriodAt((*same)->get().startTime);
  }
  const UsageRecord& r = record->get();
  char16_t end[kHeartbeatTimeTextCapacity];
  log::Debug(u"Heartbeating adding license user='%s' product = %d endTime %s",
             static_cast<const char16_t*>(r.userName), r.productID,
             FormatUtcTimeText(r.endTime, end, kHeartbeatTimeTextCapacity));
  // The copy is taken while the list is busy: from here on the thread may move the record's
  // period.
  ValidRecord joined = *record;
  records_.push_back(std::move(record));
  // The list is still busy here, so the thread's first pass cannot run until this add returns. The
  // result of StartThread is not checked.
  StartThread();
  return joined;
}

int32_t HeartbeatList::StartThread() {
  // On a failed start threadStarted_ stays false, so the next add tries again.
  if (threadStarted_) return kOk;
  uint32_t error = 0;
  platform::PinLibrary();
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Kept under lock_ because the tests' reset waits on it with that lock.
    threadEnded_ = false;
  }
  if (!platform::StartDetachedThread([this] { ThreadRoutine(); }, true, &error)) {
    log::Warning(u"Unable to start hb thread");
    return kFailure;
  }
  threadStarted_ = true;
  // The thread's first pass needs the list, which stays busy until the event exists.
  killEvent_ = platform::NamedEvent::CreateOrOpen(
      platform::CurrentServices().eventNames.heartbeatKill.c_str(), &error);
  if (!killEvent_) {
    log::Warning(u"Unable to create handle to kill thread (GLE=%d)", static_cast<int32_t>(error));
  }
  return kOk;
}

void HeartbeatList::ThreadRoutine() {
  try {
    platform::NameCurrentThread(kHeartbeatThreadName);
    log::Debug(u"Heartbeat thread starting");
    for (;;) {
      HeartbeatDue();
      // A timeout returns false and the next pass runs. A signalled kill event ends the loop.
      if (WaitForKill(NextWait())) break;
    }
    log::Debug(u"Heartbeat thread received exit message");
  } catch (const std::exception& e) {
    log::Error(u"exception in heartbeat thread: %S", e.what());
  } catch (...) {
    log::Error(u"exception in heartbeat thread: %S", "unknown exception");
  }
  {
    // Set after an exception as well, so a reset waiting on ended_ sees the thread finish either
    // way.
    std::lock_guard<std::mutex> guard(lock_);
    threadEnded_ = true;
  }
  ended_.notify_all();
}

bool HeartbeatList::WaitForKill(uint32_t seconds) {
  return platform::CurrentServices().heartbeatWait(killEvent_.get(), seconds);
}

int32_t HeartbeatList::HeartbeatDue() {
  // A pass is waited for at a normal exit; once the exit has begun, none starts: nothing is
  // written when the process ends.
  const BackgroundWork work;
  if (ProcessExiting()) return kOk;
  Busy busy(*this);
  const int64_t now = CurrentUnixTime();
  for (const auto& record : records_) {
    const UsageRecord& r = record->get();
    // With now at 10000, an end at 10060 is written in this pass; one at 10061 waits for a later
    // pass.
    if (r.endTime > now + kHeartbeatLead) continue;
    log::Debug(u"Heartbeating license user='%s' product = %d",
               static_cast<const char16_t*>(r.userName), r.productID);
    AddRecordToLog(*record);
    // The next period starts from the pass time, not from the old end.
    record->StartPeriodAt(now);
  }
  return kOk;
}

uint32_t HeartbeatList::NextWait() {
  Busy busy(*this);
  const int64_t now = CurrentUnixTime();
  uint32_t wait = std::numeric_limits<uint32_t>::max();
  for (const auto& record : records_) {
    // Taken in 64 bits: a period of more than 68 years must not read as an overdue one.
    int64_t delta = record->get().endTime - now;
    if (delta < 0) {
      log::Debug(u"deltaTime (%d) < 0", static_cast<int32_t>(std::max<int64_t>(
                                            delta, std::numeric_limits<int32_t>::min())));
      delta = 0;
    }
    // The minimum with wait keeps the value within 0 to 4294967295, so the cast loses nothing. A
    // record already 5 seconds overdue makes the wait 0 and the next pass immediate.
    wait = static_cast<uint32_t>(std::min<int64_t>(delta, wait));
  }
  log::Debug(u"Queing next heartbeat in %d seconds", static_cast<int32_t>(wait));
  return wait;
}

namespace testing {

bool HeartbeatStopRequested() {
  return g_stopRequested.load(std::memory_order_acquire);
}

}  // namespace testing

// The tests' way into the list's private state.
struct HeartbeatTestAccess {
  static bool Reset() {
    HeartbeatList& list = HeartbeatList::Instance();
    bool started = false;
    {
      // The list is released before the wait below. The thread's pass also takes the list, and it
      // could not finish while the reset held it.
      HeartbeatList::Busy busy(list);
      started = list.threadStarted_;
      if (started) {
        g_stopRequested.store(true, std::memory_order_release);
        if (list.killEvent_) list.killEvent_->Signal();
      }
    }
    if (started) {
      std::unique_lock<std::mutex> guard(list.lock_);
      // A thread that does not end keeps its event and list.
      if (!list.ended_.wait_for(guard, std::chrono::minutes(1),
                                [&] { return list.threadEnded_; })) {
        return false;
      }
    }
    // Cleared only after the thread has ended or was never started, so no pass sees the list
    // emptied mid-walk.
    HeartbeatList::Busy busy(list);
    g_stopRequested.store(false, std::memory_order_release);
    list.records_.clear();
    list.threadStarted_ = false;
    list.killEvent_.reset();
    return true;
  }

  static std::size_t Count() {
    HeartbeatList& list = HeartbeatList::Instance();
    HeartbeatList::Busy busy(list);
    return list.records_.size();
  }

  static bool Running() {
    HeartbeatList& list = HeartbeatList::Instance();
    HeartbeatList::Busy busy(list);
    // Taken inside Busy without deadlock, because Busy does not keep lock_ held.
    std::lock_guard<std::mutex> guard(list.lock_);
    return list.threadStarted_ && !list.threadEnded_;
  }
};

namespace testing {

bool ResetHeartbeat() {
  return HeartbeatTestAccess::Reset();
}

std::size_t HeartbeatRecordCount() {
  return HeartbeatTestAccess::Count();
}

bool HeartbeatThreadRunning() {
  return HeartbeatTestAccess::Running();
}

}  // namespace testing
}  // namespace korvex
