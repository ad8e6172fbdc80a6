/*
 * Tests RegKey, DualReadRegKey and the setting helpers against a sandboxed store. It checks which
 * root the library chooses and that the choice is not revisited within the process. It covers the
 * user-then-machine read fallback and the statuses for missing, mistyped and oversized values. It
 * also covers policy and per-product overrides, only-if-unset writes, cutting of long key paths
 * and deletion of key trees. Each test gets a fresh sandbox and capture logger from the fixture,
 * and results are checked both by return value and by logged lines.
 */
#include "config/reg_key.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "config/registry_testing.h"
#include "support/capture_logger.h"
#include "support/registry_sandbox.h"

namespace korvex {
namespace {

using platform::RegistryRoot;
// Short names for the two store roots and the log levels the checks query.
constexpr RegistryRoot kUser = RegistryRoot::CurrentUser;
constexpr RegistryRoot kMachine = RegistryRoot::LocalMachine;
constexpr int32_t kDebug = -4;
constexpr int32_t kTrace = -5;
// std::u16string copies of the key paths, so subkey paths can be built with +.
const std::u16string kBase = kBaseKey;
const std::u16string kPolicy = kPolicyKey;

class RegKeyTest : public ::testing::Test {
 protected:
  test::RegistrySandbox store;
  test::CaptureLogger logger;
};

TEST_F(RegKeyTest, ExistingUserDataKeepsTheUserRoot) {
  store.SetString(kUser, kBase, u"Server", u"user.example");
  // Existing user data keeps the user root, and no NoteTime probe is written under the machine
  // root.
  EXPECT_FALSE(RegKey::UseLocalMachine());
  EXPECT_EQ(kUser, RegKey().Root());
  EXPECT_TRUE(logger.Contains(kTrace, u"Have HKCU data - using HKCU"));
  EXPECT_EQ(u"<missing>", store.GetString(kMachine, kBase, u"NoteTime"));
}

TEST_F(RegKeyTest, AWritableMachineRootIsChosenAndKeepsTheProbeTime) {
  EXPECT_TRUE(RegKey::UseLocalMachine());
  EXPECT_EQ(kMachine, RegKey().Root());
  // Choosing the machine root leaves a NoteTime value that must parse as a number above the test's
  // bound.
  const std::u16string probe = store.GetString(kMachine, kBase, u"NoteTime");
  ASSERT_NE(u"<missing>", probe);
  EXPECT_GT(std::stoll(Utf16ToUtf8(probe)), 1600000000);
  // The test expects exactly two "Yes" lines from the two calls above.
  EXPECT_EQ(2u, [&] {
    std::size_t n = 0;
    for (const auto& text : logger.Texts(kTrace))
      n += text == u"can write to HKLM?  Yes";
    return n;
  }());

  // Decided once: user data that appears later changes nothing in this process.
  store.SetString(kUser, kBase, u"Server", u"later");
  // User data added after the decision does not change it.
  EXPECT_TRUE(RegKey::UseLocalMachine());
}

TEST_F(RegKeyTest, AnUnwritableMachineRootFallsBackToTheUser) {
  // Skips where the sandbox cannot make the machine root unwritable.
  if (!store.MakeMachineUnwritable()) GTEST_SKIP() << "the machine root is always writable here";
  EXPECT_FALSE(RegKey::UseLocalMachine());
  EXPECT_TRUE(logger.Contains(kTrace, u"Cannot write to HKLM - can't create HKLM key"));
  EXPECT_TRUE(logger.Contains(kTrace, u"can write to HKLM?  No"));
  // WriteSettingString takes a name, a text and an only-if-unset flag. With the machine root
  // unwritable, the value lands under the user root.
  EXPECT_EQ(0, WriteSettingString(u"Server", u"mine", false));
  EXPECT_EQ(u"mine", store.GetString(kUser, kBase, u"Server"));
}

TEST_F(RegKeyTest, DualReadFallsBackToTheMachineAfterAUserMiss) {
  store.SetString(kUser, kBase, u"Other", u"x");
  store.SetString(kMachine, kBase, u"Server", u"machine.example");
  DualReadRegKey key(kBaseKey);
  std::u16string value;
  // The user key exists but lacks "Server", so the read falls back to the machine key and logs
  // that.
  EXPECT_EQ(0, key.GetString(u"Server", value));
  EXPECT_EQ(u"machine.example", value);
  EXPECT_TRUE(
      logger.Contains(kDebug, u"Checking key HKLM\\" + kBase + u" for read after HKCU miss"));

  // A key that exists only under the machine root is read there directly.
  logger.Clear();
  store.SetDword(kMachine, kBase + u"\\Only", u"Number", 42);
  DualReadRegKey machineOnly((kBase + u"\\Only").c_str());
  uint32_t number = 0;
  // Here the key exists only under the machine root, so the read goes there directly and logs no
  // fallback line.
  EXPECT_EQ(0, machineOnly.GetDword(&number, u"Number"));
  EXPECT_EQ(42u, number);
  for (const auto& text : logger.Texts(kDebug)) {
    EXPECT_EQ(std::u16string::npos, text.find(u"after HKCU miss")) << Utf16ToUtf8(text);
  }
}

TEST_F(RegKeyTest, MissingValuesAndKeysGiveTheirStatuses) {
  store.SetString(kUser, kBase, u"Text", u"x");
  store.SetString(kMachine, kBase, u"Text", u"x");
  RegKey key(kBaseKey, false);
  uint32_t number = 7;
  EXPECT_EQ(0x8000, key.GetDword(&number, u"Missing"));  // the raw number read of a missing value
  EXPECT_EQ(0u, number);
  DualReadRegKey dual(kBaseKey);
  std::u16string text;
  // The value is missing under both roots while the key exists in both. Once the machine key is
  // gone, the same miss gives 0x8000 instead.
  EXPECT_EQ(-50003, dual.GetString(u"Missing", text));
  // Without the key under HKLM the fallback itself fails.
  test::RegistrySandbox::Remove(kMachine, kBase);
  DualReadRegKey userOnly(kBaseKey);
  EXPECT_EQ(0x8000, userOnly.GetString(u"Missing", text));
  DualReadRegKey nowhere(u"Software\\Tarnell\\Nowhere");
  // A key present under neither root gives 0x8000 and a trace line naming both roots.
  EXPECT_EQ(0x8000, nowhere.GetString(u"Missing", text));
  EXPECT_TRUE(
      logger.Contains(kTrace, u"key 'Software\\Tarnell\\Nowhere' does not exist in HKCU or HKLM"));
}

TEST_F(RegKeyTest, ATextLongerThanTheBufferIsRefusedAndTheBufferKept) {
  store.SetString(kUser, kBase, u"Long", std::u16string(300, u'x'));
  RegKey key(kBaseKey, false);
  char16_t buffer[256];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  // A 300-character text does not fit 256 units. The call fails with -169 and the buffer stays all
  // '#'.
  EXPECT_EQ(-169, key.GetString(buffer, 256, u"Long"));
  EXPECT_TRUE(
      std::all_of(std::begin(buffer), std::end(buffer), [](char16_t c) { return c == u'#'; }));
  // The sizes are in bytes: 256 units × 2 = 512 available, (300 + 1) × 2 = 602 needed.
  EXPECT_TRUE(logger.Contains(-1, u"Insufficient space getting value 'Long' from key 512 < 602"));

  store.SetString(kUser, kBase, u"Fits", std::u16string(255, u'y'));
  // 255 characters plus the terminator exactly fill 256 units.
  EXPECT_EQ(0, key.GetString(buffer, 256, u"Fits"));
  EXPECT_EQ(std::u16string(255, u'y'), buffer);
}

TEST_F(RegKeyTest, ValuesOfAnotherTypeAreRefused) {
  store.SetString(kUser, kBase, u"Text", u"1234");
  store.SetDword(kUser, kBase, u"Number", 5);
  RegKey key(kBaseKey, false);
  uint32_t number = 9;
  // A DWORD read of a string value fails and zeroes the output. String reads of a DWORD value fail
  // through both overloads.
  EXPECT_EQ(0x8000, key.GetDword(&number, u"Text"));
  EXPECT_EQ(0u, number);
  std::u16string text;
  EXPECT_EQ(0x8000, key.GetString(u"Number", text));
  char16_t buffer[16] = {};
  EXPECT_EQ(0x8000, key.GetString(buffer, 16, u"Number"));
}

TEST_F(RegKeyTest, AnEmptyUserTextDoesNotHideTheMachineOne) {
  store.SetString(kUser, kBase, u"Server", u"");
  store.SetString(kMachine, kBase, u"Server", u"machine.example");
  DualReadRegKey key(kBaseKey);
  std::u16string value;
  // GetStringOrHklm treats an empty user text as a miss and returns the machine value.
  EXPECT_EQ(0, key.GetStringOrHklm(u"Server", value));
  EXPECT_EQ(u"machine.example", value);
  EXPECT_TRUE(
      logger.Contains(kDebug, u"Checking key " + kBase + u" for read after HKCU miss or blank"));
  // The typed getter takes the empty text as it is.
  DualReadRegKey typed(kBaseKey);
  EXPECT_EQ(0, typed.GetString(u"Server", value));
  EXPECT_EQ(u"", value);
}

TEST_F(RegKeyTest, ThePolicyKeyWinsOnlyWithItsSwitch) {
  store.SetString(kUser, kBase, u"Server", u"base.example");
  store.SetString(kMachine, kPolicy, u"Server", u"policy.example");
  struct Case {
    const char* what;
    int32_t policySwitch;  // -1: absent
    const char16_t* expected;
  };
  for (const Case& c :
       {Case{"no switch", -1, u"base.example"}, Case{"switch 0", 0, u"base.example"},
        Case{"switch 1", 1, u"policy.example"}}) {
    // The cases run in order on one store. -1 skips writing the switch, then 0 and 1 are written;
    // only 1 makes the policy key's value win.
    if (c.policySwitch >= 0) {
      store.SetDword(kMachine, kPolicy, u"PLEXONServer", static_cast<uint32_t>(c.policySwitch));
    }
    std::u16string value;
    EXPECT_EQ(0, ReadSettingString(u"Server", value, 0)) << c.what;
    EXPECT_EQ(c.expected, value) << c.what;
  }
  // A value the policy key does not hold still comes from the base key.
  store.SetDword(kUser, kBase, u"UseSSL", 1);
  uint32_t ssl = 0;
  // With the switch still 1, a value the policy key lacks is read from the base key.
  EXPECT_EQ(0, ReadSettingDword(u"UseSSL", &ssl, 0));
  EXPECT_EQ(1u, ssl);
}

TEST_F(RegKeyTest, AProductsOwnValuesOverrideTheLibraryWideOnes) {
  store.SetString(kUser, kBase, u"Server", u"all.example");
  store.SetString(kUser, kBase + u"\\Applications\\7", u"Server", u"seven.example");
  std::u16string value;
  EXPECT_EQ(0, ReadSettingString(u"Server", value, 7));
  EXPECT_EQ(u"seven.example", value);
  EXPECT_EQ(0, ReadSettingString(u"Server", value, 8));
  EXPECT_EQ(u"all.example", value);
  EXPECT_EQ(0, ReadSettingString(u"Server", value, 0));
  EXPECT_EQ(u"all.example", value);

  // WriteSettingDword takes a name, a value, an only-if-unset flag and a product. The value is
  // written only under product 9, so the library-wide read of it fails.
  EXPECT_EQ(0, WriteSettingDword(u"UseSSL", 1, false, 9));
  uint32_t ssl = 5;
  EXPECT_EQ(0, ReadSettingDword(u"UseSSL", &ssl, 9));
  EXPECT_EQ(1u, ssl);
  EXPECT_NE(0, ReadSettingDword(u"UseSSL", &ssl, 0));
}

TEST_F(RegKeyTest, OnlyIfUnsetWritesKeepAnExistingValue) {
  store.SetString(kUser, kBase, u"Server", u"first");
  EXPECT_EQ(0, WriteSettingString(u"Server", u"second", true));
  EXPECT_TRUE(logger.Contains(kTrace, u"Server already set"));
  EXPECT_EQ(u"first", store.GetString(kUser, kBase, u"Server"));
  EXPECT_EQ(0, WriteSettingString(u"Server", u"third", false));
  EXPECT_EQ(u"third", store.GetString(kUser, kBase, u"Server"));
  // Only-if-unset still writes a value that is not yet set.
  EXPECT_EQ(0, WriteSettingString(u"ProxyName", u"proxy", true));
  EXPECT_EQ(u"proxy", store.GetString(kUser, kBase, u"ProxyName"));
}

TEST_F(RegKeyTest, KeyPathsAreCutAtTheirCapacity) {
  RegKey key;
  const std::u16string part(1000, u'k');
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(0, key.Append(part.c_str()));
  // Three 1000-character parts fit. The fourth is cut so the path holds 3839 characters, after
  // which any Append is refused and logged.
  EXPECT_EQ(0, key.Append(part.c_str()));  // cut to fit
  EXPECT_EQ(3839u, WideLength(key.Path()));
  EXPECT_EQ(0x8000, key.Append(u"more"));
  EXPECT_EQ(0u, logger.Texts(-1)[0].rfind(u"Oversized key name '", 0));
}

TEST_F(RegKeyTest, DeleteKeyRecursiveRemovesAWholeTree) {
  store.SetString(kUser, kBase + u"\\Tree\\A\\Deep", u"v", u"1");
  store.SetString(kUser, kBase + u"\\Tree\\B", u"v", u"2");
  store.SetString(kUser, kBase + u"\\Kept", u"v", u"3");
  RegKey parent(kBaseKey, false);
  EXPECT_EQ(0, parent.DeleteKeyRecursive(u"Tree"));
  EXPECT_FALSE(store.KeyExists(kUser, kBase + u"\\Tree"));
  EXPECT_TRUE(store.KeyExists(kUser, kBase + u"\\Kept"));
  // A second delete of the now-missing tree returns 2 rather than 0.
  EXPECT_EQ(2, parent.DeleteKeyRecursive(u"Tree"));
}

TEST_F(RegKeyTest, SetAndDeleteValuesThroughAKey) {
  RegKey key(kBaseKey, false);
  EXPECT_EQ(0, key.SetString(u"Name", u"text"));
  EXPECT_EQ(0, key.SetDword(u"Count", 3));
  EXPECT_TRUE(key.ValueExists(u"Name"));
  EXPECT_EQ(0, key.DeleteValue(u"Name"));
  EXPECT_FALSE(key.ValueExists(u"Name"));
  // The DWORD is logged as its decimal text.
  EXPECT_TRUE(logger.Contains(kDebug, u"Setting Name = 'text'"));
  EXPECT_TRUE(logger.Contains(kDebug, u"Setting Count = '3'"));
}

}  // namespace
}  // namespace korvex
