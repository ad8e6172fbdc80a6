#include "platform/services.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace korvex::platform {
namespace {

int64_t One() {
  return 1;
}
int64_t Two() {
  return 2;
}
void NoPause(uint32_t) {}

TEST(ServicesTest, AScopeChangesOnlyWhatItEditsAndTheOnesBeforeComeBackAtItsEnd) {
  const Services::Clock before = CurrentServices().clock;
  const Services::Pause pauseBefore = CurrentServices().pause;
  {
    const testing::ScopedServices outer([](Services& s) {
      s.clock = &One;
      s.eventNames.heartbeatKill = u"outer";
    });
    EXPECT_EQ(1, CurrentServices().clock());
    {
      const testing::ScopedServices inner([](Services& s) { s.pause = &NoPause; });
      EXPECT_EQ(1, CurrentServices().clock());
      EXPECT_EQ(u"outer", CurrentServices().eventNames.heartbeatKill);
      EXPECT_EQ(&NoPause, CurrentServices().pause);
    }
    EXPECT_EQ(pauseBefore, CurrentServices().pause);
    EXPECT_EQ(u"outer", CurrentServices().eventNames.heartbeatKill);
  }
  EXPECT_EQ(before, CurrentServices().clock);
  EXPECT_EQ(pauseBefore, CurrentServices().pause);
}

TEST(ServicesTest, AScopeKeepsACopyNotTheCallersObject) {
  Services services = CurrentServices();
  services.clock = &One;
  const testing::ScopedServices scoped(services);
  services.clock = &Two;
  EXPECT_EQ(1, CurrentServices().clock());
}

// Library threads read the services while tests replace them: every read sees one whole object,
// and no replaced one is freed under a reader (which the sanitizer builds would report).
TEST(ServicesTest, ReadersOnOtherThreadsSeeWholeObjectsWhileTheyAreReplaced) {
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!stop.load()) {
      const Services& current = CurrentServices();
      const int64_t now = current.clock();
      const bool one = now == 1 && current.eventNames.heartbeatKill == u"one";
      const bool two = now == 2 && current.eventNames.heartbeatKill == u"two";
      // Before the first replacement or after the last: the services the test began with.
      const bool neither = now != 1 && now != 2;
      if (!one && !two && !neither) ++torn;
    }
  });
  for (int i = 0; i < 2000; ++i) {
    const testing::ScopedServices scoped([i](Services& s) {
      s.clock = i % 2 ? &One : &Two;
      s.eventNames.heartbeatKill = i % 2 ? u"one" : u"two";
    });
  }
  stop = true;
  reader.join();
  EXPECT_EQ(0, torn.load());
}

}  // namespace
}  // namespace korvex::platform
