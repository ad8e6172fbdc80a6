// The library's own threads: detached, optionally at low priority, named, and the library pinned.
// Completion is awaited through a mutex and condition variable, bounded only against a hang, as the
// MinGW runtime's latch and atomic waits can miss a wake-up under Wine.
#include "platform/threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "support/hang_limit.h"

#if !defined(_WIN32)
#include <pthread.h>
#include <sys/resource.h>
#endif

namespace korvex::platform {
namespace {

// Set once by a thread, awaited (with a bound) by the test.
class Done {
 public:
  void Set() {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
    changed_.notify_all();
  }
  bool WaitFor(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return done_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
};

constexpr auto kLimit = test::kHangLimit;

// The calling thread's niceness on Linux; 0 under Windows, which has none.
int CurrentThreadNice() {
#if defined(_WIN32)
  return 0;
#else
  return ::getpriority(PRIO_PROCESS, 0);
#endif
}

// The calling thread's name as the system keeps it on Linux; empty under Windows, whose name
// does not read back everywhere.
std::string CurrentThreadName() {
#if defined(_WIN32)
  return {};
#else
  char name[16] = {};
  if (::pthread_getname_np(::pthread_self(), name, sizeof name) != 0) return "?";
  return name;
#endif
}

TEST(ThreadsTest, DetachedThreadRunsItsBody) {
  // Shared, as a detached thread may still hold its copy after the test has returned.
  const auto done = std::make_shared<Done>();
  const auto value = std::make_shared<int>(0);
  uint32_t error = 0;
  ASSERT_TRUE(StartDetachedThread(
      [done, value] {
        *value = 42;
        done->Set();
      },
      false, &error))
      << "error " << error;
  ASSERT_TRUE(done->WaitFor(kLimit));
  EXPECT_EQ(*value, 42);
}

TEST(ThreadsTest, LowestPriorityThreadRunsOnlyItselfLowered) {
  const auto done = std::make_shared<Done>();
  const auto nice = std::make_shared<int>(-100);
  [[maybe_unused]] const int before = CurrentThreadNice();
  uint32_t error = 0;
  ASSERT_TRUE(StartDetachedThread(
      [done, nice] {
        *nice = CurrentThreadNice();
        done->Set();
      },
      true, &error))
      << "error " << error;
  ASSERT_TRUE(done->WaitFor(kLimit));
#if !defined(_WIN32)
  // Niceness is per thread on Linux: the new thread two steps lower, the starter unchanged.
  EXPECT_EQ(*nice, std::min(19, before + 2));
  EXPECT_EQ(CurrentThreadNice(), before);
#endif
}

TEST(ThreadsTest, ExceptionFromBodyDoesNotEndTheProcess) {
  const auto done = std::make_shared<Done>();
  // Set while the exception unwinds the body, which happens only where something catches it;
  // an uncaught one would end the process without unwinding.
  struct SetOnUnwind {
    std::shared_ptr<Done> done;
    ~SetOnUnwind() { done->Set(); }
  };
  uint32_t error = 0;
  ASSERT_TRUE(StartDetachedThread(
      [done] {
        const SetOnUnwind guard{done};
        throw std::runtime_error("escapes the body");
      },
      true, &error));
  ASSERT_TRUE(done->WaitFor(kLimit));
  // The process goes on: another thread still starts and runs.
  const auto again = std::make_shared<Done>();
  ASSERT_TRUE(StartDetachedThread([again] { again->Set(); }, false, &error));
  EXPECT_TRUE(again->WaitFor(kLimit));
}

TEST(ThreadsTest, NamesTheCallingThread) {
  const auto done = std::make_shared<Done>();
  const auto names = std::make_shared<std::string>();
  uint32_t error = 0;
  ASSERT_TRUE(StartDetachedThread(
      [done, names] {
        NameCurrentThread("LicPeriod");
        *names = CurrentThreadName();
        // Longer than the system keeps: cut, not refused.
        NameCurrentThread("LicPeriod.worker.0123");
        *names += '|';
        *names += CurrentThreadName();
        done->Set();
      },
      false, &error));
  ASSERT_TRUE(done->WaitFor(kLimit));
#if !defined(_WIN32)
  EXPECT_EQ(*names, "LicPeriod|LicPeriod.worke");
#endif
}

TEST(ThreadsTest, PinLibraryHoldsAndRepeats) {
  EXPECT_TRUE(PinLibrary());
  EXPECT_TRUE(PinLibrary());
}

}  // namespace
}  // namespace korvex::platform
