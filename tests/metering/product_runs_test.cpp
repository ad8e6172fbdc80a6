// The start entry points and the metering controls, through the exported interface.
#include <gtest/gtest.h>
#include <tarnell/client_attributes.h>
#include <tarnell/host_info.h>
#include <tarnell/product_runs.h>
#include <tarnell/settings.h>
#include <tarnell/usage_log.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/wide.h"
#include "config/connection_settings.h"
#include "config/reg_key.h"
#include "identity/client_attributes.h"
#include "metering/log_delivery.h"
#include "metering/run_fixture.h"
#include "metering/start_settings.h"
#include "platform/registry_testing.h"
#include "platform/services.h"
#include "platform/threads.h"
#include "support/child_process.h"
#include "support/scoped_environment.h"

namespace korvex {
namespace {

namespace fs = std::filesystem;
using platform::RegistryRoot;
using Tarnell::PlexonServer::Client::HostInfo;

// Severity levels the fixture's logger stores with each message; every Contains and Texts check
// below names one of these levels, and the literal -3 further down equals kInfo.
constexpr int32_t kError = -1;
constexpr int32_t kWarning = -2;
constexpr int32_t kInfo = -3;
constexpr int32_t kDebug = -4;
constexpr int32_t kTrace = -5;

// Converts a test's char16_t text into the exported interface's wide character type, so calls into
// the interface can be written with u"" literals.
const LC_WCHAR* W(const char16_t* text) {
  return ToPublic(text);
}

// Builds the product's key under kBaseKey by appending "\Applications\" and the decimal product
// number; for example, 1001 gives kBaseKey + "\Applications\1001", which is where the tests plant
// SiteKey, ProductName and Version values.
std::u16string ProductKey(int32_t product) {
  return std::u16string(kBaseKey) + u"\\Applications\\" + Utf8ToUtf16(std::to_string(product));
}

// Asks HostInfo for this machine's name through a 128-unit buffer; tests compare a record's
// hostname with this value when the library filled in the host itself.
std::u16string HostName() {
  LC_WCHAR buffer[128];
  return FromPublic(HostInfo::GetHostName(buffer, 128));
}

// The fixture supplies the store, logger, temporary dir and log readers used below; these helpers
// fix every argument except the ones a test varies.
class ProductRunsTest : public test::RunFixture {
 protected:
  // Accepted starts return 101 and refused ones -1, as the cases below show; the feature defaults
  // to "pro".
  int32_t Desktop(int32_t product, const char16_t* version, uint32_t minutes,
                  const char16_t* feature = u"pro") {
    return LicenseClient_StartDesktopLicense(product, W(version), minutes, W(feature));
  }
  // Passes a fixed host, host SID and user for the client identity; a null siteKey lets the
  // product's configured key apply. Tests that make several client starts in a row give each one a
  // different userSid.
  int32_t Client(int32_t product, uint32_t minutes, const char16_t* siteKey,
                 const char16_t* userSid = u"S-1-5-21-9-9-9-1001") {
    return LicenseClient_StartClientLicense(product, W(u"8.11.7"), minutes, W(u"CLIENT7"),
                                            W(u"S-1-5-21-9-9-9"), W(u"CORP\\bob"), W(userSid),
                                            W(siteKey), W(u"std"));
  }
  // The records of the usage log once every run thread has completed.
  std::vector<UsageRecord> Completed() {
    // EXPECT rather than ASSERT, so a run thread that never finishes fails the test but still
    // returns what was logged up to then.
    EXPECT_TRUE(test::AwaitRunThreads());
    return Logged();
  }
  // Gives the stored version on status 0; otherwise gives the status inside angle brackets, so
  // -50003 becomes "<-50003>" and a single string comparison covers both success and failure.
  std::u16string RecordedVersion(int32_t product, const char16_t* feature = nullptr) {
    LC_WCHAR buffer[64];
    const int32_t status = LicenseClient_GetVersion(buffer, 64, product, W(feature));
    if (status == 0) return FromPublic(buffer);
    const std::u16string code = Utf8ToUtf16(std::to_string(status));
    return u"<" + code + u">";
  }
};

// Each case gives the start result and whether a format warning is expected. "2026." passes the
// check, while an empty or null text is refused with no warning.
TEST_F(ProductRunsTest, VersionTextsAreCheckedBeforeAnythingIsBuilt) {
  struct Case {
    const char16_t* version;
    int32_t result;
    bool warned;
  } const cases[] = {
      {u"8.11.7", 101, false}, {u"2026.", 101, false}, {u"", -1, false},
      {nullptr, -1, false},    {u"8.11a", -1, true},   {u"8 11", -1, true},
  };
  // The logger is cleared for each case so that Contains sees only that case's messages.
  for (const Case& c : cases) {
    // A null version is labelled "null" in the trace, because it cannot be converted.
    SCOPED_TRACE(c.version ? Utf16ToUtf8(c.version) : "null");
    logger.Clear();
    EXPECT_EQ(c.result, Desktop(1001, c.version, 10));
    // For a null version the expected warning uses an empty text; that warning is never expected
    // for null, since its warned flag is false.
    const std::u16string warning =
        u"Invalid version string '" + std::u16string(c.version ? c.version : u"") + u"'";
    EXPECT_EQ(c.warned, logger.Contains(kWarning, warning));
    // A refused text builds no record, so nothing is validated; an empty one fails validation.
    EXPECT_EQ(!c.warned && c.result == -1,
              logger.Contains(kDebug, u"License: Invalid due to Version"));
  }
  // Only the two accepted cases, "8.11.7" and "2026.", leave records behind.
  EXPECT_EQ(2u, Completed().size());
}

// A Desktop run takes the host and user from this machine and the site key and server from the
// store.
TEST_F(ProductRunsTest, DesktopRunIsWrittenWithThisMachinesIdentityAndTheConfiguredValues) {
  // Writes under the same root the library reads, chosen by RegKey::UseLocalMachine, so the
  // product's site key is picked up.
  store.SetString(
      RegKey::UseLocalMachine() ? RegistryRoot::LocalMachine : RegistryRoot::CurrentUser,
      ProductKey(1001), u"SiteKey", u"SITE-1001");
  ASSERT_EQ(0, LicenseClient_SetServerName(W(u"licensing.example:8080")));

  // The bar inside the feature text is accepted here, and the record holds the feature in upper
  // case as "PRO|X".
  ASSERT_EQ(101, Desktop(1001, u"8.11.7", 10, u"pro|x"));
  const std::vector<UsageRecord> records = Completed();
  ASSERT_EQ(1u, records.size());
  const UsageRecord& r = records[0];
  EXPECT_EQ(1001, r.productID);
  EXPECT_EQ(u"8.11.7", std::u16string(r.Version));
  EXPECT_EQ(u"SITE-1001", std::u16string(r.ActKey));
  EXPECT_EQ(u"licensing.example:8080", std::u16string(r.ServerName));
  EXPECT_EQ(u"PRO|X", std::u16string(r.FeatureString));
  EXPECT_EQ(HostName(), std::u16string(r.hostname));
  EXPECT_NE(u"", std::u16string(r.userName));
  EXPECT_NE(u"", std::u16string(r.userSID));
  // The fixture fixes the start time; the end is start + 10 minutes × 60 = 600 seconds later.
  EXPECT_EQ(test::kRunStart, r.startTime);
  EXPECT_EQ(test::kRunStart + 600, r.endTime);
  EXPECT_EQ(platform::CurrentProcessId(), r.processID);
  // The plain form attaches this machine's default attributes.
  EXPECT_NE(std::u16string(r.ClientAttributes).find(u"osver="), std::u16string::npos);
  // The shadow copy receives the same single record as the usage log.
  EXPECT_EQ(Records(ShadowPath()).size(), 1u);
  EXPECT_TRUE(logger.Contains(kTrace, u"StartDesktopLicense"));
  EXPECT_TRUE(logger.Contains(kTrace, u"License Valid"));
}

// Version is written only to keys that already exist: 1001 and its PRO feature subkey. Product
// 1002 has no key, and none is created for it.
TEST_F(ProductRunsTest, VersionIsRecordedOnlyForKnownProductsAndTheirFeatureKeys) {
  const RegistryRoot root =
      RegKey::UseLocalMachine() ? RegistryRoot::LocalMachine : RegistryRoot::CurrentUser;
  store.SetString(root, ProductKey(1001), u"ProductName", u"Korvex Studio");
  store.SetString(root, ProductKey(1001) + u"\\PRO", u"ProductName", u"Korvex Studio Pro");

  ASSERT_EQ(101, Desktop(1001, u"8.11.7", 10, u"pro"));
  ASSERT_EQ(101, Desktop(1002, u"9.0", 10, u"pro"));
  Completed();

  EXPECT_EQ(u"8.11.7", store.GetString(root, ProductKey(1001), u"Version"));
  EXPECT_EQ(u"8.11.7", store.GetString(root, ProductKey(1001) + u"\\PRO", u"Version"));
  EXPECT_FALSE(store.KeyExists(root, ProductKey(1002)));
  // The feature "pro" reads the "PRO" subkey, the upper-cased form of the feature name.
  EXPECT_EQ(u"8.11.7", RecordedVersion(1001, u"pro"));
  EXPECT_EQ(u"8.11.7", RecordedVersion(1001));
  EXPECT_EQ(u"<-50003>", RecordedVersion(1002));
  EXPECT_TRUE(logger.Contains(kDebug, u"Setting prod(1001) key Version = '8.11.7'"));

  // A later run's version replaces it; an empty value counts as none.
  ASSERT_EQ(101, Desktop(1001, u"8.12", 10, u"other"));
  Completed();
  EXPECT_EQ(u"8.12", RecordedVersion(1001));
  // After the stored value is set to empty, GetVersion gives -50003, the same result as an unknown
  // product.
  store.SetString(root, ProductKey(1001), u"Version", u"");
  EXPECT_EQ(u"<-50003>", RecordedVersion(1001));
}

// A host starting runs in a loop reads the store once; what another process changes in between
// still shows in the next start, and a version the store already holds is not written again.
TEST_F(ProductRunsTest, SettingsChangedFromOutsideBetweenTwoStartsShowInTheSecond) {
  const RegistryRoot root =
      RegKey::UseLocalMachine() ? RegistryRoot::LocalMachine : RegistryRoot::CurrentUser;
  const std::u16string product = ProductKey(1001);
  store.SetString(root, product, kSiteKeyValue, u"SITE-A");
  store.SetString(root, product, kServerValue, u"first.example");
  store.SetString(root, product, u"Version", u"8.11.7");

  ASSERT_EQ(101, Desktop(1001, u"8.11.7", 10));
  ASSERT_EQ(101, Desktop(1001, u"8.11.7", 10));
  EXPECT_EQ(2u, Completed().size());
  EXPECT_FALSE(logger.Contains(kDebug, u"Setting prod(1001) key Version = '8.11.7'"));

  // Changes the values through another process's path, so a value this process kept from the
  // earlier starts would go stale.
  ASSERT_TRUE(testing::SetStringFromOutside(root, product.c_str(), kSiteKeyValue, u"SITE-B"));
  ASSERT_TRUE(
      testing::SetStringFromOutside(root, product.c_str(), kServerValue, u"second.example"));
  ASSERT_TRUE(testing::SetStringFromOutside(root, product.c_str(), u"Version", u"7.0"));
  ASSERT_EQ(101, Desktop(1001, u"8.11.7", 10));

  const std::vector<UsageRecord> records = Completed();
  ASSERT_EQ(3u, records.size());
  // records[1] comes from the second start, made before the outside change, so it still holds
  // SITE-A and first.example; records[2] shows the new values.
  EXPECT_EQ(u"SITE-A", std::u16string(records[1].ActKey));
  EXPECT_EQ(u"first.example", std::u16string(records[1].ServerName));
  EXPECT_EQ(u"SITE-B", std::u16string(records[2].ActKey));
  EXPECT_EQ(u"second.example", std::u16string(records[2].ServerName));
  // The outside change left "7.0" in the store, so the third start writes "8.11.7" back and logs
  // that write.
  EXPECT_EQ(u"8.11.7", store.GetString(root, product, u"Version"));
  EXPECT_TRUE(logger.Contains(kDebug, u"Setting prod(1001) key Version = '8.11.7'"));
}

#if !defined(_WIN32)
// A setting that could not be read (another process held the store past the wait) is not kept:
// the next start reads it again rather than metering with the fallback until the store changes.
TEST_F(ProductRunsTest, ASettingThatCouldNotBeReadIsReadAgainByTheNextStart) {
  // Only built outside Windows, because it holds the registry database lock through the testing
  // helpers.
  const RegistryRoot root =
      RegKey::UseLocalMachine() ? RegistryRoot::LocalMachine : RegistryRoot::CurrentUser;
  store.SetString(root, ProductKey(1001), kSiteKeyValue, u"SITE-A");
  {
    // A zero lock wait makes a read fail as soon as it finds the lock held, with no waiting; the
    // setting is undone when the block ends.
    const platform::testing::ScopedServices noWait(
        [](platform::Services& s) { s.storeLockWait = std::chrono::milliseconds(0); });
    ASSERT_TRUE(testing::HoldRegistryDatabaseLock(store.DatabasePath(root).string().c_str()));
    // The failed read yields the site key "1", the same key a client run with no identity gets
    // further below.
    EXPECT_EQ(u"1", KeptStartSettings(1001, platform::StoreChangeToken()).siteKey);
    testing::ReleaseRegistryDatabaseLock();
  }
  // With the lock released, the same change token gives the real value, so the failed read was not
  // kept.
  EXPECT_EQ(u"SITE-A", KeptStartSettings(1001, platform::StoreChangeToken()).siteKey);
}
#endif

// Past the size threshold a start requests log delivery: its run is written first, and the
// transmitter (the fake one beside this program) is started before the start returns, once for
// each start.
TEST_F(ProductRunsTest, AStartPastTheThresholdStartsTheTransmitterOnceItsRunIsWritten) {
  const fs::path record = dir.path() / "starts.txt";
  // The fake transmitter writes its starts to the file this variable names.
  test::ScopedEnvironment recordVariable{"KORVEX_FAKE_LOGRELAY_RECORD", record.string()};
  // A zero threshold puts every start past it, so each start asks for log delivery.
  SetLogSizeThreshold(0);
  const fs::path transmitter =
      fs::path(test::OwnDirectory()) / fs::path(Utf16ToUtf8(kTransmitterFileName));
  const std::u16string spawning = u"spawning '" + test::ToText(transmitter) + u"'";
  // Counts the info messages that announce spawning the transmitter from this program's directory;
  // one is expected per start.
  const auto starts = [&] {
    const std::vector<std::u16string> infos = logger.Texts(kInfo);
    return std::count(infos.begin(), infos.end(), spawning);
  };

  ASSERT_EQ(101, Desktop(1001, u"8.11.7", 10));
  ASSERT_TRUE(test::AwaitRunThreads());
  EXPECT_EQ(1u, Logged().size());
  EXPECT_EQ(1, starts());
  // The request is used up by the spawn and not left pending.
  EXPECT_FALSE(SendLogsRequested());

  // A Client run with its identity is completed, and delivery started, in the calling thread.
  ASSERT_EQ(101, Client(1001, 10, u"SITE"));
  EXPECT_EQ(2u, Logged().size());
  EXPECT_EQ(2, starts());
  EXPECT_FALSE(SendLogsRequested());
}

// The start waits until its Desktop run is written, so the run's thread writes at the priority of
// the thread that called the start: at the lowest it would wait behind every busy thread of the
// machine, and a host's caller of low priority is not raised either.
TEST_F(ProductRunsTest, ADesktopRunIsWrittenAtThePriorityOfTheThreadThatStartedIt) {
  // Static so that the captureless hook below can set it from the run's writing thread.
  static std::atomic<int> writerPriority;
  const platform::testing::ScopedServices watch([](platform::Services& s) {
    // Returns the requested size unchanged, so writes go ahead as normal; the hook only records
    // the priority of the thread doing the write.
    s.writeFault = [](std::size_t requested) {
      writerPriority = platform::CurrentThreadPriority();
      return requested;
    };
  });
  for (const bool lowered : {false, true}) {
    SCOPED_TRACE(lowered);
    // Two different impossible values, so a hook that never ran or a caller that never set its
    // value fails the comparison.
    writerPriority = INT_MIN;
    int callerPriority = INT_MAX;
    // A separate thread is used so that lowering its priority leaves the test thread as it was.
    std::thread caller([&] {
      if (lowered) platform::LowerCurrentThreadPriority();
      callerPriority = platform::CurrentThreadPriority();
      EXPECT_EQ(101, Desktop(1001, u"8.11.7", 10));
    });
    caller.join();
    EXPECT_EQ(callerPriority, writerPriority.load());
  }
  EXPECT_EQ(2u, Completed().size());
}

// A zero-minute start is accepted with 101 but records nothing, not even the product's version,
// although the product key exists.
TEST_F(ProductRunsTest, ZeroDurationIsAcceptedAndWritesNothing) {
  const RegistryRoot root =
      RegKey::UseLocalMachine() ? RegistryRoot::LocalMachine : RegistryRoot::CurrentUser;
  store.SetString(root, ProductKey(1001), u"ProductName", u"Korvex Studio");

  EXPECT_EQ(101, Desktop(1001, u"8.11.7", 0));
  EXPECT_EQ(101, Client(1001, 0, nullptr));
  EXPECT_TRUE(Completed().empty());
  EXPECT_FALSE(fs::exists(ShadowPath()));
  EXPECT_EQ(u"<-50003>", RecordedVersion(1001));
  EXPECT_EQ(0u, testing::HeartbeatRecordCount());
  EXPECT_TRUE(logger.Contains(kTrace, u"Not starting a zero duration license"));
}

// All three kinds of start refuse product 0 and log both the validation reason and the error.
TEST_F(ProductRunsTest, ProductIdZeroIsRefused) {
  EXPECT_EQ(-1, Desktop(0, u"8.11.7", 10));
  EXPECT_EQ(-1, Client(0, 10, nullptr));
  EXPECT_EQ(-1, LicenseClient_StartServerLicense(0, W(u"1.0"), 10, W(u"CORP\\bob"),
                                                 W(u"S-1-5-21-9-9-9-1001"), nullptr, nullptr));
  EXPECT_TRUE(logger.Contains(kDebug, u"License: Invalid due to Product ID"));
  EXPECT_TRUE(logger.Contains(kError, u"License is not valid"));
  EXPECT_TRUE(Completed().empty());
}

// The first call takes the configured SITE-1001 because its siteKey is null; the second uses the
// key given.
TEST_F(ProductRunsTest, ClientRunTakesTheGivenSiteKeyOrTheProductsAndIsWrittenAtOnce) {
  store.SetString(
      RegKey::UseLocalMachine() ? RegistryRoot::LocalMachine : RegistryRoot::CurrentUser,
      ProductKey(1001), u"SiteKey", u"SITE-1001");

  ASSERT_EQ(101, Client(1001, 30, nullptr, u"S-1"));
  // A client run with its identity is completed in the caller's thread.
  ASSERT_EQ(1u, Logged().size());
  ASSERT_EQ(101, Client(1001, 30, u"GIVEN-KEY", u"S-2"));
  const std::vector<UsageRecord> records = Completed();
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ(u"SITE-1001", std::u16string(records[0].ActKey));
  EXPECT_EQ(u"GIVEN-KEY", std::u16string(records[1].ActKey));
  EXPECT_EQ(u"CLIENT7", std::u16string(records[1].hostname));
  EXPECT_EQ(u"S-1-5-21-9-9-9", std::u16string(records[1].hostSID));
  EXPECT_EQ(u"CORP\\bob", std::u16string(records[1].userName));
  EXPECT_EQ(u"STD", std::u16string(records[1].FeatureString));
  // 30 minutes × 60 = 1800 seconds after the fixed start.
  EXPECT_EQ(test::kRunStart + 1800, records[1].endTime);
}

// With every identity argument null, the record gets this machine's host name and a user SID, and
// the site key falls back to "1".
TEST_F(ProductRunsTest, ClientRunWithoutIdentityGetsThisMachines) {
  ASSERT_EQ(101, LicenseClient_StartClientLicense3(1001, W(u"1.0"), 10, nullptr, nullptr, nullptr,
                                                   nullptr, nullptr, nullptr, nullptr));
  const std::vector<UsageRecord> records = Completed();
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(HostName(), std::u16string(records[0].hostname));
  EXPECT_NE(u"", std::u16string(records[0].userSID));
  EXPECT_EQ(u"1", std::u16string(records[0].ActKey));
}

// A server run takes this machine's host and SID, but the user, site key and feature come from the
// caller; the feature is stored in upper case.
TEST_F(ProductRunsTest, ServerRunTakesThisMachinesHostAndTheCallersUser) {
  ASSERT_EQ(101, LicenseClient_StartServerLicense(1001, W(u"1.0"), 10, W(u"CORP\\bob"),
                                                  W(u"S-1-5-21-9-9-9-1001"), W(u"KEY"), W(u"srv")));
  const std::vector<UsageRecord> records = Completed();
  ASSERT_EQ(1u, records.size());
  const UsageRecord& r = records[0];
  EXPECT_EQ(HostName(), std::u16string(r.hostname));
  EXPECT_NE(u"", std::u16string(r.hostSID));
  EXPECT_EQ(u"CORP\\bob", std::u16string(r.userName));
  EXPECT_EQ(u"S-1-5-21-9-9-9-1001", std::u16string(r.userSID));
  EXPECT_EQ(u"KEY", std::u16string(r.ActKey));
  EXPECT_EQ(u"SRV", std::u16string(r.FeatureString));
}

// Minutes are multiplied by 60 in 32 bits. For example, 71582789 × 60 = 4294967340, which wraps by
// 2^32 to 44; 0xFFFFFFFF wraps to 4294967236, an end time too large; and 2^30 minutes wrap to 0.
TEST_F(ProductRunsTest, DurationIsMinutesTimesSixtyIn32Bits) {
  struct Case {
    uint32_t minutes;
    int64_t seconds;  // -1: refused
  } const cases[] = {
      {1, 60},
      {71582789, 44},          // 4294967340 wraps to 44
      {50000000, 3000000000},  // beyond 2^31: still a valid end in 2118
      {0xFFFFFFFF, -1},        // 4294967236: an end beyond the largest time a line may hold
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minutes);
    // The client run map and log file are put back before each case, so Completed shows at most
    // that case's one record.
    testing::ResetClientRunMap();
    platform::SetNormal(test::ToText(ShadowPath()).c_str());
    fs::remove(LogPath());
    ASSERT_EQ(c.seconds < 0 ? -1 : 101, Client(1001, c.minutes, nullptr));
    const std::vector<UsageRecord> records = Completed();
    ASSERT_EQ(c.seconds < 0 ? 0u : 1u, records.size());
    if (c.seconds >= 0) {
      EXPECT_EQ(test::kRunStart + c.seconds, records[0].endTime);
    }
  }
  // Logged by the 0xFFFFFFFF case, which is refused.
  EXPECT_TRUE(logger.Contains(kDebug, u"License: Invalid due to oversize Start or End time"));
  // 2^30 minutes are 0 seconds: a zero-duration run.
  EXPECT_EQ(101, Client(1001, 1u << 30, nullptr));
  EXPECT_TRUE(logger.Contains(kTrace, u"Not starting a zero duration license"));
}

// Each long text is cut to its field's length; the feature text is also upper-cased, so 3000 'f'
// become 1023 'F'.
TEST_F(ProductRunsTest, LongTextsAreCutToTheirFields) {
  const std::u16string version(200, u'7');
  const std::u16string feature(3000, u'f');
  const std::u16string user(500, u'u');
  const std::u16string sid(900, u's');
  const std::u16string key(100, u'k');
  ASSERT_EQ(101,
            LicenseClient_StartServerLicense(1001, W(version.c_str()), 10, W(user.c_str()),
                                             W(sid.c_str()), W(key.c_str()), W(feature.c_str())));
  const std::vector<UsageRecord> records = Completed();
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(version.substr(0, 63), std::u16string(records[0].Version));
  EXPECT_EQ(std::u16string(1023, u'F'), std::u16string(records[0].FeatureString));
  EXPECT_EQ(user.substr(0, 127), std::u16string(records[0].userName));
  EXPECT_EQ(sid.substr(0, 255), std::u16string(records[0].userSID));
  EXPECT_EQ(key.substr(0, 63), std::u16string(records[0].ActKey));
}

// A bar in the user name and CR LF in the client host name are refused at the start, and nothing
// is written.
TEST_F(ProductRunsTest, ValuesThatWouldBreakTheLineAreRefused) {
  EXPECT_EQ(-1, LicenseClient_StartServerLicense(1001, W(u"1.0"), 10, W(u"bob|x"), W(u"S-1"),
                                                 nullptr, nullptr));
  EXPECT_EQ(-1, LicenseClient_StartClientLicense(1001, W(u"1.0"), 10, W(u"PC\r\n"), W(u"S"),
                                                 W(u"bob"), W(u"S-1"), nullptr, nullptr));
  EXPECT_TRUE(Completed().empty());
}

// Only the non-null handle in use when the library made it is read. Both accepted starts are
// written, and only one of their attribute texts carries seat=A7.
TEST_F(ProductRunsTest, AttributeHandlesAreUsedOnlyWhenTheLibraryMadeThem) {
  ClientAttributesStruct* made = nullptr;
  ASSERT_EQ(0, LicenseClient_InitClientAttributesStruct(&made));
  ASSERT_EQ(0, LicenseClient_AddClientAttribute2(made, W(u"seat"), W(u"A7"), nullptr));
  ASSERT_EQ(101, LicenseClient_StartDesktopLicense3(1001, W(u"1.0"), 10, W(u"pro"), made));
  ASSERT_EQ(101, LicenseClient_StartDesktopLicense2(1001, W(u"1.0"), 10, W(u"pro"), nullptr));

  // A set the host made itself, and a freed handle, are refused without being read.
  ClientAttributesStruct foreign;
  EXPECT_EQ(-1, LicenseClient_StartDesktopLicense3(1001, W(u"1.0"), 10, W(u"pro"), &foreign));
  ClientAttributesStruct* freed = made;
  // Freeing through the pointer's address sets the caller's pointer to null, while `freed` keeps
  // the old address.
  LicenseClient_FreeClientAttributesStruct(&made);
  EXPECT_EQ(nullptr, made);
  EXPECT_EQ(-1, LicenseClient_StartServerLicense3(1001, W(u"1.0"), 10, W(u"bob"), W(u"S-1"),
                                                  nullptr, nullptr, freed));
  // A freed handle is refused with -126 by an attribute setter as well as by a start.
  EXPECT_EQ(-126, LicenseClient_SetLocale(freed, 1033));
  LicenseClient_FreeClientAttributesStruct(&freed);  // a second free is refused, not repeated
  EXPECT_TRUE(logger.Contains(
      kError, u"clientAttributes is not a set made by LicenseClient_InitClientAttributesStruct."));

  const std::vector<UsageRecord> records = Completed();
  ASSERT_EQ(2u, records.size());
  const std::u16string first(records[0].ClientAttributes);
  const std::u16string second(records[1].ClientAttributes);
  EXPECT_NE((first + second).find(u"seat=A7"), std::u16string::npos);
  // The run started with a null handle gets different attributes from the one started with the
  // made set.
  EXPECT_NE(first, second);
}

// A plain file stands where the log directory should be, so opening the log fails while both
// starts still return 101.
TEST_F(ProductRunsTest, UnwritableUsageLogDirectoryLosesNoCallAndNoHost) {
  const fs::path blocker = dir.path() / "not-a-directory";
  test::WriteFile(blocker, "x");
  ASSERT_EQ(0, LicenseClient_SetLicenseLogFilePath(W(test::ToText(blocker).c_str())));
  EXPECT_EQ(101, Desktop(1001, u"1.0", 10));
  EXPECT_EQ(101, Client(1001, 10, nullptr));
  EXPECT_TRUE(test::AwaitRunThreads());
  const auto infos = logger.Texts(-3);
  EXPECT_EQ(2, std::count_if(infos.begin(), infos.end(), [](const std::u16string& text) {
              // One such message is expected for each of the two runs; the text is compared as
              // logged.
              return text.starts_with(u"unable to open log file for 3 ");
            }));
  // Once the directory can be written, later runs are written again.
  ASSERT_EQ(0, LicenseClient_SetLicenseLogFilePath(W(dir.Text().c_str())));
  EXPECT_EQ(101, Client(1001, 10, nullptr, u"S-other"));
  EXPECT_EQ(1u, Completed().size());
}

// Holds every file write of the process until it is opened.
struct WriteGate {
  static std::mutex lock;
  static std::condition_variable opened;
  static bool open;
  static std::size_t Hold(std::size_t requested) {
    std::unique_lock<std::mutex> guard(lock);
    // The predicate covers an Open that comes before the wait, as well as spurious wakeups.
    opened.wait(guard, [] { return open; });
    return requested;
  }
  // The flag is set under the lock and notify is called after the lock is released, so a woken
  // writer finds the flag already true.
  static void Open() {
    {
      std::lock_guard<std::mutex> guard(lock);
      open = true;
    }
    opened.notify_all();
  }
};
std::mutex WriteGate::lock;
std::condition_variable WriteGate::opened;
bool WriteGate::open = false;

TEST_F(ProductRunsTest, AStartWhoseRunCannotBeWrittenInTimeReturnsAndTheRunStillArrives) {
  // The writes hang until the start has given up waiting; the bound is shortened so that the
  // test does not sit out the real one.
  WriteGate::open = false;
  const platform::testing::ScopedServices heldWrites([](platform::Services& s) {
    s.startWaitLimit = std::chrono::milliseconds(20);
    s.writeFault = &WriteGate::Hold;
  });
  // The start returns 101 once the 20 ms limit passes, while its write is still held.
  EXPECT_EQ(101, Desktop(1001, u"1.0", 10));
  EXPECT_TRUE(logger.Contains(
      kWarning, u"License thread still busy after 20 ms; the run is completed in the background"));
  WriteGate::Open();
  // Waits for the run thread that was held, and now finishes after the gate opens, before counting
  // its record.
  EXPECT_TRUE(testing::WaitForRunThreads());
  EXPECT_EQ(1u, Completed().size());
  EXPECT_EQ(1u, Records(ShadowPath()).size());
}

// The path is reported back unchanged, and the log file "license.log" is created inside it.
TEST_F(ProductRunsTest, SetLicenseLogFilePathKeepsTheDirectoryAsGiven) {
  const std::u16string chosen = dir.Text("runs");
  fs::create_directory(dir.path() / "runs");
  EXPECT_EQ(0, LicenseClient_SetLicenseLogFilePath(W(chosen.c_str())));
  EXPECT_TRUE(logger.Contains(kTrace, u"SetLicenseLogFilePath: " + chosen));
  LC_WCHAR buffer[300];
  ASSERT_EQ(0, LicenseClient_GetLicenseLogFilePath(buffer, 300));
  EXPECT_EQ(chosen, FromPublic(buffer));
  ASSERT_EQ(101, Client(1001, 10, nullptr));
  EXPECT_TRUE(fs::exists(dir.path() / "runs" / "license.log"));
  // A null path is refused with -126 and leaves the previous path in place.
  EXPECT_EQ(-126, LicenseClient_SetLicenseLogFilePath(nullptr));
  ASSERT_EQ(0, LicenseClient_GetLicenseLogFilePath(buffer, 300));
  EXPECT_EQ(chosen, FromPublic(buffer));
}

// A null value pointer leaves the threshold unchanged. Selectors 1 and -1 are answered with 32768
// and change nothing.
TEST_F(ProductRunsTest, GPFuncSetsOnlyTheThreshold) {
  const int32_t bytes = 777;
  EXPECT_EQ(0, LicenseClient_GPFunc(GP_LOG_SIZE_THRESHOLD, &bytes, nullptr));
  EXPECT_EQ(777u, LogSizeThreshold());
  EXPECT_EQ(0, LicenseClient_GPFunc(GP_LOG_SIZE_THRESHOLD, nullptr, nullptr));
  EXPECT_EQ(777u, LogSizeThreshold());
  const int32_t other = 5;
  EXPECT_EQ(32768, LicenseClient_GPFunc(1, &other, nullptr));
  EXPECT_EQ(32768, LicenseClient_GPFunc(-1, &other, nullptr));
  EXPECT_EQ(777u, LogSizeThreshold());
}

TEST_F(ProductRunsTest, GetVersionChecksItsArgumentsAndTheBuffer) {
  const RegistryRoot root =
      RegKey::UseLocalMachine() ? RegistryRoot::LocalMachine : RegistryRoot::CurrentUser;
  store.SetString(root, ProductKey(1001), u"Version", u"8.11.7");
  // Filled with 'x' first, to show that a zero size leaves the buffer untouched.
  LC_WCHAR buffer[16] = {u'x'};
  EXPECT_EQ(-126, LicenseClient_GetVersion(nullptr, 16, 1001, nullptr));
  EXPECT_EQ(-126, LicenseClient_GetVersion(buffer, 0, 1001, nullptr));
  EXPECT_EQ(u'x', buffer[0]);
  EXPECT_TRUE(logger.Contains(kDebug, u"Return buffer undersize"));
  EXPECT_EQ(-126, LicenseClient_GetVersion(buffer, 16, -1, nullptr));
  EXPECT_TRUE(logger.Contains(kDebug, u"Invalid product ID"));
  // "8.11.7" needs 6 units plus a terminator: 6 fails with -169 and writes an empty result, while
  // 7 is enough.
  EXPECT_EQ(-169, LicenseClient_GetVersion(buffer, 6, 1001, nullptr));
  EXPECT_EQ(0, buffer[0]);
  EXPECT_TRUE(logger.Contains(kDebug, u"Return buffer too small"));
  ASSERT_EQ(0, LicenseClient_GetVersion(buffer, 7, 1001, nullptr));
  EXPECT_EQ(u"8.11.7", std::u16string(FromPublic(buffer)));
  EXPECT_EQ(-50003, LicenseClient_GetVersion(buffer, 16, 1002, nullptr));
  // Product 0 gives -50003, like an unknown product, here, whereas -1 was refused earlier as an
  // invalid ID with -126.
  EXPECT_EQ(-50003, LicenseClient_GetVersion(buffer, 16, 0, nullptr));
  // A feature string cannot reach a key outside the product's.
  EXPECT_EQ(0, LicenseClient_GetVersion(buffer, 16, 1001, W(u"..\\..\\1002")));
  EXPECT_TRUE(logger.Contains(kTrace, u"GetVersion"));
}

TEST_F(ProductRunsTest, SmallExportsDoWhatTheySay) {
  int window = 0;
  // Returns the pointer it was given, including null.
  EXPECT_EQ(&window, LicenseClient_SetParentWindow(&window));
  EXPECT_EQ(nullptr, LicenseClient_SetParentWindow(nullptr));
  // Initialize writes nothing to the log.
  LicenseClient_Initialize();
  EXPECT_TRUE(logger.Messages().empty());
}

}  // namespace
}  // namespace korvex
