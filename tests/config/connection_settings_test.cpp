// The connection settings through their exports and readers: the store's values, the blank
// server fallback, the proxy information with its token, and the protected password.
#include <tarnell/host_info.h>
#include <tarnell/settings.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/wide.h"
#include "config/connection_settings.h"
#include "config/proxy_secrets.h"
#include "config/reg_key.h"
#include "config/registry_testing.h"
#include "platform/protect.h"
#include "support/capture_logger.h"
#include "support/registry_sandbox.h"
#include "support/temp_dir.h"

namespace korvex {
namespace {

using platform::RegistryRoot;
// Short names for the two store roots the tests write to and read back from.
constexpr RegistryRoot kUser = RegistryRoot::CurrentUser;
constexpr RegistryRoot kMachine = RegistryRoot::LocalMachine;
// Log levels that the capture logger is queried at; a Contains check only matches a line logged at
// exactly that level.
constexpr int32_t kFatal = 0;
constexpr int32_t kDebug = -4;
constexpr int32_t kTrace = -5;
// Copies of the library's base and policy key paths as std::u16string, so tests can append
// "\\Applications\\N" subkeys with +.
const std::u16string kBase = kBaseKey;
const std::u16string kPolicy = kPolicyKey;
// kTokenKey is the value tests install as the token key, then derive the expected proxy token from
// it and this host's name. kPassword includes a non-ASCII character, so storing, protecting and
// reading it back covers more than plain ASCII.
constexpr char16_t kTokenKey[] = u"installer-key-4711";
constexpr char16_t kPassword[] = u"Pa55-Secret-W\u00f6rd";

// Both overloads only adapt test text to the pointer type the exported LicenseClient_ functions
// take.
const LC_WCHAR* W(const char16_t* text) {
  return ToPublic(text);
}
const LC_WCHAR* W(const std::u16string& text) {
  return ToPublic(text.c_str());
}

// Output buffers of LicenseClient_GetProxyInformation, filled with stale text first.
struct ProxyOutputs {
  char16_t name[64];
  char16_t user[64];
  char16_t password[64];
  int32_t needsAuth = 77;

  // Each of the three buffers gets "stale" through CopyCut with capacity 64, which matches the
  // array size.
  ProxyOutputs() {
    for (char16_t* buffer : {name, user, password})
      CopyCut(buffer, 64, u"stale");
  }
};

// The name buffer always gets capacity 64. Passing withNeedsAuth false sends null for the
// needs-auth output, which later tests show limits the result to the name. The user and password
// capacities can be lowered to test cutting.
int32_t GetProxy(ProxyOutputs& out, const std::u16string& token, bool withNeedsAuth = true,
                 int32_t userCapacity = 64, int32_t passwordCapacity = 64) {
  return LicenseClient_GetProxyInformation(
      ToPublic(out.name), 64, withNeedsAuth ? &out.needsAuth : nullptr, ToPublic(out.user),
      userCapacity, ToPublic(out.password), passwordCapacity, W(token));
}

// The buffer holds 262 units. The result feeds ComputeProxyToken, so expected tokens match the
// ones the library computes for this computer.
std::u16string HostName() {
  char16_t host[262];
  EXPECT_TRUE(Tarnell::PlexonServer::Client::HostInfo::GetHostName(ToPublic(host), 262));
  return host;
}

// Each test gets its own store sandbox and capture logger as fixture members. Tests check stored
// values and logged lines through them.
class ConnectionSettingsTest : public ::testing::Test {
 protected:
  // The installer's token key in the store; returns this computer's token under it.
  std::u16string InstallTokenKey() {
    // The key goes under the machine root. A later test shows a key under the user root is not
    // honoured for machine-wide settings.
    store.SetString(kMachine, kBase, kProxyTokenKeyValue, kTokenKey);
    std::u16string token;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_EQ(0, ComputeProxyToken(kTokenKey, HostName(), token));
    return token;
  }

  // Writes use 1, a name, needs-auth 1, a user and the given password library-wide (last argument
  // 0). ASSERT is allowed here because the helper returns void.
  void SetFullProxy(const char16_t* password = kPassword) {
    const int32_t use = 1;
    const int32_t auth = 1;
    ASSERT_EQ(0, LicenseClient_SetProxyInformation(&use, W(u"proxy.example:3128"), &auth,
                                                   W(u"proxy-user"), W(password), 0));
  }

  // Reads the raw stored text from the root the sandbox reports the library writes to. Tests
  // therefore see the protected form, never the clear password.
  std::u16string Stored(const char16_t* name) {
    return store.GetString(test::RegistrySandbox::WriteRoot(), kBase, name);
  }

