#include "config/store_key.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/registry_testing.h"
#include "support/capture_logger.h"
#include "support/registry_sandbox.h"

namespace korvex {
namespace {

using platform::RegistryRoot;

#if !defined(_WIN32)
// The platform says what went wrong; the store key is where it becomes a line of the log, once
// per failed operation, and a sound operation after it logs nothing.
TEST(StoreKeyTest, LogsWhatTheStoreReportedOncePerOperation) {
  test::RegistrySandbox store;
  const std::filesystem::path database = store.DatabasePath(RegistryRoot::CurrentUser);
  std::filesystem::create_directories(database.parent_path());
  std::ofstream(database, std::ios::binary | std::ios::trunc) << std::string(3000, 'Z');
  testing::ResetRegistryStore();

  test::CaptureLogger logger;
  StoreKey key;
  EXPECT_EQ(key.Open(RegistryRoot::CurrentUser, u"Software\\Damaged", false),
            platform::kRegBadDatabase);
  const std::vector<std::u16string> errors = logger.Texts(-1);
  ASSERT_EQ(errors.size(), 1u);
  const std::u16string expected = u"registry store '" +
                                  store.DatabasePath(RegistryRoot::CurrentUser).u16string() +
                                  u"' is damaged: ";
  EXPECT_EQ(errors[0].substr(0, expected.size()), expected);

  logger.Clear();
  StoreKey machine;
  machine.Open(RegistryRoot::LocalMachine, u"Software\\Sound", false);
  EXPECT_TRUE(logger.Texts(-1).empty());
  EXPECT_TRUE(logger.Texts(-2).empty());
}
#endif

}  // namespace
}  // namespace korvex
