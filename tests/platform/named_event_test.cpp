// The named event through platform::NamedEvent alone, so that the same cases run against POSIX
// named semaphores on Linux and against Windows events under Wine. Every test uses a name of its
// own, so that parallel runs never meet.
#include "platform/named_event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>

#include "base/text.h"
#include "platform/process.h"
#include "support/event_name.h"
#include "support/hang_limit.h"

#if !defined(_WIN32)
#include <semaphore.h>
#endif

namespace korvex::platform {
namespace {

using UniqueName = test::UniqueEventName;

std::unique_ptr<NamedEvent> Open(const UniqueName& name) {
  uint32_t error = 0;
  auto event = NamedEvent::CreateOrOpen(name.get(), &error);
  EXPECT_NE(event, nullptr) << "error " << error;
  return event;
}

TEST(NamedEventTest, WaitWithoutSignalTimesOut) {
  const UniqueName name;
  const auto event = Open(name);
  ASSERT_NE(event, nullptr);
  EXPECT_FALSE(event->Wait(0));
  EXPECT_FALSE(event->Wait(20));
}

TEST(NamedEventTest, SignalWakesOneWaitAndResets) {
  const UniqueName name;
  const auto event = Open(name);
  ASSERT_NE(event, nullptr);
  event->Signal();
  EXPECT_TRUE(event->Wait(20));
  EXPECT_FALSE(event->Wait(20));
  // Signals do not add up: two before a wait still wake only one.
  event->Signal();
  event->Signal();
  EXPECT_TRUE(event->Wait(20));
  EXPECT_FALSE(event->Wait(20));
}

TEST(NamedEventTest, SignalByNameHoldsAtMostOneSignal) {
  const UniqueName name;
  const auto event = Open(name);
  ASSERT_NE(event, nullptr);
  uint32_t error = 0;
  EXPECT_EQ(SignalNamedEvent(name.get(), &error), SignalResult::Signalled);
  EXPECT_EQ(SignalNamedEvent(name.get(), &error), SignalResult::Signalled);
  event->Signal();
  EXPECT_TRUE(event->Wait(20));
  EXPECT_FALSE(event->Wait(20));
}

TEST(NamedEventTest, SignalByNameNeverCreates) {
  const UniqueName name;
  uint32_t error = 0;
  EXPECT_EQ(SignalNamedEvent(name.get(), &error), SignalResult::NotFound);
  // Still not there: the failed signal must not have made it.
  EXPECT_EQ(SignalNamedEvent(name.get(), &error), SignalResult::NotFound);
}

TEST(NamedEventTest, SignalByNameWakesABlockedWaiter) {
  const UniqueName name;
  const auto event = Open(name);
  ASSERT_NE(event, nullptr);
  std::atomic<bool> woke{false};
  std::thread waiter([&] { woke = event->Wait(test::kHangLimitMs); });
  // Gives the waiter time to block first; a signal that comes before the wait is kept for it, so
  // the test holds in either order.
  SleepMilliseconds(50);
  uint32_t error = 0;
  EXPECT_EQ(SignalNamedEvent(name.get(), &error), SignalResult::Signalled) << "error " << error;
  waiter.join();
  EXPECT_TRUE(woke);
  EXPECT_FALSE(event->Wait(0));
}

TEST(NamedEventTest, SecondOpenInTheProcessIsTheSameEvent) {
  const UniqueName name;
  const auto first = Open(name);
  ASSERT_NE(first, nullptr);
  const auto second = Open(name);
  ASSERT_NE(second, nullptr);
  second->Signal();
  EXPECT_TRUE(first->Wait(20));
  EXPECT_FALSE(second->Wait(20));
  // A signal pending when the event is opened again belongs to its waiter and is kept.
  first->Signal();
  auto third = Open(name);
  ASSERT_NE(third, nullptr);
  EXPECT_TRUE(third->Wait(20));
  // Closing one of them leaves a working event to the others.
  third.reset();
  second->Signal();
  EXPECT_TRUE(first->Wait(20));
  EXPECT_FALSE(first->Wait(0));
}

TEST(NamedEventTest, SignalLeftWhenTheLastHolderClosedIsGone) {
  const UniqueName name;
  auto event = Open(name);
  ASSERT_NE(event, nullptr);
  uint32_t error = 0;
  ASSERT_EQ(SignalNamedEvent(name.get(), &error), SignalResult::Signalled);
  event.reset();
#if defined(_WIN32)
  // The event died with its last handle.
  EXPECT_EQ(SignalNamedEvent(name.get(), &error), SignalResult::NotFound);
#else
  // The semaphore outlives its holders; opening it again drops what they left.
  event = Open(name);
  ASSERT_NE(event, nullptr);
  EXPECT_FALSE(event->Wait(10));
#endif
}

#if !defined(_WIN32)
TEST(NamedEventTest, NameWithSlashIsRefused) {
  uint32_t error = 0;
  EXPECT_EQ(NamedEvent::CreateOrOpen(u"tarnell.test/../x", &error), nullptr);
  EXPECT_EQ(error, static_cast<uint32_t>(EINVAL));
  error = 0;
  EXPECT_EQ(SignalNamedEvent(u"tarnell.test/../x", &error), SignalResult::Failed);
  EXPECT_EQ(error, static_cast<uint32_t>(EINVAL));
}
#endif

}  // namespace
}  // namespace korvex::platform
