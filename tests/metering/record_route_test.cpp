// The checks on a record's way to the usage-log files: each value is checked once, where it comes
// in, and nothing unchecked reaches the files; the line's configured defaults are read per append.
#include <gtest/gtest.h>
#include <tarnell/product_runs.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "base/wide.h"
#include "config/connection_settings.h"
#include "config/reg_key.h"
#include "metering/heartbeat_testing.h"
#include "metering/run_fixture.h"
#include "metering/sample_record.h"
#include "platform/services.h"

namespace korvex {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kError = -1;
constexpr int32_t kDebug = -4;

std::function<uint32_t(std::u16string&)> Answer(std::u16string text) {
  return [text](std::u16string& name) {
    name = text;
    return uint32_t{0};
  };
}

using RecordRouteTest = test::RunFixture;

// The start checks what the host gave; what the run's completion fills in from this machine is
// checked there, for every kind of run: a filled value that would break the line never reaches
// the files, nor the heartbeat that writes its records again without a check.
TEST_F(RecordRouteTest, FilledIdentityThatWouldBreakTheLineIsRefusedForEveryKind) {
  const auto desktop = [] {
    return LicenseClient_StartDesktopLicense(1001, ToPublic(u"1.0"), 10, ToPublic(u"pro"));
  };
  const auto server = [] {
    return LicenseClient_StartServerLicense(1001, ToPublic(u"1.0"), 10, ToPublic(u"CORP\\bob"),
                                            ToPublic(u"S-1-5-21-9-9-9-1001"), nullptr, nullptr);
  };
  const auto client = [] {
    return LicenseClient_StartClientLicense3(1001, ToPublic(u"1.0"), 10, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, nullptr);
  };
  struct Case {
    const char* name;
    std::function<int32_t()> start;
    std::u16string host;
    std::u16string account;
    const char16_t* field;
  } const cases[] = {
      {"desktop, bar in host", desktop, u"PC|7", u"", u"HostName"},
      {"desktop, CR in user", desktop, u"", u"CORP\\bo\rb", u"UserName"},
      {"server, LF in host", server, u"PC\n7", u"", u"HostName"},
      {"client, bar in user", client, u"", u"CORP\\a|b", u"UserName"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logger.Clear();
    // This machine's host or account name answers with a text of the test's choice.
    const platform::testing::ScopedServices facts([&](platform::Services& s) {
      if (!c.host.empty()) s.hostFacts.computerDnsName = Answer(c.host);
      if (!c.account.empty()) s.hostFacts.accountName = Answer(c.account);
    });

    EXPECT_EQ(101, c.start());
    ASSERT_TRUE(test::AwaitRunThreads());

    EXPECT_TRUE(logger.Contains(
        kDebug,
        std::u16string(u"License: Invalid due to a vertical bar or line break in ") + c.field));
    EXPECT_TRUE(logger.Contains(kError, u"Trying to start an invalid license"));
    EXPECT_FALSE(fs::exists(LogPath()));
    EXPECT_FALSE(fs::exists(ShadowPath()));
    EXPECT_EQ(0u, testing::HeartbeatRecordCount());
  }
}

// A record that did not come from a start is validated before it is written: the line formatter
// does not check values again.
TEST_F(RecordRouteTest, ARecordFromElsewhereIsValidatedBeforeItIsWritten) {
  struct Case {
    const char* name;
    void (*spoil)(UsageRecord&);
    const char16_t* message;
  } const cases[] = {
      {"bar in user", [](UsageRecord& r) { CopyCut(r.userName, u"a|b"); },
       u"License: Invalid due to a vertical bar or line break in UserName"},
      {"LF in features", [](UsageRecord& r) { CopyCut(r.FeatureString, u"PRO\nX"); },
       u"License: Invalid due to a vertical bar or line break in FeatureString"},
      {"end before start", [](UsageRecord& r) { r.endTime = r.startTime - 1; },
       u"License: Invalid due to End before Start"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logger.Clear();
    UsageRecord r = test::SampleRecord(1001, u"pro", test::kRunStart, test::kRunStart + 600);
    c.spoil(r);

    EXPECT_EQ(0x8000, AddRecordToLog(r));

    EXPECT_TRUE(logger.Contains(kDebug, c.message));
    EXPECT_EQ(1u, logger.Texts(kError).size());
    EXPECT_FALSE(fs::exists(LogPath()));
    EXPECT_FALSE(fs::exists(ShadowPath()));
  }
}

// The defaults a line is compared with are read for each append, not kept from an earlier one.
TEST_F(RecordRouteTest, AChangeInTheStoreShowsInTheNextAppend) {
  store.SetString(platform::RegistryRoot::LocalMachine, kBaseKey, kSiteKeyValue, u"SITE-A");
  ASSERT_EQ(0, WriteServer(u"srv.example", false, 0));
  UsageRecord r = test::SampleRecord(1001, u"pro", test::kRunStart, test::kRunStart + 600);
  CopyCut(r.ActKey, u"SITE-A");
  CopyCut(r.ServerName, u"srv.example");

  ASSERT_EQ(0, AddRecordToLog(r));
  store.SetString(platform::RegistryRoot::LocalMachine, kBaseKey, kSiteKeyValue, u"SITE-B");
  ASSERT_EQ(0, WriteServer(u"other.example", false, 0));
  ASSERT_EQ(0, AddRecordToLog(r));

  const std::string text = test::ReadFile(LogPath());
  const std::size_t end = text.find('\n');
  ASSERT_NE(std::string::npos, end);
  EXPECT_NE(std::string::npos, text.substr(0, end).find("|8.11.7|0|0|"));
  EXPECT_NE(std::string::npos, text.substr(end + 1).find("|8.11.7|SITE-A|srv.example|"));
}

}  // namespace
}  // namespace korvex
