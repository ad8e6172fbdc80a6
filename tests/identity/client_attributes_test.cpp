// Client attributes through their exports and the client-attributes string: the set's initial
// values, adding and reading attributes with their limits, ordinal order, the capacity rules of
// the string, reading a string back, the version checks, and every refused argument.
#include <tarnell/client_attributes.h>
#include <tarnell/host_info.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <string>
#include <vector>

#include "base/status_codes.h"
#include "base/text.h"
#include "base/wide.h"
#include "identity/client_attributes.h"
#include "support/capture_logger.h"

namespace korvex {
namespace {

// Severity values as the capture logger records them; the tests pass them to Texts and compare
// them with CapturedMessage::severity to tell error lines from debug and trace lines.
constexpr int32_t kError = -1;
constexpr int32_t kDebug = -4;
constexpr int32_t kTrace = -5;
// The text every Buffer starts with. Reading it back after a call shows that the call wrote
// nothing into that buffer.
constexpr char16_t kStale[] = u"stale";
// The exact text logged for a null handle by the setters, the number getters, the version getters
// and Init. AddClientAttribute, GetClientAttribute and GetClientAttributeKeys log the same words
// prefixed with their own name.
constexpr char16_t kNullHandleMessage[] = u"clientAttributes cannot be NULL.";

// The pointer points into text, so it is valid only while text lives. Callers pass temporaries,
// which last until the end of the full expression that holds the call.
const LC_WCHAR* W(const std::u16string& text) {
  return ToPublic(text.c_str());
}

// The expected value for a new set's OS version. GetOSVersion fills a 64-unit buffer, and the
// pointer it returns is what gets converted back.
std::u16string HostOSVersion() {
  char16_t version[64] = {};
  const LC_WCHAR* text =
      Tarnell::PlexonServer::Client::HostInfo::GetOSVersion(ToPublic(version), 64);
  return FromPublic(text);
}

// A failed render is reported as a test failure at this point. The result is the buffer up to its
// first null, so a caller sees only what was written before the terminator.
std::u16string Render(const ClientAttributesStruct& attributes) {
  char16_t buffer[kClientAttributesCapacity];
  EXPECT_EQ(kOk, GenerateClientAttributesString(buffer, kClientAttributesCapacity, attributes));
  return buffer;
}

// A set with a fixed OS version, so that rendered strings do not depend on the machine.
ClientAttributesStruct FixedSet() {
  ClientAttributesStruct attributes;
  // Six dot-separated numbers, 13 units long, so the fixed head "osver=6.1.1.256.1.0;arch=0" is 26
  // units. SetOfLength counts on that.
  attributes.osVersion = u"6.1.1.256.1.0";
  return attributes;
}

// A buffer that starts with stale text, to see whether a call touched it.
struct Buffer {
  // 80 units, the capacity the fixture helpers pass, so a read brings back at most 79 units plus
  // the terminator.
  char16_t text[80];
  // Copies kStale together with its terminator (six units), so str() reads "stale" until a call
  // overwrites the array.
  Buffer() { std::copy(std::begin(kStale), std::end(kStale), text); }
  LC_WCHAR* out() { return ToPublic(text); }
  std::u16string str() const { return text; }
};

// Each test gets its own set from Init in SetUp, and TearDown frees it. The logger member captures
// everything the exports log during the test.
class ClientAttributesTest : public ::testing::Test {
 protected:
  // ASSERT here stops the test before its body when Init fails, so no test runs with a null set.
  void SetUp() override { ASSERT_EQ(kOk, LicenseClient_InitClientAttributesStruct(&set)); }
  void TearDown() override { LicenseClient_FreeClientAttributesStruct(&set); }

  // Goes through the text-keyed export. The default metadata is an empty string rather than null,
  // and such attributes render with no comma, as the ordinal-order test shows.
  int32_t Add(const std::u16string& key, const std::u16string& value,
              const std::u16string& metadata = u"") {
    return LicenseClient_AddClientAttribute2(set, W(key), W(value), W(metadata));
  }

  // Value and metadata of a key; both empty when it is missing.
  std::pair<std::u16string, std::u16string> Get(const std::u16string& key) {
    // Both buffers start stale. Since the call must return kOk, a missing key is seen here as two
    // empty strings, not as stale text or an error.
    Buffer value, metadata;
    EXPECT_EQ(kOk,
              LicenseClient_GetClientAttribute2(set, W(key), value.out(), 80, metadata.out(), 80));
    return {value.str(), metadata.str()};
  }

  // Returns the keys joined by commas. On an empty set the call writes nothing, so the result
  // stays "stale".
  std::u16string Keys() {
    Buffer keys;
    EXPECT_EQ(kOk, LicenseClient_GetClientAttributeKeys(set, keys.out(), 80));
    return keys.str();
  }

  std::u16string OSVersion() {
    Buffer version;
    EXPECT_EQ(kOk, LicenseClient_GetProductOSVersion(set, version.out(), 80));
    return version.str();
  }

  std::u16string PlatformVersion() {
    Buffer version;
    EXPECT_EQ(kOk, LicenseClient_GetProductPlatformVersion(set, version.out(), 80));
    return version.str();
  }

