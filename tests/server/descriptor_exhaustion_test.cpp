// The asynchronous front when the process runs out of descriptors: accepting pauses (logged once,
// retried after a pause rather than at once) and resumes when a descriptor comes free.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <memory>

#include "front_test_server.h"
#include "raw_http_client.h"

namespace plexon::testing {
namespace {

// Lowers the soft open-file limit to the lowest free descriptor, so that every descriptor below
// it is in use and no new one can be made; restores the limit when it goes.
class NoFreeDescriptors {
 public:
  NoFreeDescriptors() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    const int lowestFree = ::open("/dev/null", O_RDONLY);
    ::close(lowestFree);
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
    setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~NoFreeDescriptors() { setrlimit(RLIMIT_NOFILE, &saved_); }
  NoFreeDescriptors(const NoFreeDescriptors&) = delete;
  NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;

 private:
  rlimit saved_{};
};

TEST(AsyncFront, AcceptPausesWithoutDescriptorsAndResumes) {
  FrontTestServer server;
  auto first = std::make_unique<RawHttpClient>(server.Port());
  ASSERT_TRUE(first->Send("GET /usage/first HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(first->ReadResponse().has_value());
  // Its socket made while descriptors are still free: connecting needs none.
  RawHttpClient second(server.Port(), "127.0.0.1", false);
  {
    NoFreeDescriptors exhausted;
    second.Connect();
    ASSERT_TRUE(second.Send("GET /usage/second HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(server.AwaitEvent("accept paused")) << server.LogText();
    EXPECT_FALSE(server.LoggedEvent("accept resumed"));
    // Closing the first connection frees descriptors on both ends.
    first.reset();
    auto reply = second.ReadResponse();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->body, "GET /usage/second 0");
  }
  EXPECT_TRUE(server.AwaitEvent("accept resumed"));
  int pauses = 0;
  for (const LoggedEntry& entry : server.Logged())
    pauses += entry.event == "accept paused";
  EXPECT_EQ(pauses, 1);
}

}  // namespace
}  // namespace plexon::testing
