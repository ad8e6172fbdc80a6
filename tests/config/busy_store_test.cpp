// A busy configuration store is a failure, never "no value": a read that meets a lock held past
// the busy timeout fails with 0x8000 and a log line, and readers racing writers in other
// processes always find the server name that is there.
#include <tarnell/settings.h>
#include <tarnell/status.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/wide.h"
#include "config/connection_settings.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/registry_testing.h"
#include "platform/services.h"
#include "support/capture_logger.h"
#include "support/child_process.h"
#include "support/hang_limit.h"
#include "support/process_gate.h"
#include "support/registry_sandbox.h"
#include "support/scoped_environment.h"

namespace korvex {
namespace {

constexpr int32_t kErrorSeverity = -1;
constexpr char16_t kServer[] = u"usage.example.test";

int32_t GetServer(std::array<char16_t, 256>& buffer) {
  return LicenseClient_GetServerName(ToPublic(buffer.data()), static_cast<int32_t>(buffer.size()),
                                     0, nullptr, nullptr);
}

#if !defined(_WIN32)
TEST(BusyStoreTest, AReadUnderALockHeldPastTheBusyTimeoutFailsAndIsLogged) {
  test::RegistrySandbox store;
  ASSERT_EQ(0, LicenseClient_SetServerName(ToPublic(kServer)));
  test::CaptureLogger logger;
  const platform::testing::ScopedServices shortWait(
      [](platform::Services& s) { s.storeLockWait = std::chrono::milliseconds(100); });
  const std::string database = store.DatabasePath(test::RegistrySandbox::WriteRoot()).string();
  ASSERT_TRUE(korvex::testing::HoldRegistryDatabaseLock(database.c_str()));
  std::array<char16_t, 256> buffer{};
  const int32_t locked = GetServer(buffer);
  korvex::testing::ReleaseRegistryDatabaseLock();
  EXPECT_EQ(static_cast<int32_t>(LC_E_FAILURE), locked);
  EXPECT_EQ(std::u16string(), buffer.data());
  EXPECT_TRUE(logger.Contains(
      kErrorSeverity,
      u"GetServerName could not read the server name: the configuration store failed"));

  ASSERT_EQ(0, GetServer(buffer)) << "the lock is gone";
  EXPECT_EQ(std::u16string(kServer), buffer.data());
}
#endif

constexpr int kWriters = 3;
constexpr int kReaders = 5;
constexpr int kWritesPerWriter = 400;
constexpr int kReadsPerReader = 1000;
constexpr const char* kRoleVariable = "KORVEX_TEST_BUSY_ROLE";

// Runs in each child process started by the test below. A writer rewrites settings (the server
// name among them, to the same text); a reader asks for the server name again and again. The
// busy timeout is the hang limit: what is tested is that a busy store is never taken for a
// missing value, not how long a reader waits.
TEST(BusyStoreProcess, DISABLED_Participant) {
  const std::optional<std::string> role = test::GetEnvironment(kRoleVariable);
  ASSERT_TRUE(role);
  const platform::testing::ScopedServices patientWait(
      [](platform::Services& s) { s.storeLockWait = test::kHangLimit; });
  ASSERT_TRUE(test::PassProcessGate());
  if (*role == "writer") {
    for (int i = 0; i < kWritesPerWriter; ++i) {
      const std::u16string proxy = Utf8ToUtf16("proxy-" + std::to_string(i));
      ASSERT_EQ(0, WriteProxyName(proxy.c_str(), false, 0)) << i;
      ASSERT_EQ(0, WriteUseSSL(static_cast<uint32_t>(i % 2), false, 0)) << i;
      ASSERT_EQ(0, LicenseClient_SetServerName(ToPublic(kServer))) << i;
    }
    return;
  }
  int wrong = 0;
  for (int i = 0; i < kReadsPerReader; ++i) {
    std::array<char16_t, 256> buffer{};
    const int32_t status = GetServer(buffer);
    if (status != 0 || std::u16string(buffer.data()) != kServer) {
      ++wrong;
      ADD_FAILURE() << "read " << i << " answered " << status;
    }
  }
  EXPECT_EQ(0, wrong);
}

std::u16string OwnPath() {
  char16_t path[4096];
  uint32_t error = 0;
  EXPECT_TRUE(platform::ModuleFileName(nullptr, path, std::size(path), &error)) << error;
  return path;
}

TEST(BusyStoreTest, ReadersRacingWritersInOtherProcessesAlwaysFindTheServerName) {
  test::RegistrySandbox store;
  ASSERT_EQ(0, LicenseClient_SetServerName(ToPublic(kServer)));
  const test::ScopedEnvironment role(kRoleVariable, std::nullopt);
  const std::u16string self = OwnPath();
  const std::vector<std::u16string> arguments = {
      u"config_tests", u"--gtest_filter=BusyStoreProcess.DISABLED_Participant",
      u"--gtest_also_run_disabled_tests"};
  constexpr int kChildren = kWriters + kReaders;
  test::ProcessGate gate(kChildren);
  std::array<test::ChildProcess, kChildren> children;
  for (int i = 0; i < kChildren; ++i) {
    test::SetEnvironment(kRoleVariable, i < kWriters ? "writer" : "reader");
    ASSERT_TRUE(gate.Start(i, children[i], self, arguments)) << children[i].result().startError;
  }
  ASSERT_TRUE(gate.OpenWhenAllReady());
  for (int i = 0; i < kChildren; ++i) {
    const test::ChildResult& result = children[i].Wait();
    EXPECT_FALSE(result.crashed) << "child " << i;
    EXPECT_EQ(0, result.exitCode) << (i < kWriters ? "writer " : "reader ") << i;
  }
}

}  // namespace
}  // namespace korvex