  test::CaptureLogger logger;
  ClientAttributesStruct* set = nullptr;
};

// A fresh set takes its OS version from the host, has an empty platform version, and all three
// numbers are zero.
TEST_F(ClientAttributesTest, ANewSetHoldsTheHostsOSVersionAndNothingElse) {
  const std::u16string host = HostOSVersion();
  ASSERT_FALSE(host.empty());
  EXPECT_EQ(OSVersion(), host);
  EXPECT_EQ(PlatformVersion(), u"");
  int32_t locale = 7, architecture = 7, platformType = 7;
  EXPECT_EQ(kOk, LicenseClient_GetProductLocale(set, &locale));
  EXPECT_EQ(kOk, LicenseClient_GetProductArchitecture(set, &architecture));
  EXPECT_EQ(kOk, LicenseClient_GetProductPlatformType(set, &platformType));
  EXPECT_EQ(locale, 0);
  EXPECT_EQ(architecture, 0);  // not the host's architecture
  EXPECT_EQ(platformType, 0);

  // Only osver and arch appear, because locale and plat are left out while they are zero. The
  // default string equals the render of a fresh set.
  EXPECT_EQ(Render(*set), u"osver=" + host + u";arch=0");
  char16_t fallback[kClientAttributesCapacity];
  ASSERT_EQ(kOk, GenerateDefaultClientAttributesString(fallback, kClientAttributesCapacity));
  EXPECT_EQ(std::u16string(fallback), u"osver=" + host + u";arch=0");
}

// Pieces render as osver, arch, locale, then plat with its version after a comma, then the
// attributes in key order. That is why dbv comes before ven even though ven was added first.
TEST_F(ClientAttributesTest, RendersEveryPieceInItsPlace) {
  ASSERT_EQ(kOk, LicenseClient_SetOSVersion(set, W(u"6.1.1.256.1.0")));
  ASSERT_EQ(kOk, LicenseClient_SetArchitecture(set, 1));
  ASSERT_EQ(kOk, LicenseClient_SetLocale(set, 1033));
  ASSERT_EQ(kOk, LicenseClient_SetPlatformType(set, 3));
  ASSERT_EQ(kOk, LicenseClient_SetPlatformVersion(set, W(u"2.0.1.5")));
  // Null metadata renders as "ven=Example" with no trailing comma.
  ASSERT_EQ(kOk, LicenseClient_AddClientAttribute(set, CLIENTATTRKEY_VEN, W(u"Example"), nullptr));
  ASSERT_EQ(kOk,
            LicenseClient_AddClientAttribute(set, CLIENTATTRKEY_DBV, W(u"11.2"), W(u"oracle")));
  EXPECT_EQ(Render(*set),
            u"osver=6.1.1.256.1.0;arch=1;locale=1033;plat=3,2.0.1.5;dbv=11.2,oracle;ven=Example");
}

// A locale piece appears for any non-zero locale, negatives included. A plat piece appears only
// for a non-zero type, and the version is appended after a comma only when it is non-empty.
TEST(ClientAttributesStringTest, LocaleAndPlatformPiecesOnlyWhenSet) {
  struct Case {
    int32_t locale;
    int32_t platformType;
    std::u16string_view platformVersion;
    std::u16string_view expected;
  };
  const Case cases[] = {
      {0, 0, u"", u"osver=6.1.1.256.1.0;arch=0"},
      {0, 0, u"2.0.1.5", u"osver=6.1.1.256.1.0;arch=0"},  // a version alone shows nothing
      {1033, 0, u"", u"osver=6.1.1.256.1.0;arch=0;locale=1033"},
      {-1, 0, u"", u"osver=6.1.1.256.1.0;arch=0;locale=-1"},
      {0, 7, u"", u"osver=6.1.1.256.1.0;arch=0;plat=7"},  // no comma without a version
      {0, 7, u"1.0.0.0", u"osver=6.1.1.256.1.0;arch=0;plat=7,1.0.0.0"},
      {2057, -3, u"1.2.3.4", u"osver=6.1.1.256.1.0;arch=0;locale=2057;plat=-3,1.2.3.4"},
  };
  for (const Case& c : cases) {
    ClientAttributesStruct attributes = FixedSet();
    attributes.locale = c.locale;
    attributes.platformType = c.platformType;
    attributes.platformVersion = c.platformVersion;
    EXPECT_EQ(Render(attributes), c.expected);
  }
}

TEST_F(ClientAttributesTest, KeysAreInOrdinalOrder) {
  // Code units compared as numbers: digits, then uppercase, "_", lowercase, then non-ASCII; a
  // surrogate pair (D83D DE00) sorts before U+FF21 although its code point is larger.
  for (const std::u16string key :
       {u"zeta", u"\uFF21", u"\U0001F600", u"alpha", u"_x", u"Zeta", u"Alpha", u"9", u"\u00e9"}) {
    // Each key goes in with the same value "v" and empty metadata, so the order alone decides the
    // expected text.
    ASSERT_EQ(kOk, Add(key, u"v"));
  }
  // Sorting units as numbers gives 0x39, 0x41, 0x5A, 0x5F, 0x61, 0x7A, 0xE9, 0xD83D, 0xFF21, which
  // is the order written here.
  EXPECT_EQ(Keys(), u"9,Alpha,Zeta,_x,alpha,zeta,\u00e9,\U0001F600,\uFF21");
  // A fixed OS version keeps the render independent of the host.
  ASSERT_EQ(kOk, LicenseClient_SetOSVersion(set, W(u"6.1.1.256.1.0")));
  EXPECT_EQ(Render(*set),
            u"osver=6.1.1.256.1.0;arch=0;9=v;Alpha=v;Zeta=v;_x=v;alpha=v;zeta=v;\u00e9=v;"
            u"\U0001F600=v;\uFF21=v");
}

// Adding a key that exists still returns kOk and logs no error, but leaves the stored value and
// metadata as they were.
TEST_F(ClientAttributesTest, AKeyIsAddedOnceAndKeepsItsFirstValue) {
  EXPECT_EQ(kOk, LicenseClient_AddClientAttribute(set, CLIENTATTRKEY_VEN, W(u"First"), nullptr));
  EXPECT_EQ(kOk, LicenseClient_AddClientAttribute(set, CLIENTATTRKEY_VEN, W(u"Second"), W(u"m")));
  EXPECT_EQ(kOk, Add(u"ven", u"Third"));  // the same key by its text
  // The metadata is empty because the first add, the one that was kept, passed null metadata.
  EXPECT_EQ(Get(u"ven"), std::make_pair(std::u16string(u"First"), std::u16string(u"")));
  EXPECT_EQ(Keys(), u"ven");
  EXPECT_TRUE(logger.Texts(kError).empty());
  // Keys are case-sensitive: "VEN" is another key.
  EXPECT_EQ(kOk, Add(u"VEN", u"Upper"));
  // Uppercase 'V' (0x56) sorts before lowercase 'v' (0x76).
  EXPECT_EQ(Keys(), u"VEN,ven");
}

// The cases show value and metadata read back as the first two comma-separated fields of
// "value,metadata". For example, "a" with metadata ",b" reads as "a", "", and "a,b" with "m" reads
// as "a", "b", losing "m".
TEST_F(ClientAttributesTest, StoredTextIsSplitAtCommasWhenRead) {
  struct Case {
    std::u16string key;
    std::u16string value;
    std::u16string metadata;
    std::u16string readValue;
    std::u16string readMetadata;
  };
  const Case cases[] = {
      {u"plain", u"v", u"", u"v", u""},
      {u"meta", u"11.2", u"oracle", u"11.2", u"oracle"},
      {u"comma", u"11.2,oracle", u"", u"11.2", u"oracle"},  // reads back as value and metadata
      {u"both", u"a,b", u"m", u"a", u"b"},                  // only the second field comes back
      {u"metacomma", u"a", u"b,c", u"a", u"b"},
      {u"lead", u"a", u",b", u"a", u""},  // an empty second field
  };
  for (const Case& c : cases) {
    ASSERT_EQ(kOk, Add(c.key, c.value, c.metadata));
    // Names the failing case by its key, converted to UTF-8 for the output.
    EXPECT_EQ(Get(c.key), std::make_pair(c.readValue, c.readMetadata)) << Utf16ToUtf8(c.key);
  }
}

TEST_F(ClientAttributesTest, AMissingKeyEmptiesBothBuffers) {
  ASSERT_EQ(kOk, Add(u"present", u"v", u"m"));
  EXPECT_EQ(Get(u"absent"), std::make_pair(std::u16string(u""), std::u16string(u"")));
}

// Capacity counts the terminator. Capacity 5 gives the four units "abcd", and capacity 1 gives an
// empty string, with the call still returning kOk.
TEST_F(ClientAttributesTest, ReadTextIsCutToTheCapacity) {
  ASSERT_EQ(kOk, Add(u"key", u"abcdefgh", u"metadata"));
  Buffer value, metadata;
  EXPECT_EQ(kOk,
            LicenseClient_GetClientAttribute2(set, W(u"key"), value.out(), 5, metadata.out(), 1));
  EXPECT_EQ(value.str(), u"abcd");
  EXPECT_EQ(metadata.str(), u"");

  Buffer keys;
  ASSERT_EQ(kOk, Add(u"second", u"v"));
  // Capacity 6 holds five units of "key,second", which is "key,s".
  EXPECT_EQ(kOk, LicenseClient_GetClientAttributeKeys(set, keys.out(), 6));
  EXPECT_EQ(keys.str(), u"key,s");

  Buffer version;
  ASSERT_EQ(kOk, LicenseClient_SetOSVersion(set, W(u"6.1.7601.0")));
  EXPECT_EQ(kOk, LicenseClient_GetProductOSVersion(set, version.out(), 4));
  // Capacity 4 holds "6.1", three units plus the terminator.
  EXPECT_EQ(version.str(), u"6.1");
}

// The upper limits are 20 units for a key and 64 units each for a value and its metadata, and text
// at those lengths is stored and read back whole.
TEST_F(ClientAttributesTest, LengthsUpToTheLimitsAreAccepted) {
  const std::u16string key20(20, u'k'), value64(64, u'v'), metadata64(64, u'm');
  ASSERT_EQ(kOk, Add(key20, value64, metadata64));
  EXPECT_EQ(Get(key20), std::make_pair(value64, metadata64));
}

// Each refused call logs exactly one error, from the first check that fails. The checks run in
// this order: key null or empty, key length, value null or empty, value length, metadata length.
// So a null value paired with 65-unit metadata reports the value.
TEST_F(ClientAttributesTest, AddRefusesBadArgumentsInOrder) {
  const std::u16string key21(21, u'k'), value65(65, u'v'), metadata65(65, u'm');
  struct Case {
    const char16_t* key;
    const char16_t* value;
    const char16_t* metadata;
    std::u16string message;
  };
  const Case cases[] = {
      {nullptr, u"v", nullptr, u"AddClientAttribute: key cannot be NULL or empty."},
      {u"", u"v", nullptr, u"AddClientAttribute: key cannot be NULL or empty."},
      {key21.c_str(), nullptr, nullptr,
       u"AddClientAttribute: key " + key21 + u" (length=21) cannot be longer than 20 characters"},
      {u"k", nullptr, value65.c_str(), u"AddClientAttribute: value cannot be NULL or empty"},
      {u"k", u"", nullptr, u"AddClientAttribute: value cannot be NULL or empty"},
      {u"k", value65.c_str(), metadata65.c_str(),
       u"AddClientAttribute: value " + value65 +
           u" (length=65) cannot be longer than 64 characters"},
      {u"k", u"v", metadata65.c_str(),
       u"AddClientAttribute: metadata " + metadata65 +
           u" (length=65) cannot be longer than 64 characters"},
  };
  for (const Case& c : cases) {
    logger.Clear();
    EXPECT_EQ(kBadArgument, LicenseClient_AddClientAttribute2(
                                set, ToPublic(c.key), ToPublic(c.value), ToPublic(c.metadata)));
    EXPECT_EQ(logger.Texts(kError), std::vector<std::u16string>{c.message});
  }
  // Nothing was added.
  Buffer keys;
  EXPECT_EQ(kOk, LicenseClient_GetClientAttributeKeys(set, keys.out(), 80));
  EXPECT_EQ(keys.str(), kStale);

  logger.Clear();
  // A null handle is reported with the function name in front, unlike the setters' bare
  // kNullHandleMessage.
  EXPECT_EQ(kBadArgument, LicenseClient_AddClientAttribute2(nullptr, W(u"k"), W(u"v"), nullptr));
  EXPECT_TRUE(logger.Contains(kError, u"AddClientAttribute: clientAttributes cannot be NULL."));
}

// Each enum key stores under its text, and reading by enum or by text returns the same attribute.
TEST_F(ClientAttributesTest, WellKnownKeysMapToTheirTexts) {
  const std::pair<CLIENTATTRKEY, std::u16string> keys[] = {
      {CLIENTATTRKEY_EXTPLT, u"extplt"}, {CLIENTATTRKEY_DPID, u"dpid"}, {CLIENTATTRKEY_VEN, u"ven"},
      {CLIENTATTRKEY_DBV, u"dbv"},       {CLIENTATTRKEY_RGN, u"rgn"},
  };
  for (const auto& [key, text] : keys) {
    ASSERT_EQ(kOk, LicenseClient_AddClientAttribute(set, key, W(u"by-enum-" + text), W(u"m")));
    EXPECT_EQ(Get(text), std::make_pair(u"by-enum-" + text, std::u16string(u"m")));
    Buffer value, metadata;
    EXPECT_EQ(kOk, LicenseClient_GetClientAttribute(set, key, value.out(), 80, metadata.out(), 80));
    EXPECT_EQ(value.str(), u"by-enum-" + text);
  }
  // Keys added through the enum sort like any others.
  EXPECT_EQ(Keys(), u"dbv,dpid,extplt,rgn,ven");
}

TEST_F(ClientAttributesTest, KeysOutsideTheEnumAreRefused) {
  // Values outside the enum are refused by both exports before anything else is checked.
  for (const int32_t key : {5, -1, INT32_MIN, INT32_MAX}) {
    logger.Clear();
    EXPECT_EQ(kBadArgument, LicenseClient_AddClientAttribute(set, static_cast<CLIENTATTRKEY>(key),
                                                             W(u"v"), nullptr));
    // The range check comes first, even before the handle.
    EXPECT_EQ(kBadArgument, LicenseClient_AddClientAttribute(
                                nullptr, static_cast<CLIENTATTRKEY>(key), W(u"v"), nullptr));
    Buffer value, metadata;
    EXPECT_EQ(kBadArgument, LicenseClient_GetClientAttribute(set, static_cast<CLIENTATTRKEY>(key),
                                                             value.out(), 80, metadata.out(), 80));
    EXPECT_EQ(value.str(), kStale);
    EXPECT_EQ(metadata.str(), kStale);
    const std::u16string add =
        u"AddClientAttribute: key is outside of the valid range. please consult the "
        u"documentation for enum CLIENTATTRKEY";
    const std::u16string get =
        u"GetClientAttribute: key is outside of the valid range. please consult the "
        u"documentation for enum CLIENTATTRKEY";
    // Three lines per key: both adds, including the one with a null handle, log the range message,
    // and the get logs its own.
    EXPECT_EQ(logger.Texts(kError), (std::vector<std::u16string>{add, add, get}));
  }
  Buffer keys;
  EXPECT_EQ(kOk, LicenseClient_GetClientAttributeKeys(set, keys.out(), 80));
  EXPECT_EQ(keys.str(), kStale);
}

// For a missing value or metadata buffer, a capacity of zero or below gets the same message as a
// null pointer, and neither buffer is touched.
TEST_F(ClientAttributesTest, GetRefusesBadArgumentsAndLeavesTheBuffers) {
  ASSERT_EQ(kOk, Add(u"key", u"v", u"m"));
  const std::u16string key21(21, u'k');
  Buffer value, metadata;
  struct Case {
    const ClientAttributesStruct* handle;
    const char16_t* key;
    LC_WCHAR* value;
    int32_t valueCapacity;
    LC_WCHAR* metadata;
    int32_t metadataCapacity;
    std::u16string message;
  };
  // The handle is checked first, then the key. A null key is shown as "(null)" in the message, and
  // a key over 20 units is quoted whole.
  const Case cases[] = {
      {nullptr, u"key", value.out(), 80, metadata.out(), 80,
       u"GetClientAttribute: clientAttributes cannot be NULL."},
      {set, nullptr, value.out(), 80, metadata.out(), 80,
       u"GetClientAttribute: bad key '(null)' . Check the length"},
      {set, u"", value.out(), 80, metadata.out(), 80,
       u"GetClientAttribute: bad key '' . Check the length"},
      {set, key21.c_str(), value.out(), 80, metadata.out(), 80,
       u"GetClientAttribute: bad key '" + key21 + u"' . Check the length"},
      {set, u"key", nullptr, 80, metadata.out(), 80, u"GetClientAttribute: value cannot be NULL."},
      {set, u"key", value.out(), 0, metadata.out(), 80,
       u"GetClientAttribute: value cannot be NULL."},
      {set, u"key", value.out(), -5, metadata.out(), 80,
       u"GetClientAttribute: value cannot be NULL."},
      {set, u"key", value.out(), 80, nullptr, 80, u"GetClientAttribute: metadata cannot be NULL."},
      {set, u"key", value.out(), 80, metadata.out(), 0,
       u"GetClientAttribute: metadata cannot be NULL."},
  };
  for (const Case& c : cases) {
    logger.Clear();
    EXPECT_EQ(kBadArgument,
              LicenseClient_GetClientAttribute2(c.handle, ToPublic(c.key), c.value, c.valueCapacity,
                                                c.metadata, c.metadataCapacity));
    EXPECT_EQ(logger.Texts(kError), std::vector<std::u16string>{c.message});
    EXPECT_EQ(value.str(), kStale);
    EXPECT_EQ(metadata.str(), kStale);
  }
}

// An empty set returns kOk yet logs an error and writes nothing, so callers must not read the
// buffer as a result.
TEST_F(ClientAttributesTest, KeysOfAnEmptySetLeaveTheBufferAlone) {
  Buffer keys;
  EXPECT_EQ(kOk, LicenseClient_GetClientAttributeKeys(set, keys.out(), 80));
  EXPECT_EQ(keys.str(), kStale);
  EXPECT_TRUE(logger.Contains(kError, u"GetClientAttributeKeys: empty. no keys found."));
}

// A capacity of zero or below is refused with the same message as a null buffer.
TEST_F(ClientAttributesTest, KeysRefuseBadArguments) {
  Buffer keys;
  struct Case {
    const ClientAttributesStruct* handle;
    LC_WCHAR* buffer;
    int32_t capacity;
    std::u16string message;
  };
  const Case cases[] = {
      {nullptr, keys.out(), 80, u"GetClientAttributeKeys: clientAttributes cannot be NULL."},
      {set, nullptr, 80, u"GetClientAttributeKeys: keyList cannot be NULL."},
      {set, keys.out(), 0, u"GetClientAttributeKeys: keyList cannot be NULL."},
      {set, keys.out(), -1, u"GetClientAttributeKeys: keyList cannot be NULL."},
  };
  for (const Case& c : cases) {
    logger.Clear();
    EXPECT_EQ(kBadArgument, LicenseClient_GetClientAttributeKeys(c.handle, c.buffer, c.capacity));
    EXPECT_EQ(logger.Texts(kError), std::vector<std::u16string>{c.message});
    EXPECT_EQ(keys.str(), kStale);
  }
}

// Every int32_t goes in and comes back unchanged, extremes included. read starts at 12345 so that
// a getter which wrote nothing would show.
TEST_F(ClientAttributesTest, NumbersAreKeptWithoutARangeCheck) {
  using Setter = int32_t(LC_CALL*)(ClientAttributesStruct*, int32_t);
  using Getter = int32_t(LC_CALL*)(const ClientAttributesStruct*, int32_t*);
  const std::pair<Setter, Getter> fields[] = {
      {LicenseClient_SetLocale, LicenseClient_GetProductLocale},
      {LicenseClient_SetArchitecture, LicenseClient_GetProductArchitecture},
      {LicenseClient_SetPlatformType, LicenseClient_GetProductPlatformType},
  };
  for (const auto& [setter, getter] : fields) {
    for (const int32_t number : {INT32_MIN, -1, 0, 1, 1033, INT32_MAX}) {
      EXPECT_EQ(kOk, setter(set, number));
      int32_t read = 12345;
      EXPECT_EQ(kOk, getter(set, &read));
      EXPECT_EQ(read, number);
    }
  }
}

// With both pointers null, the handle is reported first. Only the call with a valid set names the
// null output pointer. read keeps 12345 because every refused getter leaves it alone.
TEST_F(ClientAttributesTest, NumberExportsRefuseNullPointers) {
  using Setter = int32_t(LC_CALL*)(ClientAttributesStruct*, int32_t);
  using Getter = int32_t(LC_CALL*)(const ClientAttributesStruct*, int32_t*);
  struct Case {
    Setter setter;
    Getter getter;
    std::u16string nullOut;
  };
  const Case cases[] = {
      {LicenseClient_SetLocale, LicenseClient_GetProductLocale,
       u"GetProductLocale: locale cannot be NULL."},
      {LicenseClient_SetArchitecture, LicenseClient_GetProductArchitecture,
       u"GetProductArchitecture: architecture cannot be NULL."},
      {LicenseClient_SetPlatformType, LicenseClient_GetProductPlatformType,
       u"GetProductPlatformType: platformType cannot be NULL."},
  };
  for (const Case& c : cases) {
    logger.Clear();
    int32_t read = 12345;
    EXPECT_EQ(kBadArgument, c.setter(nullptr, 1));
    EXPECT_EQ(kBadArgument, c.getter(nullptr, &read));
    EXPECT_EQ(kBadArgument, c.getter(nullptr, nullptr));
    EXPECT_EQ(kBadArgument, c.getter(set, nullptr));
    EXPECT_EQ(read, 12345);
    EXPECT_EQ(logger.Texts(kError),
              (std::vector<std::u16string>{kNullHandleMessage, kNullHandleMessage,
                                           kNullHandleMessage, c.nullOut}));
  }
}

// Accepted forms are four or six dot-separated groups of ASCII digits, with leading zeros allowed
// and no bound on group length.
TEST_F(ClientAttributesTest, OSVersionTakesFourOrSixNumbers) {
  const std::u16string tooLong = u"1.2.3." + std::u16string(300, u'4');  // digits, any count
  for (const std::u16string& good :
       {std::u16string(u"6.1.7601.0"), std::u16string(u"6.1.7601.0.1.0"),
        std::u16string(u"0.0.0.0"), std::u16string(u"007.00.1.2"), tooLong}) {
    EXPECT_EQ(kOk, LicenseClient_SetOSVersion(set, W(good)));
    // OSVersion reads into 80 units, so at most 79 come back. tooLong (306 units) is compared by
    // its first 79.
    EXPECT_EQ(OSVersion(), good.substr(0, 79));
  }
  ASSERT_EQ(kOk, LicenseClient_SetOSVersion(set, W(u"6.1.7601.0")));
  // Refused here: three, five or seven groups, surrounding whitespace, empty groups, signs,
  // separators other than '.', a fullwidth digit, and letters.
  for (const std::u16string bad :
       {u"6.1", u"6.1.7601", u"6.1.7601.0.1", u"6.1.7601.0.1.0.0", u"6.1.7601.0 ", u" 6.1.7601.0",
        u"6.1.7601.0\t", u"", u"6..7601.0", u".6.1.7601.0", u"6.1.7601.0.", u"+6.1.7601.0",
        u"6.-1.7601.0", u"6.1.7601.0x", u"6,1,7601,0", u"6.1.76 01.0", u"\uFF16.1.7601.0",
        u"a.b.c.d"}) {
    logger.Clear();
    EXPECT_EQ(kBadArgument, LicenseClient_SetOSVersion(set, W(bad)));
    EXPECT_EQ(logger.Texts(kError),
              std::vector<std::u16string>{u"SetOSVersion detected a bad version number: " + bad});
    // A refused version leaves the one set before it in place.
    EXPECT_EQ(OSVersion(), u"6.1.7601.0");
  }
  logger.Clear();
  // A null text is logged as "(null)" with the same prefix as any other bad text.
  EXPECT_EQ(kBadArgument, LicenseClient_SetOSVersion(set, nullptr));
  EXPECT_TRUE(logger.Contains(kError, u"SetOSVersion detected a bad version number: (null)"));
  EXPECT_EQ(kBadArgument, LicenseClient_SetOSVersion(nullptr, W(u"6.1.7601.0")));
  EXPECT_TRUE(logger.Contains(kError, kNullHandleMessage));
}

// The platform version takes exactly four groups of digits with at least one non-zero. Unlike the
// OS version, six groups are refused, and so are all-zero forms with any zero count.
TEST_F(ClientAttributesTest, PlatformVersionTakesFourNumbersNotAllZero) {
  for (const std::u16string good : {u"2.0.1.5", u"0.0.0.1", u"1.0.0.0", u"00.10.0.0"}) {
    EXPECT_EQ(kOk, LicenseClient_SetPlatformVersion(set, W(good)));
    EXPECT_EQ(PlatformVersion(), good);
  }
  ASSERT_EQ(kOk, LicenseClient_SetPlatformVersion(set, W(u"2.0.1.5")));
  for (const std::u16string bad :
       {u"0.0.0.0", u"00.000.0.0", u"2.0.1", u"2.0.1.5.0.0", u"2.0.1.5.0", u"", u"2.0.1.5 ",
        u"2.0..5", u"-2.0.1.5", u"2.0.1.x", u"v2.0.1.5"}) {
    logger.Clear();
    EXPECT_EQ(kBadArgument, LicenseClient_SetPlatformVersion(set, W(bad)));
    EXPECT_EQ(
        logger.Texts(kError),
        std::vector<std::u16string>{u"SetPlatformVersion detected a bad version number: " + bad});
    EXPECT_EQ(PlatformVersion(), u"2.0.1.5");
  }
  logger.Clear();
  EXPECT_EQ(kBadArgument, LicenseClient_SetPlatformVersion(set, nullptr));
  EXPECT_TRUE(logger.Contains(kError, u"SetPlatformVersion detected a bad version number: (null)"));
  EXPECT_EQ(kBadArgument, LicenseClient_SetPlatformVersion(nullptr, W(u"2.0.1.5")));
  EXPECT_TRUE(logger.Contains(kError, kNullHandleMessage));
}

// Both version getters log the same trace line, "GetOSVersion", on entry. A null handle then logs
// an error, while a null buffer or a capacity of zero or below logs only a debug line. No call
// writes to the buffer.
TEST_F(ClientAttributesTest, VersionGettersTraceAndRefuseBadBuffers) {
  using Getter = int32_t(LC_CALL*)(const ClientAttributesStruct*, LC_WCHAR*, int32_t);
  for (const Getter getter :
       {LicenseClient_GetProductOSVersion, LicenseClient_GetProductPlatformVersion}) {
    Buffer buffer;
    struct Case {
      const ClientAttributesStruct* handle;
      LC_WCHAR* buffer;
      int32_t capacity;
      int32_t severity;
      const char16_t* message;
    };
    const Case cases[] = {
        {nullptr, buffer.out(), 80, kError, kNullHandleMessage},
        {set, nullptr, 80, kDebug, u"Return buffer undersize"},
        {set, buffer.out(), 0, kDebug, u"Return buffer undersize"},
        {set, buffer.out(), -1, kDebug, u"Return buffer undersize"},
    };
    for (const Case& c : cases) {
      logger.Clear();
      EXPECT_EQ(kBadArgument, getter(c.handle, c.buffer, c.capacity));
      const std::vector<test::CapturedMessage> messages = logger.Messages();
      ASSERT_EQ(messages.size(), 2u);
      EXPECT_EQ(messages[0].severity, kTrace);  // on entry, the same line for both getters
      EXPECT_EQ(messages[0].text, u"GetOSVersion");
      EXPECT_EQ(messages[1].severity, c.severity);
      EXPECT_EQ(messages[1].text, c.message);
      EXPECT_EQ(buffer.str(), kStale);
    }
  }
}

// Init refuses a null out-pointer. Free accepts both a null pointer and a pointer to a null handle
// without effect, and on a real handle it sets the caller's pointer to null.
TEST_F(ClientAttributesTest, InitAndFreeHandleNullPointers) {
  EXPECT_EQ(kBadArgument, LicenseClient_InitClientAttributesStruct(nullptr));
  EXPECT_TRUE(logger.Contains(kError, kNullHandleMessage));
  LicenseClient_FreeClientAttributesStruct(nullptr);
  ClientAttributesStruct* none = nullptr;
  LicenseClient_FreeClientAttributesStruct(&none);
  EXPECT_EQ(none, nullptr);

  ClientAttributesStruct* other = nullptr;
  ASSERT_EQ(kOk, LicenseClient_InitClientAttributesStruct(&other));
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, set);
  ASSERT_EQ(kOk, LicenseClient_AddClientAttribute2(other, W(u"k"), W(u"v"), nullptr));
  LicenseClient_FreeClientAttributesStruct(&other);
  EXPECT_EQ(other, nullptr);
}

// Builds a set whose string is `length` characters long: the fixed head (26 characters), one
// attribute of 133 characters and one that makes up the rest.
ClientAttributesStruct SetOfLength(std::size_t length) {
  ClientAttributesStruct attributes = FixedSet();
  // Renders as ";k1=" plus 64 'a', a comma and 64 'b', which is 4 + 64 + 1 + 64 = 133 units. Its
  // key sorts before k2, so k2 always renders last.
  EXPECT_EQ(kOk, AddClientAttribute(&attributes, u"k1", std::u16string(64, u'a').c_str(),
                                    std::u16string(64, u'b').c_str()));
  // The units left for k2's value and metadata. For 255 this is 255 - 26 - 133 - 4 = 92.
  const std::size_t rest = length - 26 - 133 - std::u16string_view(u";k2=").size();
  const std::u16string value(std::min<std::size_t>(rest, 64), u'c');
  // The comma before the metadata takes one unit, hence rest - 65. For 92, that gives 64 'c', a
  // comma and 27 'd'. When rest is 64 or less there is no metadata and no comma.
  const std::u16string metadata(rest > 64 ? rest - 65 : 0, u'd');
  EXPECT_EQ(kOk, AddClientAttribute(&attributes, u"k2", value.c_str(), metadata.c_str()));
  EXPECT_EQ(Render(attributes).size(), length);
  return attributes;
}

// A capacity below 256 is refused before anything is written, even for a short set, while 256
// holds a 255-unit string and its terminator.
TEST(ClientAttributesStringTest, NeedsACapacityOf256) {
  test::CaptureLogger logger;
  const ClientAttributesStruct fits = SetOfLength(255);
  char16_t buffer[300];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  EXPECT_EQ(kFailure, GenerateClientAttributesString(buffer, 255, FixedSet()));
  // '#' still at the start proves the refusal came before any write.
  EXPECT_EQ(buffer[0], u'#');  // refused outright, nothing written
  EXPECT_TRUE(logger.Contains(
      kError,
      u"GenerateClientAttributesString - Insufficient space to generate client string. "
      u"bufferLen should be at least 256 characters in length"));

  EXPECT_EQ(kOk, GenerateClientAttributesString(buffer, 256, fits));
  EXPECT_EQ(std::u16string(buffer).size(), 255u);
  // Nothing past the capacity is written, which the untouched '#' at index 256 shows.
  EXPECT_EQ(buffer[256], u'#');
}

// A 256-unit string needs a capacity of 257. With 256, the pieces before k2 stay in the buffer,
// terminated, and the log names the k2 piece without its leading ';'.
TEST(ClientAttributesStringTest, AnAttributeThatDoesNotFitEndsTheString) {
  test::CaptureLogger logger;
  const ClientAttributesStruct attributes = SetOfLength(256);
  const std::u16string all = Render(attributes);
  const std::size_t k2 = all.find(u";k2=");
  char16_t buffer[300];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  EXPECT_EQ(kFailure, GenerateClientAttributesString(buffer, 256, attributes));
  EXPECT_EQ(std::u16string(buffer), all.substr(0, k2));  // the pieces before the one too long
  EXPECT_EQ(buffer[256], u'#');
  EXPECT_EQ(logger.Texts(kError),
            std::vector<std::u16string>{
                u"GenerateClientAttributesString - Insufficient space to add attribute "
                u"key\\value pair : " +
                all.substr(k2 + 1)});
  EXPECT_EQ(kOk, GenerateClientAttributesString(buffer, 257, attributes));
  EXPECT_EQ(std::u16string(buffer), all);
}

TEST(ClientAttributesStringTest, EachPieceMustFitTheRoomLeft) {
  // "osver=" + version + ";arch=0" is 13 characters longer than the version.
  auto versionForHead = [](std::size_t head) {
    // versionForHead: the version is "1.2.3." plus head - 19 nines, so the head is head units
    // long. For 243, the version has 224 nines and is 230 units, plus 13 gives 243.
    return u"1.2.3." + std::u16string(head - 13 - 6, u'9');
  };
  struct Case {
    std::size_t head;
    int32_t locale;
    int32_t platformType;
    std::u16string message;
    std::size_t written;  // characters in the buffer afterwards
  };
  // ";locale=1033" is 12 units: 243 + 12 = 255 fits in 256 with the terminator, while 244 + 12 =
  // 256 does not. ";plat=3" is 7 units, so 248 fits and 249 does not. A refused piece leaves the
  // head in the buffer.
  const Case cases[] = {
      {243, 1033, 0, u"", 255},  // ";locale=1033" fills the room exactly
      {244, 1033, 0,
       u"GenerateClientAttributesString - Insufficient space to add locale string:;locale=1033",
       244},
      {248, 0, 3, u"", 255},
      {249, 0, 3,
       u"GenerateClientAttributesString - Insufficient space to add platform information "
       u"string: ;plat=3",
       249},
      {255, 0, 0, u"", 255},
  };
  for (const Case& c : cases) {
    test::CaptureLogger logger;
    ClientAttributesStruct attributes;
    attributes.osVersion = versionForHead(c.head);
    attributes.locale = c.locale;
    attributes.platformType = c.platformType;
    char16_t buffer[256];
    EXPECT_EQ(c.message.empty() ? kOk : kFailure,
              GenerateClientAttributesString(buffer, 256, attributes));
    EXPECT_EQ(std::u16string(buffer).size(), c.written);
    EXPECT_EQ(logger.Texts(kError), c.message.empty() ? std::vector<std::u16string>{}
                                                      : std::vector<std::u16string>{c.message});
  }
}

// When even the head does not fit, the buffer is set to an empty string, nothing past the capacity
// is touched, and the log shows the whole head piece.
TEST(ClientAttributesStringTest, AnOSVersionThatCannotFitIsRefusedWithoutOverrun) {
  test::CaptureLogger logger;
  ClientAttributesStruct attributes;
  attributes.osVersion = u"1.2.3." + std::u16string(400, u'9');
  char16_t buffer[300];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  EXPECT_EQ(kFailure, GenerateClientAttributesString(buffer, 256, attributes));
  EXPECT_EQ(buffer[0], u'\0');
  EXPECT_EQ(buffer[256], u'#');
  EXPECT_EQ(logger.Texts(kError),
            std::vector<std::u16string>{
                u"GenerateClientAttributesString - Insufficient space to add OS version string:"
                u"osver=" +
                attributes.osVersion + u";arch=0"});
}

// Parsing fills a set that already holds values, replacing the OS version. Field names match in
// any case, and unknown keys become attributes with value and metadata split at the comma.
TEST(ClientAttributesParseTest, ReadsTheFieldsAndFreeAttributes) {
  test::CaptureLogger logger;
  ClientAttributesStruct attributes = FixedSet();
  EXPECT_EQ(kOk,
            ParseClientAttributesString(u"osver=5.1.2600.0.0.0;ARCH=1;foo=bar,meta", &attributes));
  EXPECT_EQ(attributes.osVersion, u"5.1.2600.0.0.0");
  EXPECT_EQ(attributes.architecture, 1);
  char16_t value[65], metadata[65];
  EXPECT_EQ(kOk, GetClientAttribute(&attributes, u"foo", value, 65, metadata, 65));
  EXPECT_EQ(std::u16string(value), u"bar");
  EXPECT_EQ(std::u16string(metadata), u"meta");
}

// A full render read back into a default set renders the same text again.
TEST(ClientAttributesParseTest, AStringReadsBackAsItWasRendered) {
  ClientAttributesStruct original = FixedSet();
  original.architecture = 1;
  original.locale = 1033;
  original.platformType = 3;
  original.platformVersion = u"2.0.1.5";
  ASSERT_EQ(kOk, AddClientAttribute(&original, u"dbv", u"11.2", u"oracle"));
  ASSERT_EQ(kOk, AddClientAttribute(&original, u"ven", u"Example", nullptr));
  ASSERT_EQ(kOk, AddClientAttribute(&original, u"Zeta", u"z", nullptr));
  const std::u16string text = Render(original);

  ClientAttributesStruct read;
  ASSERT_EQ(kOk, ParseClientAttributesString(text.c_str(), &read));
  EXPECT_EQ(Render(read), text);
}

TEST(ClientAttributesParseTest, OddAndMalformedPieces) {
  struct Case {
    std::u16string_view text;
    std::u16string_view rendered;  // of a set that started as FixedSet()
  };
  // The cases show that pieces without '=' or with an empty key or value are skipped. Spaces
  // around key and value and surrounding quotes are stripped. Numbers take their leading digits,
  // with a non-number read as 0 and too large a number clamped to INT32_MAX. Fields after the
  // second comma are dropped, the first of two equal keys wins, and a key over 20 units skips its
  // pair.
  const Case cases[] = {
      {u"", u"osver=6.1.1.256.1.0;arch=0"},
      {u";;;", u"osver=6.1.1.256.1.0;arch=0"},
      {u"no equals sign;arch", u"osver=6.1.1.256.1.0;arch=0"},
      {u"OsVer=not a version", u"osver=not a version;arch=0"},  // taken without a check
      {u" arch = 1 ", u"osver=6.1.1.256.1.0;arch=1"},
      {u"arch=x64", u"osver=6.1.1.256.1.0;arch=0"},
      {u"arch=64bit", u"osver=6.1.1.256.1.0;arch=64"},
      {u"arch=99999999999", u"osver=6.1.1.256.1.0;arch=2147483647"},
      {u"locale=-5", u"osver=6.1.1.256.1.0;arch=0;locale=-5"},
      {u"locale=\"1033\"", u"osver=6.1.1.256.1.0;arch=0;locale=1033"},
      {u"plat=3", u"osver=6.1.1.256.1.0;arch=0;plat=3"},
      {u"PLAT=4,1.2.3.4,extra", u"osver=6.1.1.256.1.0;arch=0;plat=4,1.2.3.4"},
      {u"plat=x,1.2.3.4", u"osver=6.1.1.256.1.0;arch=0"},  // type 0: no piece
      {u"key=\"quoted value\"", u"osver=6.1.1.256.1.0;arch=0;key=quoted value"},
      {u"foo=a,b,c", u"osver=6.1.1.256.1.0;arch=0;foo=a,b"},
      {u"foo=first;foo=second", u"osver=6.1.1.256.1.0;arch=0;foo=first"},
      {u"foo=12345678901234567890123", u"osver=6.1.1.256.1.0;arch=0;foo=12345678901234567890"},
      {u"k123456789012345678901=v", u"osver=6.1.1.256.1.0;arch=0"},  // key over 20: skipped
      {u"k1234567890123456789=v", u"osver=6.1.1.256.1.0;arch=0;k1234567890123456789=v"},
      {u"foo=;=bar;baz=,meta;ok=1", u"osver=6.1.1.256.1.0;arch=0;ok=1"},  // refused, skipped
      {u"a=1;;b=2;", u"osver=6.1.1.256.1.0;arch=0;a=1;b=2"},
  };
  for (const Case& c : cases) {
    test::CaptureLogger logger;
    ClientAttributesStruct attributes = FixedSet();
    const std::u16string text(c.text);
    // Parsing returns kOk even when every piece is skipped or refused.
    EXPECT_EQ(kOk, ParseClientAttributesString(text.c_str(), &attributes));
    // Names the failing case by its input text, converted to UTF-8.
    EXPECT_EQ(Render(attributes), c.rendered) << Utf16ToUtf8(text);
  }
}

// Refused pairs are logged in the order they appear in the text, while the parse itself still
// succeeds.
TEST(ClientAttributesParseTest, RefusedPairsReportWhy) {
  test::CaptureLogger logger;
  ClientAttributesStruct attributes = FixedSet();
  EXPECT_EQ(kOk, ParseClientAttributesString(u"foo=;=bar", &attributes));
  EXPECT_EQ(logger.Texts(kError),
            (std::vector<std::u16string>{u"AddClientAttribute: value cannot be NULL or empty",
                                         u"AddClientAttribute: key cannot be NULL or empty."}));
}

// A null set is refused with its own message. A null text is accepted and leaves the set as it
// was.
TEST(ClientAttributesParseTest, NullSetAndNullText) {
  test::CaptureLogger logger;
  EXPECT_EQ(kBadArgument, ParseClientAttributesString(u"arch=1", nullptr));
  EXPECT_TRUE(logger.Contains(kError, u"clientAttributesStruct cannot be NULL."));
  ClientAttributesStruct attributes = FixedSet();
  EXPECT_EQ(kOk, ParseClientAttributesString(nullptr, &attributes));
  EXPECT_EQ(Render(attributes), u"osver=6.1.1.256.1.0;arch=0");
}

}  // namespace
}  // namespace korvex
