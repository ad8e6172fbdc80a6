// Processes making their first append into one fresh usage-log directory at the same moment:
// however they interleave, the directory gets exactly one "LastSent" entry.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "config/store_key.h"
#include "metering/log_delivery.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "support/child_process.h"
#include "support/process_gate.h"
#include "support/registry_sandbox.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

namespace korvex {
namespace {

using platform::RegistryRoot;

// Eight children are released together by the gate, so their first registrations overlap.
constexpr int kProcesses = 8;
constexpr const char* kDirectoryVariable = "KORVEX_TEST_REGISTER_DIR";

// Runs in each child process started by the test below: waits at the gate, then registers the
// directory.
TEST(EntryRegistrationProcess, DISABLED_Registrant) {
  const std::optional<std::string> directory = test::GetEnvironment(kDirectoryVariable);
  ASSERT_TRUE(directory);
  // A false result fails this child, and the parent sees that as a nonzero exit code.
  ASSERT_TRUE(test::PassProcessGate());
  // Every child registers the same directory text, and 0 is success.
  EXPECT_EQ(0, AddPath(Utf8ToUtf16(*directory).c_str()));
}

std::u16string OwnPath() {
  char16_t path[4096];
  uint32_t error = 0;
  EXPECT_TRUE(platform::ModuleFileName(nullptr, path, std::size(path), &error)) << error;
  return path;
}

// How many entries of either root name the directory.
int EntriesNaming(test::RegistrySandbox& store, const std::u16string& directory) {
  int found = 0;
  // An entry may sit under either root, so both are counted. A root without the LastSent key adds
  // nothing.
  for (const RegistryRoot root : {RegistryRoot::CurrentUser, RegistryRoot::LocalMachine}) {
    StoreKey lastSent;
    if (lastSent.Open(root, kLastSentKey, false) != platform::kRegOk) continue;
    uint32_t count = 0;
    EXPECT_EQ(platform::kRegOk, lastSent.QuerySubkeyCount(&count));
    for (uint32_t index = 0; index < count; ++index) {
      // The 257-element buffer is zeroed, and length passes its size in.
      std::array<char16_t, 257> name{};
      uint32_t length = static_cast<uint32_t>(name.size());
      // A subkey that cannot be enumerated is recorded as a failure, but the remaining subkeys are
      // still counted.
      if (lastSent.EnumSubkey(index, name.data(), &length) != platform::kRegOk) {
        ADD_FAILURE() << "entry " << index << " cannot be named";
        continue;
      }
      const std::u16string path = std::u16string(kLastSentKey) + u"\\" + name.data();
      const std::u16string location = store.GetString(root, path, u"Location");
      // Comparing by directory rather than by exact text makes any spelling the platform treats as
      // this directory count.
      if (platform::SameDirectoryPath(location, directory)) ++found;
    }
  }
  return found;
}

TEST(EntryRegistrationTest, ProcessesRegisteringOneFreshDirectoryAtOnceLeaveOneEntry) {
  test::RegistrySandbox sandbox;
  test::TempDir dir;
  const std::u16string directory = test::ToText(dir.path());
  const test::ScopedEnvironment directoryVariable(kDirectoryVariable, Utf16ToUtf8(directory));

  const std::u16string self = OwnPath();
  const std::vector<std::u16string> arguments = {
      u"metering_tests", u"--gtest_filter=EntryRegistrationProcess.DISABLED_Registrant",
      u"--gtest_also_run_disabled_tests"};
  test::ProcessGate gate(kProcesses);
  std::array<test::ChildProcess, kProcesses> children;
  for (int i = 0; i < kProcesses; ++i)
    ASSERT_TRUE(gate.Start(i, children[i], self, arguments)) << children[i].result().startError;
  // The gate opens only after every child has reached it. A false result means some child never
  // arrived.
  ASSERT_TRUE(gate.OpenWhenAllReady());
  for (int i = 0; i < kProcesses; ++i) {
    // Every child is awaited before the store is inspected, so all registrations have finished.
    const test::ChildResult& result = children[i].Wait();
    EXPECT_FALSE(result.crashed) << "child " << i;
    EXPECT_EQ(0, result.exitCode) << "child " << i;
  }
  // Zero means no child registered. Two or more means concurrent first appends each created an
  // entry.
  EXPECT_EQ(1, EntriesNaming(sandbox, directory));
}

}  // namespace
}  // namespace korvex