  test::RegistrySandbox store;
  test::CaptureLogger logger;
};

// ---- server ----

TEST_F(ConnectionSettingsTest, GetServerNameNeedsRoomForTheTerminator) {
  ASSERT_EQ(0, LicenseClient_SetServerName(W(u"srv.example:8443")));  // 16 characters
  struct Case {
    int32_t capacity;
    int32_t status;
    const char16_t* text;
  };
  // Capacity 16 leaves no room for the terminator of the 16-character name, so it fails, as does
  // 1; 17 is the smallest that succeeds. On failure the buffer is emptied rather than keeping
  // "stale" or holding a cut text.
  for (const Case& c : {Case{16, -169, u""}, Case{17, 0, u"srv.example:8443"},
                        Case{64, 0, u"srv.example:8443"}, Case{1, -169, u""}}) {
    char16_t buffer[64];
    CopyCut(buffer, 64, u"stale");
    EXPECT_EQ(c.status,
              LicenseClient_GetServerName(ToPublic(buffer), c.capacity, 0, nullptr, nullptr))
        << c.capacity;
    EXPECT_EQ(std::u16string(c.text), buffer) << c.capacity;
  }
  EXPECT_TRUE(logger.Contains(kDebug, u"Return buffer too small"));
  EXPECT_TRUE(logger.Contains(kDebug, u"GetServerName returning pID server 'srv.example:8443'"));
  EXPECT_TRUE(logger.Contains(kTrace, u"GetServerName"));
}

TEST_F(ConnectionSettingsTest, GetServerNameRefusesBadArguments) {
  char16_t buffer[32];
  // A null buffer, zero or negative capacity and product -1 all get the same status. Each reason
  // leaves its own debug line.
  EXPECT_EQ(-126, LicenseClient_GetServerName(nullptr, 32, 0, nullptr, nullptr));
  EXPECT_EQ(-126, LicenseClient_GetServerName(ToPublic(buffer), 0, 0, nullptr, nullptr));
  EXPECT_EQ(-126, LicenseClient_GetServerName(ToPublic(buffer), -5, 0, nullptr, nullptr));
  EXPECT_TRUE(logger.Contains(kDebug, u"Return buffer undersize"));
  EXPECT_EQ(-126, LicenseClient_GetServerName(ToPublic(buffer), 32, -1, nullptr, nullptr));
  EXPECT_TRUE(logger.Contains(kDebug, u"Invalid product ID"));

  EXPECT_EQ(-126, LicenseClient_SetServerName(nullptr));
  EXPECT_TRUE(logger.Contains(kDebug, u"Can't set to NULL"));
  EXPECT_TRUE(logger.Contains(kTrace, u"SetServerName"));
}

TEST_F(ConnectionSettingsTest, NoServerGivesNoValueAndAFatalLine) {
  char16_t buffer[32];
  CopyCut(buffer, 32, u"stale");
  // With no server anywhere, the call returns its own status, empties the buffer and logs at the
  // fatal level.
  EXPECT_EQ(-50001, LicenseClient_GetServerName(ToPublic(buffer), 32, 0, W(u"a"), W(u"b")));
  EXPECT_EQ(u"", std::u16string(buffer));
  EXPECT_TRUE(logger.Contains(kFatal, u"GetServerName found no server name"));

  // Blanks everywhere are no server either.
  store.SetString(kMachine, kBase, kServerValue, u"   ");
  // Blank values under both roots count as no server, so the reader returns empty text.
  store.SetString(kUser, kBase, kServerValue, u"  ");
  EXPECT_EQ(u"", GetServerName(0));
}

TEST_F(ConnectionSettingsTest, ABlankUserServerDoesNotHideTheMachineOne) {
  store.SetString(kUser, kBase, kServerValue, u"    ");
  store.SetString(kMachine, kBase, kServerValue, u"machine.example");
  char16_t buffer[64];
  // The all-blank user value is skipped, so the machine value is returned instead of blanks.
  EXPECT_EQ(0, LicenseClient_GetServerName(ToPublic(buffer), 64, 0, nullptr, nullptr));
  EXPECT_EQ(u"machine.example", std::u16string(buffer));

  // A value with blanks around it is trimmed, and then wins where it is.
  store.SetString(kUser, kBase, kServerValue, u"  user.example ");
  std::u16string server;
  // ReadServer trims "  user.example " to "user.example". Being non-blank, it now wins over the
  // machine value.
  EXPECT_EQ(0, ReadServer(server, 0));
  EXPECT_EQ(u"user.example", server);
}

TEST_F(ConnectionSettingsTest, AProductsServerOverridesTheLibraryWideOne) {
  ASSERT_EQ(0, LicenseClient_SetServerName(W(u"all.example")));
  // WriteServer takes the text, an only-if-unset flag and a product. Product 7's value goes under
  // kBase\Applications\7, while products 8 and 0 keep reading the library-wide value.
  ASSERT_EQ(0, WriteServer(u"seven.example", false, 7));
  EXPECT_EQ(u"seven.example", store.GetString(test::RegistrySandbox::WriteRoot(),
                                              kBase + u"\\Applications\\7", kServerValue));
  EXPECT_EQ(u"seven.example", GetServerName(7));
  EXPECT_EQ(u"all.example", GetServerName(8));
  EXPECT_EQ(u"all.example", GetServerName(0));

  // Only-if-unset keeps what is there.
  EXPECT_EQ(0, WriteServer(u"other.example", true, 7));
  // The only-if-unset write above still returned 0 but left product 7's existing value in place.
  EXPECT_EQ(u"seven.example", GetServerName(7));
}

// ---- SSL ----

TEST_F(ConnectionSettingsTest, GetSSLReadsZeroForAMissingValue) {
  // ssl starts at 5, so the check proves a missing value is written out as 0 rather than left
  // alone.
  int32_t ssl = 5;
  EXPECT_EQ(0, LicenseClient_GetSSL(&ssl, 0));
  EXPECT_EQ(0, ssl);
  EXPECT_TRUE(logger.Contains(kTrace, u"GetSSL"));

  EXPECT_EQ(-126, LicenseClient_GetSSL(nullptr, 0));
  EXPECT_TRUE(logger.Contains(kDebug, u"useSSL can't be NULL"));
}

TEST_F(ConnectionSettingsTest, SSLPerProduct) {
  struct Expect {
    int32_t product;
    int32_t ssl;
  };
  // The first argument is the switch and the second the product. Product 0 sets it library-wide,
  // so 42 inherits 1 until SetSSL(0, 42) overrides 42 alone; 43 keeps inheriting 1.
  EXPECT_EQ(0, LicenseClient_SetSSL(1, 0));
  EXPECT_TRUE(logger.Contains(kTrace, u"SetSSL"));
  for (const Expect& e : {Expect{0, 1}, Expect{42, 1}}) {
    int32_t ssl = -1;
    EXPECT_EQ(0, LicenseClient_GetSSL(&ssl, e.product));
    EXPECT_EQ(e.ssl, ssl) << e.product;
  }
  EXPECT_EQ(0, LicenseClient_SetSSL(0, 42));
  for (const Expect& e : {Expect{0, 1}, Expect{42, 0}, Expect{43, 1}}) {
    int32_t ssl = -1;
    EXPECT_EQ(0, LicenseClient_GetSSL(&ssl, e.product));
    EXPECT_EQ(e.ssl, ssl) << e.product;
  }
}

// ---- site keys ----

TEST_F(ConnectionSettingsTest, SiteKeys) {
  // With no site key stored, or only a blank one, reads give "1" for product 0 and for a product.
  EXPECT_EQ(u"1", ReadSiteKey(0));
  EXPECT_EQ(u"1", ReadSiteKey(12));
  store.SetString(kMachine, kBase, kSiteKeyValue, u"   ");
  EXPECT_EQ(u"1", ReadSiteKey(0));

  // Product 12 gets its own key; product 13 has none, so it falls back to the library-wide one.
  store.SetString(kMachine, kBase, kSiteKeyValue, u"SITE-DEFAULT");
  store.SetString(kMachine, kBase + u"\\Applications\\12", kSiteKeyValue, u"SITE-12");
  struct Case {
    int32_t product;
    const char16_t* key;
  };
  for (const Case& c :
       {Case{0, u"SITE-DEFAULT"}, Case{12, u"SITE-12"}, Case{13, u"SITE-DEFAULT"}}) {
    EXPECT_EQ(c.key, ReadSiteKey(c.product)) << c.product;
  }
}

// ---- proxy information ----

TEST_F(ConnectionSettingsTest, SetThenGetProxyInformation) {
  const std::u16string token = InstallTokenKey();
  SetFullProxy();
  ProxyOutputs out;
  // With the right token, all four outputs come back as written.
  EXPECT_EQ(0, GetProxy(out, token));
  EXPECT_EQ(u"proxy.example:3128", std::u16string(out.name));
  EXPECT_EQ(1, out.needsAuth);
  EXPECT_EQ(u"proxy-user", std::u16string(out.user));
  EXPECT_EQ(kPassword, std::u16string(out.password));
  EXPECT_TRUE(logger.Contains(kTrace, u"SetProxyInformation"));
  EXPECT_TRUE(logger.Contains(kTrace, u"GetProxyInformation"));

  // The clear password reached no log line on the way in or out.
  for (const test::CapturedMessage& m : logger.Messages()) {
    // Every captured line is searched for both the clear password and the token key.
    EXPECT_EQ(std::u16string::npos, m.text.find(kPassword)) << Utf16ToUtf8(m.text);
    EXPECT_EQ(std::u16string::npos, m.text.find(kTokenKey)) << Utf16ToUtf8(m.text);
  }
}

TEST_F(ConnectionSettingsTest, WithoutUseProxyEveryOutputIsEmpty) {
  const std::u16string token = InstallTokenKey();
  const int32_t auth = 1;
  // No use-proxy value is passed, so the read treats the proxy as unused and clears every output,
  // even though a name, auth flag, user and password were given.
  ASSERT_EQ(0, LicenseClient_SetProxyInformation(nullptr, W(u"proxy.example"), &auth, W(u"user"),
                                                 W(kPassword), 0));
  ProxyOutputs missing;
  EXPECT_EQ(0, GetProxy(missing, token));
  EXPECT_EQ(u"", std::u16string(missing.name));
  EXPECT_EQ(u"", std::u16string(missing.user));
  EXPECT_EQ(u"", std::u16string(missing.password));
  EXPECT_EQ(0, missing.needsAuth);

  const int32_t off = 0;
  // use set to 0 with everything else null: the read again clears the outputs and logs "Not using
  // proxy".
  ASSERT_EQ(0, LicenseClient_SetProxyInformation(&off, nullptr, nullptr, nullptr, nullptr, 0));
  ProxyOutputs zero;
  EXPECT_EQ(0, GetProxy(zero, token));
  EXPECT_EQ(u"", std::u16string(zero.name));
  EXPECT_EQ(0, zero.needsAuth);
  EXPECT_TRUE(logger.Contains(kDebug, u"Not using proxy"));
}

TEST_F(ConnectionSettingsTest, AMissingNeedsAuthEndsTheReadAfterTheName) {
  const std::u16string token = InstallTokenKey();
  const int32_t use = 1;
  ASSERT_EQ(0, LicenseClient_SetProxyInformation(&use, W(u"proxy.example"), nullptr, nullptr,
                                                 nullptr, 0));
  ProxyOutputs out;
  // Without a needs-auth value the read fills the name, then returns 0x8000. needsAuth is left 0
  // and the user empty.
  EXPECT_EQ(0x8000, GetProxy(out, token));
  EXPECT_EQ(u"proxy.example", std::u16string(out.name));
  EXPECT_EQ(0, out.needsAuth);
  EXPECT_EQ(u"", std::u16string(out.user));
}

TEST_F(ConnectionSettingsTest, AMissingProxyNameGivesTheLookupsStatus) {
  const std::u16string token = InstallTokenKey();
  const int32_t use = 1;
  ASSERT_EQ(0, LicenseClient_SetProxyInformation(&use, nullptr, nullptr, nullptr, nullptr, 0));
  ProxyOutputs out;
  // This is the same status DualReadRegKey::GetString returns in the reg key tests when a value is
  // missing under both roots.
  EXPECT_EQ(-50003, GetProxy(out, token));
  EXPECT_EQ(u"", std::u16string(out.name));
}

TEST_F(ConnectionSettingsTest, WithoutTheNeedsAuthOutputOnlyTheNameIsReturned) {
  const std::u16string token = InstallTokenKey();
  SetFullProxy();
  ProxyOutputs out;
  // A null needs-auth output still returns the name, but user and password are cleared from
  // "stale".
  EXPECT_EQ(0, GetProxy(out, token, false));
  EXPECT_EQ(u"proxy.example:3128", std::u16string(out.name));
  EXPECT_EQ(u"", std::u16string(out.user));
  EXPECT_EQ(u"", std::u16string(out.password));
}

TEST_F(ConnectionSettingsTest, SmallBuffersGetTheTextsCut) {
  const std::u16string token = InstallTokenKey();
  SetFullProxy();
  struct Case {
    int32_t userCapacity;
    int32_t passwordCapacity;
    const char16_t* user;
    std::u16string password;
  };
  const std::u16string clear = kPassword;
  // Unlike GetServerName, proxy outputs are cut rather than refused. A capacity counts the
  // terminator: 5 gives the four characters "prox" and 4 gives three password characters. A
  // capacity of 1 gives empty text.
  const Case cases[] = {
      {5, 64, u"prox", clear},
      {1, 4, u"", clear.substr(0, 3)},
      {64, 1, u"proxy-user", u""},
      // A capacity of 0 means no buffer: it is neither read nor touched.
      {0, 0, u"stale", u"stale"},
  };
  for (const Case& c : cases) {
    ProxyOutputs out;
    EXPECT_EQ(0, GetProxy(out, token, true, c.userCapacity, c.passwordCapacity));
    EXPECT_EQ(c.user, std::u16string(out.user)) << c.userCapacity;
    EXPECT_EQ(c.password, std::u16string(out.password)) << c.passwordCapacity;
  }
}

TEST_F(ConnectionSettingsTest, AShortTokenIsRefusedBeforeTheStoreIsTouched) {
  ProxyOutputs out;
  // Together with TokenChecks, lengths 9 and 101 fail the length check ("Invalid token") while 10
  // passes it and is then compared by value.
  EXPECT_EQ(-126, GetProxy(out, u"123456789"));
  std::vector<std::u16string> texts;
  for (const test::CapturedMessage& m : logger.Messages())
    texts.push_back(m.text);
  // Only these two lines are logged and the name stays "stale". On non-Windows the missing
  // database files show the store was never opened.
  EXPECT_EQ((std::vector<std::u16string>{u"GetProxyInformation", u"Invalid token"}), texts);
  EXPECT_EQ(u"stale", std::u16string(out.name));
#if !defined(_WIN32)
  EXPECT_FALSE(std::filesystem::exists(store.DatabasePath(kUser)));
  EXPECT_FALSE(std::filesystem::exists(store.DatabasePath(kMachine)));
#endif
}

TEST_F(ConnectionSettingsTest, TokenChecks) {
  const std::u16string token = InstallTokenKey();
  SetFullProxy();
  // An upper-cased copy of the token: its refusal below shows the comparison is case-sensitive.
  std::u16string upper = token;
  for (char16_t& c : upper)
    c = ToUpper(c);
  std::u16string otherKey;
  ASSERT_EQ(0, ComputeProxyToken(u"another-key", HostName(), otherKey));
  std::u16string flipped = token;
  // The last character is swapped between '0' and '1', so the copy always differs from the real
  // token in exactly one place.
  flipped.back() = flipped.back() == u'0' ? u'1' : u'0';

  struct Case {
    const char* what;
    const char16_t* token;  // null: none
    bool password;
    int32_t status;
    const char16_t* message;
  };
  const std::u16string tooLong(101, u'a');
  // A null token fails the length check only when a password buffer is passed; without one it
  // reaches the value check. Every refused case leaves the name "stale" and auth at 7.
  const Case cases[] = {
      {"no token with a password buffer", nullptr, true, -126, u"Invalid token"},
      {"101 characters", tooLong.c_str(), true, -126, u"Invalid token"},
      {"10 characters, wrong", u"0123456789", true, -126, u"Bad token value"},
      {"no token without a password buffer", nullptr, false, -126, u"Bad token value"},
      {"wrong token without a password buffer", u"abc", false, -126, u"Bad token value"},
      {"upper case", upper.c_str(), true, -126, u"Bad token value"},
      {"another key", otherKey.c_str(), true, -126, u"Bad token value"},
      {"last digit changed", flipped.c_str(), true, -126, u"Bad token value"},
      {"right", token.c_str(), true, 0, nullptr},
  };
  for (const Case& c : cases) {
    logger.Clear();
    ProxyOutputs out;
    int32_t auth = 7;
    // The user output is skipped (null, capacity 0), and a password buffer is passed only when the
    // case asks for one.
    const int32_t status = LicenseClient_GetProxyInformation(
        ToPublic(out.name), 64, &auth, nullptr, 0, c.password ? ToPublic(out.password) : nullptr,
        64, c.token ? W(c.token) : nullptr);
    EXPECT_EQ(c.status, status) << c.what;
    if (c.message) {
      EXPECT_TRUE(logger.Contains(kDebug, c.message)) << c.what;
      EXPECT_EQ(u"stale", std::u16string(out.name)) << c.what;
      EXPECT_EQ(7, auth) << c.what;
    }
  }
}

TEST_F(ConnectionSettingsTest, WithoutATokenKeyNoTokenVerifies) {
  std::u16string token;
  ASSERT_EQ(0, ComputeProxyToken(kTokenKey, HostName(), token));
  SetFullProxy();
  ProxyOutputs out;
  // No token key is installed, so even a token computed the right way is refused by value.
  EXPECT_EQ(-126, GetProxy(out, token));
  EXPECT_TRUE(logger.Contains(kDebug, u"Bad token value"));
  // An empty key is no key.
  store.SetString(kMachine, kBase, kProxyTokenKeyValue, u"");
  EXPECT_EQ(-126, GetProxy(out, token));
  // An empty stored key counts as none, and ComputeProxyToken itself refuses an empty key.
  EXPECT_NE(0, ComputeProxyToken(u"", HostName(), token));
}

TEST_F(ConnectionSettingsTest, ThePolicyKeySuppliesTheTokenKeyOnlyWithItsSwitch) {
  store.SetString(kMachine, kBase, kProxyTokenKeyValue, u"base-key");
  store.SetString(kMachine, kPolicy, kProxyTokenKeyValue, u"policy-key");
  std::u16string baseToken;
  std::u16string policyToken;
  ASSERT_EQ(0, ComputeProxyToken(u"base-key", HostName(), baseToken));
  ASSERT_EQ(0, ComputeProxyToken(u"policy-key", HostName(), policyToken));
  EXPECT_TRUE(ProxyTokenMatches(HostName(), baseToken));
  EXPECT_FALSE(ProxyTokenMatches(HostName(), policyToken));
  // Only with PLEXONServer set to 1 under the policy key does the policy's token key replace the
  // base one. After that, the base token stops matching.
  store.SetDword(kMachine, kPolicy, u"PLEXONServer", 1);
  EXPECT_FALSE(ProxyTokenMatches(HostName(), baseToken));
  EXPECT_TRUE(ProxyTokenMatches(HostName(), policyToken));
}

TEST_F(ConnectionSettingsTest, AnAccountsOwnTokenKeyDoesNotCountForMachineWideSettings) {
  // Settings kept machine-wide (decided before the account's root holds anything): a key any
  // account can plant under its own root is ignored.
  ASSERT_EQ(platform::RegistryRoot::LocalMachine, test::RegistrySandbox::WriteRoot());
  store.SetString(kMachine, kBase, kProxyTokenKeyValue, u"installer-key");
  store.SetString(platform::RegistryRoot::CurrentUser, kBase, kProxyTokenKeyValue, u"own-key");
  std::u16string own;
  std::u16string installer;
  ASSERT_EQ(0, ComputeProxyToken(u"own-key", HostName(), own));
  ASSERT_EQ(0, ComputeProxyToken(u"installer-key", HostName(), installer));
  EXPECT_FALSE(ProxyTokenMatches(HostName(), own));
  EXPECT_TRUE(ProxyTokenMatches(HostName(), installer));
}

TEST(ProxyTokenTest, KnownValues) {
  struct Case {
    const char16_t* key;
    const char16_t* host;
    const char16_t* token;
  };
  // Expected tokens are fixed hex strings. The first two cases differ only in the host name's
  // case, so they must agree.
  const Case cases[] = {
      // The host name is upper-cased first, so its case does not matter.
      {u"installer-key-4711", u"build-host-7",
       u"a64495e4c41a542445a7721cde8894eec53dc1b2662d4098c658ae40487ac45c"},
      {u"installer-key-4711", u"BUILD-HOST-7",
       u"a64495e4c41a542445a7721cde8894eec53dc1b2662d4098c658ae40487ac45c"},
      // Key and host name as UTF-8.
      {u"schl\u00fcssel", u"h\u00f6st",
       u"036ea91162d63249b20e631d9077df6ab91c0088069f2a8565ae12f7051b9403"},
  };
  for (const Case& c : cases) {
    std::u16string token;
    EXPECT_EQ(0, ComputeProxyToken(c.key, c.host, token));
    EXPECT_EQ(c.token, token) << Utf16ToUtf8(c.host);
  }
}

TEST(HmacSha256Test, KnownAnswers) {
  struct Case {
    std::vector<uint8_t> key;
    std::string data;
    const char* mac;
  };
  // Keys of 20 bytes, 4 bytes and 131 bytes. The last is longer than the hash block, which takes
  // the other key path.
  const Case cases[] = {
      {std::vector<uint8_t>(20, 0x0b), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {{'J', 'e', 'f', 'e'},
       "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      // A key longer than the block is hashed first.
      {std::vector<uint8_t>(131, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const Case& c : cases) {
    uint8_t mac[platform::kMacSize];
    ASSERT_EQ(0, platform::HmacSha256(c.key.data(), c.key.size(),
                                      reinterpret_cast<const uint8_t*>(c.data.data()),
                                      c.data.size(), mac));
    std::string hex;
    // Each MAC byte becomes two lowercase hex digits, high nibble first; for example 0xb0 gives
    // "b0". That lets it be compared with the expected strings.
    for (const uint8_t byte : mac) {
      hex += "0123456789abcdef"[byte >> 4];
      hex += "0123456789abcdef"[byte & 15];
    }
    EXPECT_EQ(c.mac, hex) << c.data;
  }
}

// ---- writing proxy information ----

TEST_F(ConnectionSettingsTest, SetProxyInformationWithNothingWritesNothing) {
  // With every input null, no proxy value appears under either root.
  EXPECT_EQ(0, LicenseClient_SetProxyInformation(nullptr, nullptr, nullptr, nullptr, nullptr, 0));
  for (const RegistryRoot root : {kUser, kMachine}) {
    for (const char16_t* name : {kUseProxyValue, kProxyNameValue, kProxyNeedsAuthValue,
                                 kProxyUserNameValue, kProxyPasswordValue}) {
      EXPECT_FALSE(store.ValueExists(root, kBase, name)) << Utf16ToUtf8(name);
    }
  }
}

TEST_F(ConnectionSettingsTest, AProductsProxyValuesGoToItsKey) {
  const int32_t use = 1;
  ASSERT_EQ(0, LicenseClient_SetProxyInformation(&use, W(u"p5.example"), nullptr, nullptr,
                                                 W(kPassword), 5));
  const RegistryRoot root = test::RegistrySandbox::WriteRoot();
  const std::u16string product = kBase + u"\\Applications\\5";
  // Product 5's values go under kBase\Applications\5, and nothing is written to the base key.
  EXPECT_EQ(u"p5.example", store.GetString(root, product, kProxyNameValue));
  EXPECT_FALSE(store.ValueExists(root, kBase, kProxyNameValue));
  std::u16string clear;
  EXPECT_EQ(0, ReadProxyPassword(clear, 5));
  EXPECT_EQ(kPassword, clear);
  // The library-wide read does not see product 5's password.
  EXPECT_EQ(0x8000, ReadProxyPassword(clear, 0));  // none library-wide
}

TEST_F(ConnectionSettingsTest, AFailingWriteEndsTheCallAndKeepsEarlierValues) {
  const int32_t use = 1;
  const std::u16string tooLong(kMaxProxyPasswordText + 1, u'p');
  // The password is one character over the limit. The call fails after name and user were already
  // written, and those stay stored.
  EXPECT_EQ(0x8000, LicenseClient_SetProxyInformation(&use, W(u"kept.example"), nullptr,
                                                      W(u"kept-user"), W(tooLong), 0));
  const RegistryRoot root = test::RegistrySandbox::WriteRoot();
  EXPECT_EQ(u"kept.example", store.GetString(root, kBase, kProxyNameValue));
  EXPECT_EQ(u"kept-user", store.GetString(root, kBase, kProxyUserNameValue));
  EXPECT_FALSE(store.ValueExists(root, kBase, kProxyPasswordValue));

  // The stored form has the same limit as the clear text: a password within 2047 characters
  // whose protected form is longer is refused as well.
  const std::u16string longForm(1600, u'p');
  // At 1600 characters the clear text is within the limit, but its protected form is not, so
  // nothing is stored. 600 characters fits, and the stored form stays within the limit.
  EXPECT_EQ(0x8000, WriteProxyPassword(longForm.c_str(), false, 0));
  EXPECT_FALSE(store.ValueExists(root, kBase, kProxyPasswordValue));
  const std::u16string fits(600, u'p');
  EXPECT_EQ(0, WriteProxyPassword(fits.c_str(), false, 0));
  EXPECT_LE(Stored(kProxyPasswordValue).size(), kMaxProxyPasswordText);
}

// ---- the protected password ----

TEST_F(ConnectionSettingsTest, TheStoredPasswordIsProtectedAndOpensAgain) {
  SetFullProxy();
  const std::u16string stored = Stored(kProxyPasswordValue);
  ASSERT_NE(u"<missing>", stored);
  // rfind at position 0 is a prefix test: the stored form starts with "1:" and does not contain
  // the clear password.
  EXPECT_EQ(0u, stored.rfind(u"1:", 0));
  EXPECT_EQ(std::u16string::npos, stored.find(kPassword));
  std::u16string clear;
  EXPECT_EQ(0, UnprotectProxyPassword(stored, clear));
  EXPECT_EQ(kPassword, clear);
  // ReadProxyPassword fetches the stored form for product 0 and opens it in one step.
  EXPECT_EQ(0, ReadProxyPassword(clear, 0));
  EXPECT_EQ(kPassword, clear);

  // The same password never gives the same stored form twice.
  SetFullProxy();
  // A second write of the same password gives a different stored text.
  EXPECT_NE(stored, Stored(kProxyPasswordValue));
}

TEST_F(ConnectionSettingsTest, AnEmptyPasswordIsStoredEmpty) {
  const std::u16string token = InstallTokenKey();
  SetFullProxy(u"");
  // An empty password is stored as empty text rather than as a protected form. It reads back empty
  // with status 0.
  EXPECT_EQ(u"", Stored(kProxyPasswordValue));
  ProxyOutputs out;
  EXPECT_EQ(0, GetProxy(out, token));
  EXPECT_EQ(u"", std::u16string(out.password));
  EXPECT_EQ(u"proxy-user", std::u16string(out.user));
}

TEST_F(ConnectionSettingsTest, AChangedOrForeignStoredFormDoesNotOpen) {
  const std::u16string token = InstallTokenKey();
  SetFullProxy();
  const std::u16string stored = Stored(kProxyPasswordValue);
  std::u16string changed = stored;
  // The middle character is swapped between 'A' and 'B', so the copy always differs.
  changed[stored.size() / 2] = changed[stored.size() / 2] == u'A' ? u'B' : u'A';
  // The cases are a changed character, a cut end, a "2:" prefix, no prefix at all, and an
  // oversized "1:" text. Each must give 0x8000 and an empty password while the user is still
  // returned.
  const std::u16string cases[] = {
      changed,       stored.substr(0, stored.size() - 4), u"2:" + stored.substr(2),
      u"plain text", u"1:" + std::u16string(2100, u'A'),
  };
  for (const std::u16string& text : cases) {
    store.SetString(test::RegistrySandbox::WriteRoot(), kBase, kProxyPasswordValue, text);
    ProxyOutputs out;
    EXPECT_EQ(0x8000, GetProxy(out, token)) << Utf16ToUtf8(text.substr(0, 40));
    EXPECT_EQ(u"", std::u16string(out.password));
    EXPECT_EQ(u"proxy-user", std::u16string(out.user));
  }
}

TEST(ProtectTest, SealedBytesOpenOnlyUnderTheirPurpose) {
  test::RegistrySandbox store;
  const std::string secret = "clear bytes";
  const auto* data = reinterpret_cast<const uint8_t*>(secret.data());
  platform::Bytes sealed;
  ASSERT_EQ(0, platform::ProtectBytes(kUser, "purpose one", data, secret.size(), sealed));
  // std::search returning end means the clear bytes appear nowhere in the sealed form.
  EXPECT_EQ(std::search(sealed.begin(), sealed.end(), secret.begin(), secret.end()), sealed.end());
  platform::Bytes clear;
  ASSERT_EQ(0, platform::UnprotectBytes("purpose one", sealed.data(), sealed.size(), clear));
  EXPECT_EQ(secret, std::string(clear.begin(), clear.end()));

  // clear is preset to three bytes, so the failed open below is seen to empty it.
  clear.assign(3, 1);
  EXPECT_NE(0, platform::UnprotectBytes("purpose two", sealed.data(), sealed.size(), clear));
  EXPECT_TRUE(clear.empty());
#if defined(_WIN32)
  // DPAPI's blob carries fields its signature does not cover; the signature itself is checked.
  const std::size_t changedBytes[] = {sealed.size() - 1};
#else
  // Every byte of the sealed form is authenticated: format, key byte, nonce, text and tag.
  const std::size_t changedBytes[] = {0, 1, 2, sealed.size() / 2, sealed.size() - 1};
#endif
  for (const std::size_t index : changedBytes) {
    platform::Bytes changed = sealed;
    // Flipping the lowest bit at each listed index must make the open fail.
    changed[index] ^= 0x01;
    EXPECT_NE(0, platform::UnprotectBytes("purpose one", changed.data(), changed.size(), clear))
        << index;
  }
  // A sealed form cut to 5 bytes is refused.
  EXPECT_NE(0, platform::UnprotectBytes("purpose one", sealed.data(), 5, clear));
}

#if !defined(_WIN32)

// Builds the little-endian UTF-16 bytes of the text, low byte first; for example 'P' (0x0050)
// gives "P" then a zero byte.
std::string Utf16Bytes(std::u16string_view text) {
  std::string bytes;
  for (const char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

TEST_F(ConnectionSettingsTest, TheStoreFilesNeverHoldTheClearPassword) {
  const std::u16string token = InstallTokenKey();
  SetFullProxy();
  ProxyOutputs out;
  ASSERT_EQ(0, GetProxy(out, token));
  // The clear password is searched for both as UTF-8 and as UTF-16 bytes.
  const std::string forms[] = {Utf16ToUtf8(kPassword), Utf16Bytes(kPassword)};
  auto scan = [&](const char* when) {
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(store.directory())) {
      if (!entry.is_regular_file()) continue;
      ++files;
      const std::string bytes = test::ReadFile(entry.path());
      for (const std::string& form : forms) {
        EXPECT_EQ(std::string::npos, bytes.find(form)) << when << ": " << entry.path();
      }
    }
    EXPECT_GE(files, 2) << when;  // at least a database and the key file
  };
  // Scanned while the store is open and again after it has closed its files.
  scan("while open");
  korvex::testing::ResetRegistryStore();  // the store closes its files
  scan("after closing");
}

TEST_F(ConnectionSettingsTest, TheKeyFileIsTheOwnersAloneAndKeptBesideItsDatabase) {
  SetFullProxy();
  const RegistryRoot root = test::RegistrySandbox::WriteRoot();
  // The key file sits at the database path plus ".key".
  const std::filesystem::path keyFile = store.DatabasePath(root).string() + ".key";
  ASSERT_TRUE(std::filesystem::is_regular_file(keyFile));
  // Its permissions must be exactly owner read and write, its size 32 bytes, and no key file may
  // exist beside the other root's database.
  EXPECT_EQ(std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
            std::filesystem::status(keyFile).permissions());
  EXPECT_EQ(32u, std::filesystem::file_size(keyFile));
  const std::filesystem::path otherRoot =
      store.DatabasePath(root == kUser ? kMachine : kUser).string() + ".key";
  EXPECT_FALSE(std::filesystem::exists(otherRoot));

  // Later passwords use the same key; no stray temporary file is left.
  const std::string key = test::ReadFile(keyFile);
  SetFullProxy(u"another");
  EXPECT_EQ(key, test::ReadFile(keyFile));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(store.directory())) {
    EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".key.new"));
  }
}

TEST_F(ConnectionSettingsTest, AKeyFileOthersCanReadIsNotUsed) {
  const std::u16string token = InstallTokenKey();
  SetFullProxy();
  const std::filesystem::path keyFile =
      store.DatabasePath(test::RegistrySandbox::WriteRoot()).string() + ".key";
  // Adding group read makes the key file unusable.
  std::filesystem::permissions(keyFile, std::filesystem::perms::group_read,
                               std::filesystem::perm_options::add);
  ProxyOutputs out;
  // Reads return 0x8000 with an empty password. Writes are refused and the old stored form stays.
  EXPECT_EQ(0x8000, GetProxy(out, token));
  EXPECT_EQ(u"", std::u16string(out.password));
  const std::u16string before = Stored(kProxyPasswordValue);
  EXPECT_EQ(0x8000, WriteProxyPassword(u"new password", false, 0));
  EXPECT_EQ(before, Stored(kProxyPasswordValue));

  // A lost key file loses the password, nothing more.
  std::filesystem::remove(keyFile);
  // With the key file removed, the read still returns 0x8000 but fills in the proxy name.
  EXPECT_EQ(0x8000, GetProxy(out, token));
  EXPECT_EQ(u"proxy.example:3128", std::u16string(out.name));
}

#endif

}  // namespace
}  // namespace korvex
