// Lets several test threads start a step at the same moment. A mutex and condition variable
// rather than std::latch: the MinGW runtime's latch (atomic wait without a futex) can miss a
// wake-up and leave a thread waiting for ever.
#pragma once

#include <condition_variable>
#include <mutex>

namespace korvex::test {

class StartGate {
 public:
  explicit StartGate(int count) : waiting_(count) {}

  void ArriveAndWait() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (--waiting_ <= 0) {
      open_.notify_all();
      return;
    }
    open_.wait(lock, [this] { return waiting_ <= 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable open_;
  int waiting_;
};

}  // namespace korvex::test
