// The heartbeat of Desktop runs: every running Desktop record of the process in one list, and one
// background thread that writes each record to the usage log when its period ends (up to a
// minute early) and then starts its next period. A Desktop run is metered as long as its process
// lives; the thread ends only when the named kill event is signalled.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "metering/valid_record.h"
#include "platform/named_event.h"

namespace korvex {

template <class T>
class NoDestructor;

inline constexpr const char* kHeartbeatThreadName = "LicPeriod";
// A period that ends within this many seconds is written in the current pass.
inline constexpr int64_t kHeartbeatLead = 60;

class HeartbeatList {
 public:
  // The process's list, created on first use and never destroyed.
  static HeartbeatList& Instance();

  // Takes the record into the list. A running record of the same duration lends it its period,
  // so that both reach their ends together. Starts the heartbeat thread on first use. Returns the
  // record as it joined (for its first usage-log line).
  ValidRecord AddToHeartbeat(std::unique_ptr<ValidRecord> record);

  // Writes every record whose period ends within the lead time, then starts its next period.
  // Returns 0.
  int32_t HeartbeatDue();
  // Seconds until the first period end of the list (0 when one is overdue; 4294967295 for an
  // empty list).
  uint32_t NextWait();

  HeartbeatList(const HeartbeatList&) = delete;
  HeartbeatList& operator=(const HeartbeatList&) = delete;

 private:
  friend struct HeartbeatTestAccess;
  friend class NoDestructor<HeartbeatList>;

  // The busy flag: one thread at a time works on the list, and a waiting one sleeps until it is
  // released. Not re-entrant.
  class Busy {
   public:
    explicit Busy(HeartbeatList& list);
    ~Busy();
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

   private:
    HeartbeatList& list_;
  };

  HeartbeatList() = default;
  // Called with the list busy. 0, or 0x8000 when the thread cannot be started.
  int32_t StartThread();
  void ThreadRoutine();
  // Waits for the kill event, at most `seconds`; true when it was signalled.
  bool WaitForKill(uint32_t seconds);

  std::mutex lock_;
  std::condition_variable released_;
  bool busy_ = false;
  // Only validated records: the thread writes them again and again without a check.
  std::vector<std::unique_ptr<ValidRecord>> records_;
  bool threadStarted_ = false;
  std::unique_ptr<platform::NamedEvent> killEvent_;
  // For the tests' reset: whether the thread has ended, under lock_.
  bool threadEnded_ = false;
  std::condition_variable ended_;
};

}  // namespace korvex
