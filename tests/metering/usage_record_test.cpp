// Usage records: operations, validation, merging, and the one-line form in the usage log.
#include "metering/usage_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/text.h"
#include "config/connection_settings.h"
#include "config/reg_key.h"
#include "metering/time_text.h"
#include "platform/process.h"
#include "support/capture_logger.h"
#include "support/registry_sandbox.h"

namespace korvex {
namespace {

// Severity codes that the capture logger's Contains and Texts use to select logged messages by
// level.
constexpr int32_t kError = -1;
constexpr int32_t kWarning = -2;
constexpr int32_t kInfo = -3;
constexpr int32_t kDebug = -4;

// Converts to UTF-8 so that comparisons and the << context on failing expectations show the text
// as 8-bit strings.
std::string Narrow(const std::u16string& text) {
  return Utf16ToUtf8(text);
}

// Each test gets a fresh registry sandbox and capture logger. WriteServer and store.SetString set
// the configured server and site keys, which ToLogLine and InitFromLogLine consult when they write
// or resolve default values.
class UsageRecordTest : public ::testing::Test {
 protected:
  // A record with every written field set; no text equals a configured default.
  static UsageRecord FullRecord() {
    UsageRecord r;
    r.SetIdentity(u"PC1.example", u"S-1-5-21-1-2-3", u"PC1\\anna", u"S-1-5-21-1-2-3-1001");
    r.productID = 1001;
    CopyCut(r.Version, u"8.11.7");
    CopyCut(r.ActKey, u"SITE-42");
    CopyCut(r.ServerName, u"licensing.example");
    r.SetFeatureString(u"pro|extra");
    CopyCut(r.ClientAttributes, u"osver=10.0.0.0,arch=1");
    r.processID = 4242;
    // 1262304000 is shown by the Dump test as 2010-01-01T00:00 UTC; the end is 1800 seconds later,
    // at 00:30.
    r.startTime = 1262304000;
    r.endTime = 1262305800;
    return r;
  }

  // The line of the worked example with its values replaced as given.
  static std::u16string Line(const std::vector<std::u16string>& values,
                             std::u16string_view startTag = u"B4b",
                             std::u16string_view endTag = u"B4b") {
    // The tag, then the values joined by bars with no bar before or after them, then the tag
    // again. The last value runs straight into the end tag, so "X" followed by "B4b" gives "XB4b".
    std::u16string line(startTag);
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) line += u'|';
      line += values[i];
    }
    return line.append(endTag);
  }
  // Thirteen values in V4 order: product id, version, site key, server name, host, host SID, user,
  // user SID, start, end, process id, features and client attributes. Tests replace index 0, 2,
  // 10, 11 and 12. The two "0" values stand for the default site key and the default server.
  static std::vector<std::u16string> V4Values() {
    return {u"1001",         u"8.11.7",       u"0",    u"0",   u"PC1", u"HS", u"U1", u"US",
            u"001262304000", u"001262305800", u"4242", u"A;B", u"X"};
  }

  // Expects ToLogLine to return 0 and returns the text up to its NUL. On failure ToLogLine leaves
  // line[0] as NUL, so the result is empty.
  std::u16string Compose(const UsageRecord& r) {
    char16_t line[kLogLineCapacity];
    EXPECT_EQ(0, r.ToLogLine(line, kLogLineCapacity));
    return line;
  }

  test::RegistrySandbox store;
  test::CaptureLogger logger;
};

TEST_F(UsageRecordTest, WorkedExampleComesOutByteForByte) {
  // With this server configured, a ServerName equal to it is written as "0".
  ASSERT_EQ(0, WriteServer(u"lic.example", false, 0));
  UsageRecord r;
  r.SetIdentity(u"PC1", u"HS", u"U1", u"US");
  r.productID = 1001;
  CopyCut(r.Version, u"8.11.7");
  CopyCut(r.ActKey, u"1");  // the default site key when none is configured
  CopyCut(r.ServerName, u"lic.example");
  r.startTime = 1262304000;
  r.endTime = 1262305800;
  r.processID = 4242;
  r.SetFeatureString(u"A|B");
  CopyCut(r.ClientAttributes, u"X");
  // Site key "1" and server "lic.example" both come out as "0". The times are zero-padded to 12
  // digits, and the feature bars are written as semicolons.
  const std::u16string expected =
      u"B4b1001|8.11.7|0|0|PC1|HS|U1|US|001262304000|001262305800|4242|A;B|XB4b";
  EXPECT_EQ(Narrow(expected), Narrow(Compose(r)));

  // Empty site key and server name are written as the defaults too.
  r.ActKey[0] = u'\0';
  r.ServerName[0] = u'\0';
  EXPECT_EQ(Narrow(expected), Narrow(Compose(r)));

  // A configured default site key is the one compared with.
  store.SetString(platform::RegistryRoot::LocalMachine, kBaseKey, kSiteKeyValue, u"SITE-A");
  CopyCut(r.ActKey, u"SITE-A");
  EXPECT_EQ(Narrow(expected), Narrow(Compose(r)));
  CopyCut(r.ActKey, u"1");
  EXPECT_NE(std::u16string::npos, Compose(r).find(u"|8.11.7|1|0|"));
}

TEST_F(UsageRecordTest, FullRecordRoundTrips) {
  UsageRecord written = FullRecord();
  // runType and duration are not part of the line, so the record read back has 0 in both.
  written.runType = kRunTypeServer;
  written.duration = 1800;
  ASSERT_TRUE(written.Validate());
  const std::u16string line = Compose(written);

  UsageRecord read;
  ASSERT_EQ(0, read.InitFromLogLine(line));
  EXPECT_TRUE(read.IsValid);
  // The second argument lets duration and IsValid differ. Here the duration is 1800 in the written
  // record and 0 in the record read back.
  EXPECT_TRUE(read.Matches(written, true, false));
  EXPECT_EQ(written.startTime, read.startTime);
  EXPECT_EQ(written.endTime, read.endTime);
  EXPECT_EQ(0, read.runType);
  EXPECT_EQ(0u, read.duration);
  // The full record holds no default values, so composing the record read back gives exactly the
  // same line.
  EXPECT_EQ(Narrow(line), Narrow(Compose(read)));
  EXPECT_TRUE(logger.Contains(kInfo, u"Parsing license line '" + line + u"'"));
  EXPECT_TRUE(logger.Contains(kInfo, u"Found V4 log line"));
}

TEST_F(UsageRecordTest, DefaultsComeBackAsTheDefaultsCurrentAtReading) {
  ASSERT_EQ(0, WriteServer(u"old.example", false, 0));
  UsageRecord r = FullRecord();
  CopyCut(r.ServerName, u"old.example");
  CopyCut(r.ActKey, u"1");
  const std::u16string line = Compose(r);
  // Both the site key "1" and the then-configured server were written as "0".
  EXPECT_NE(std::u16string::npos, line.find(u"|8.11.7|0|0|"));

  ASSERT_EQ(0, WriteServer(u"new.example", false, 0));
  store.SetString(platform::RegistryRoot::LocalMachine, kBaseKey, kSiteKeyValue, u"SITE-B");
  store.SetString(platform::RegistryRoot::LocalMachine,
                  std::u16string(kBaseKey) + u"\\Applications\\1001", kSiteKeyValue, u"SITE-1001");
  UsageRecord read;
  // "0" resolves to whatever is configured when the line is read: the new server and SITE-B. The
  // default is SITE-B and not "1", so the product's SITE-1001 key is not used.
  ASSERT_EQ(0, read.InitFromLogLine(line));
  EXPECT_EQ(u"new.example", std::u16string(read.ServerName));
  EXPECT_EQ(u"SITE-B", std::u16string(read.ActKey));
}

TEST_F(UsageRecordTest, SiteKeyOneIsReplacedByTheProductsSiteKey) {
  store.SetString(platform::RegistryRoot::LocalMachine,
                  std::u16string(kBaseKey) + u"\\Applications\\1001", kSiteKeyValue, u"SITE-1001");
  std::vector<std::u16string> values = V4Values();
  // With no default configured, "0" reads as "1", and "1" is replaced by the value under
  // Applications\1001. The 1001 comes from the product id in values[0].
  for (const char16_t* key : {u"1", u"0"}) {  // "0" is the default site key "1" here
    values[2] = key;
    UsageRecord read;
    ASSERT_EQ(0, read.InitFromLogLine(Line(values)));
    EXPECT_EQ(u"SITE-1001", std::u16string(read.ActKey)) << Narrow(key);
  }
}

TEST_F(UsageRecordTest, FeatureStringBarsAreWrittenAsSemicolonsAndReadBack) {
  UsageRecord r = FullRecord();
  // SetFeatureString upper-cases its input.
  r.SetFeatureString(u"a|b");
  EXPECT_EQ(u"A|B", std::u16string(r.FeatureString));
  EXPECT_NE(std::u16string::npos, Compose(r).find(u"|A;B|"));

  std::vector<std::u16string> values = V4Values();
  // On reading, semicolons become bars and the text is upper-cased.
  values[11] = u"a;b;c";
  UsageRecord read;
  ASSERT_EQ(0, read.InitFromLogLine(Line(values)));
  EXPECT_EQ(u"A|B|C", std::u16string(read.FeatureString));
}

TEST_F(UsageRecordTest, NumbersAreReadWithTheirBase) {
  struct Case {
    const char16_t* text;
    int32_t product;
  } cases[] = {
      {u"0x10", 16},
      {u"0X1f", 31},
      {u"010", 8},
      {u"16", 16},
      {u" +7", 7},
      {u"-5", -5},
      {u"0x", 0},
      {u"12abc", 12},
      {u"99999999999", 2147483647},
      {u"-99999999999", -2147483647 - 1},
  };
  // Both the product id at index 0 and the process id at index 10 are parsed the same way. A 0x or
  // 0X prefix means hex and a leading 0 means octal. Leading blanks and a sign are taken, digits
  // stop at the first non-digit, and overflow saturates at the int32 limits.
  for (const Case& c : cases) {
    std::vector<std::u16string> values = V4Values();
    values[0] = c.text;
    values[10] = c.text;
    UsageRecord read;
    ASSERT_EQ(0, read.InitFromLogLine(Line(values))) << Narrow(c.text);
    EXPECT_EQ(c.product, read.productID) << Narrow(c.text);
    // processID is unsigned and receives the same bits, so "-5" gives 4294967291.
    EXPECT_EQ(static_cast<uint32_t>(c.product), read.processID) << Narrow(c.text);
  }
}

TEST_F(UsageRecordTest, NonNumericNumbersGiveAnInvalidRecord) {
  std::vector<std::u16string> values = V4Values();
  values[0] = u"abc";
  values[10] = u"";
  UsageRecord read;
  // Unparsable numbers do not make the line fail. The line still returns 0, but each bad number
  // logs its own rule and the record is invalid.
  ASSERT_EQ(0, read.InitFromLogLine(Line(values)));
  EXPECT_FALSE(read.IsValid);
  EXPECT_TRUE(logger.Contains(kDebug, u"License: Invalid due to Product ID"));
  EXPECT_TRUE(logger.Contains(kDebug, u"License: Invalid due to Process ID"));
}

TEST_F(UsageRecordTest, TagsAndLengthDecideTheGeneration) {
  // A line of 35 characters is rejected before its tags are examined, and logged at debug level as
  // a bad log line.
  const std::u16string shortLine = u"B4b1|2|3|4|5|6|7|8|9|10|11|12|13B4b";
  ASSERT_EQ(35u, shortLine.size());
  struct Case {
    const char* name;
    std::u16string line;
    int32_t result;
    int32_t severity;
    std::u16string message;
  } cases[] = {
      {"35 characters", shortLine, 0x8000, kDebug, u"bad log line '" + shortLine + u"'"},
      {"no bar", u"B4b" + std::u16string(40, u'x') + u"B4b", 0x8000, kDebug,
       u"bad log line 'B4b" + std::u16string(40, u'x') + u"B4b'"},
      {"mismatched", Line(V4Values(), u"B4b", u"B3b"), 0x8000, kWarning,
       u"InitFromLogLine: Bad tags on log line"},
      {"future", Line(V4Values(), u"B7b", u"B7b"), 0, kInfo, u"Found future log line"},
      {"lower-case tags", Line(V4Values(), u"b4b", u"b4b"), 0, kInfo, u"Found future log line"},
      {"V1", Line(V4Values(), u"B1b", u"B1b"), 0, kInfo,
       u"Parsing license line '" + Line(V4Values(), u"B1b", u"B1b") + u"'"},
      {"LF after a mismatched end", Line(V4Values()) + u"x\n", 0x8000, kWarning,
       u"InitFromLogLine: Bad tags on log line"},
  };
  // Whatever the outcome, the record stays invalid with product id 0. Future-tagged lines,
  // lower-case tags and B1b lines return 0 but are not decoded into fields.
  for (const Case& c : cases) {
    logger.Clear();
    UsageRecord read;
    EXPECT_EQ(c.result, read.InitFromLogLine(c.line)) << c.name;
    EXPECT_TRUE(logger.Contains(c.severity, c.message)) << c.name;
    EXPECT_FALSE(read.IsValid) << c.name;
    EXPECT_EQ(0, read.productID) << c.name;
  }
}

TEST_F(UsageRecordTest, LineBreaksAfterTheEndTagAreAccepted) {
  // A trailing LF or CRLF is stripped. ClientAttributes then reads "X", so the break is not part
  // of the last value.
  for (const char16_t* ending : {u"\n", u"\r\n"}) {
    UsageRecord read;
    ASSERT_EQ(0, read.InitFromLogLine(Line(V4Values()) + ending));
    EXPECT_TRUE(read.IsValid);
    EXPECT_EQ(u"X", std::u16string(read.ClientAttributes));
  }
  UsageRecord read;  // a carriage return alone is not a line break
  // After the end tag a lone CR remains, so the tags do not match and the line gives 0x8000.
  EXPECT_EQ(0x8000, read.InitFromLogLine(Line(V4Values()) + u"\r"));
}

TEST_F(UsageRecordTest, ValueCountMustMatchTheTable) {
  std::vector<std::u16string> more = V4Values();
  more.push_back(u"EXTRA");
  UsageRecord read;
  // One value more than the V4 table gives 0x8000, with a warning that names the extra token.
  EXPECT_EQ(0x8000, read.InitFromLogLine(Line(more)));
  EXPECT_TRUE(logger.Contains(
      kWarning, u"Parsing too much log string; token (EXTRA) in '" + Line(more) + u"'"));
  EXPECT_FALSE(read.IsValid);

  std::vector<std::u16string> fewer = V4Values();
  fewer.pop_back();
  // One value fewer gives a warning that names the missing field, here ClientAttributes.
  EXPECT_EQ(0x8000, read.InitFromLogLine(Line(fewer)));
  EXPECT_TRUE(
      logger.Contains(kWarning, u"Missing token (ClientAttributes) in '" + Line(fewer) + u"'"));
  EXPECT_FALSE(read.IsValid);

  // Empty values between separators count.
  std::vector<std::u16string> empties = V4Values();
  empties[12] = u"";
  // An empty last value still counts as the thirteenth value.
  EXPECT_EQ(0, read.InitFromLogLine(Line(empties)));
  EXPECT_TRUE(read.IsValid);
}

TEST_F(UsageRecordTest, OlderGenerationsAreRead) {
  ASSERT_EQ(0, WriteServer(u"lic.example", false, 0));
  // V2 lines have eleven values, with no server name and no client attributes. The server is taken
  // from the configured one and the attributes are left empty.
  const std::u16string v2 =
      u"B2b1001|8.11.7|SITE|PC1|HS|U1|US|001262304000|001262305800|4242|a;bB2b";
  UsageRecord read;
  ASSERT_EQ(0, read.InitFromLogLine(v2));
  EXPECT_TRUE(logger.Contains(kInfo, u"Found V2 log line"));
  EXPECT_TRUE(read.IsValid);
  EXPECT_EQ(u"lic.example", std::u16string(read.ServerName));
  EXPECT_EQ(u"", std::u16string(read.ClientAttributes));
  EXPECT_EQ(u"PC1", std::u16string(read.hostname));
  // V2 features use semicolons too and come back upper-cased with bars.
  EXPECT_EQ(u"A|B", std::u16string(read.FeatureString));
  EXPECT_EQ(4242u, read.processID);

  // V3 adds the server name after the site key, for twelve values, and still has no client
  // attributes.
  const std::u16string v3 =
      u"B3b1001|8.11.7|SITE|srv.example|PC1|HS|U1|US|001262304000|001262305800|4242|FB3b";
  ASSERT_EQ(0, read.InitFromLogLine(v3));
  EXPECT_TRUE(logger.Contains(kInfo, u"Found V3 log line"));
  EXPECT_TRUE(read.IsValid);
  EXPECT_EQ(u"srv.example", std::u16string(read.ServerName));
  EXPECT_EQ(u"F", std::u16string(read.FeatureString));
  EXPECT_EQ(u"", std::u16string(read.ClientAttributes));

  // A V4 line's values in a V3 frame: one too many.
  EXPECT_EQ(0x8000, read.InitFromLogLine(Line(V4Values(), u"B3b", u"B3b")));
}

TEST_F(UsageRecordTest, ValidationRules) {
  struct Case {
    const char* name;
    int64_t start, end;
    bool valid;
    const char16_t* message;
  } cases[] = {
      {"equal times", 1262304000, 1262304000, true, nullptr},
      {"largest end", 1262304000, 5000000000, true, nullptr},
      {"end too large", 1262304000, 5000000001, false,
       u"License: Invalid due to oversize Start or End time"},
      {"start too large", 5000000001, 5000000001, false,
       u"License: Invalid due to oversize Start or End time"},
      {"end before start", 1262305800, 1262304000, false,
       u"License: Invalid due to End before Start"},
      {"no start", 0, 1262304000, false, u"License: Invalid due to Start or End time"},
      {"negative start", -5, 1262304000, false, u"License: Start Time (-5) is invalid"},
      {"negative end", -7, -6, false, u"License: End Time (-6) is invalid"},
  };
  // An end time up to 5000000000 is accepted and may equal the start. A larger time, an end before
  // the start, a zero start or a negative time each fail with their own debug message.
  for (const Case& c : cases) {
    logger.Clear();
    UsageRecord r = FullRecord();
    r.startTime = c.start;
    r.endTime = c.end;
    EXPECT_EQ(c.valid, r.Validate()) << c.name;
    EXPECT_EQ(c.valid, r.IsValid) << c.name;
    if (c.message != nullptr) {
      EXPECT_TRUE(logger.Contains(kDebug, c.message)) << c.name;
    }
    // A valid record logs nothing at debug level.
    if (c.valid) {
      EXPECT_TRUE(logger.Texts(kDebug).empty()) << c.name;
    }
  }
}

TEST_F(UsageRecordTest, ValidationLogsEveryFailedRule) {
  UsageRecord r;
  r.Clear();
  // Clear sets processID to the current process id, so it is zeroed here to make the process id
  // rule fail too.
  r.processID = 0;
  EXPECT_FALSE(r.Validate());
  // The four failures are logged in this fixed order, one message per failed rule.
  EXPECT_EQ((std::vector<std::u16string>{
                u"License: Invalid due to Version",
                u"License: Invalid due to Start or End time",
                u"License: Invalid due to Process ID",
                u"License: Invalid due to Product ID",
            }),
            logger.Texts(kDebug));

  // Identity is required only by the second form, without a message.
  UsageRecord anonymous = FullRecord();
  // Validate does not look at the user SID. ValidateWithIdentity does, clears IsValid and logs
  // nothing.
  anonymous.userSID[0] = u'\0';
  logger.Clear();
  EXPECT_TRUE(anonymous.Validate());
  EXPECT_FALSE(anonymous.ValidateWithIdentity());
  EXPECT_FALSE(anonymous.IsValid);
  EXPECT_TRUE(logger.Texts(kDebug).empty());
  EXPECT_TRUE(FullRecord().ValidateWithIdentity());
}

TEST_F(UsageRecordTest, ValuesThatWouldBreakTheLineFailValidationAndAreNotWritten) {
  struct Case {
    const char* name;
    // Returns the record's own array so that CopyCut can write into it with the matching capacity.
    char16_t* (*field)(UsageRecord&);
    std::size_t capacity;
    const char16_t* text;
    const char16_t* fieldName;
  } cases[] = {
      {"bar in version", [](UsageRecord& r) { return r.Version; }, kVersionCapacity, u"8|1",
       u"Version"},
      {"bar in site key", [](UsageRecord& r) { return r.ActKey; }, kActKeyCapacity, u"a|b",
       u"ActKey"},
      {"LF in server", [](UsageRecord& r) { return r.ServerName; }, kServerNameCapacity, u"srv\nx",
       u"ServerName"},
      {"CR in host", [](UsageRecord& r) { return r.hostname; }, kHostNameCapacity, u"pc\r",
       u"HostName"},
      {"bar in host SID", [](UsageRecord& r) { return r.hostSID; }, kHostSidCapacity, u"|",
       u"HostSID"},
      {"bar in user", [](UsageRecord& r) { return r.userName; }, kUserNameCapacity, u"a|b",
       u"UserName"},
      {"LF in user SID", [](UsageRecord& r) { return r.userSID; }, kUserSidCapacity, u"\n",
       u"UserSID"},
      {"LF in features", [](UsageRecord& r) { return r.FeatureString; }, kFeatureStringCapacity,
       u"A|B\n", u"FeatureString"},
      {"bar in attributes", [](UsageRecord& r) { return r.ClientAttributes; },
       kClientAttributesFieldCapacity, u"k=v|w", u"ClientAttributes"},
  };
  for (const Case& c : cases) {
    logger.Clear();
    UsageRecord r = FullRecord();
    // Each case puts a bar, CR or LF into one field of an otherwise valid record.
    CopyCut(c.field(r), c.capacity, c.text);
    EXPECT_FALSE(r.Validate()) << c.name;
    EXPECT_EQ(
        std::vector<std::u16string>{
            std::u16string(u"License: Invalid due to a vertical bar or line break in ") +
            c.fieldName},
        logger.Texts(kDebug))
        << c.name;
    char16_t line[kLogLineCapacity];
    // ToLogLine refuses such a record, leaves the buffer empty and logs exactly one error.
    EXPECT_EQ(0x8000, r.ToLogLine(line, kLogLineCapacity)) << c.name;
    EXPECT_EQ(u'\0', line[0]) << c.name;
    EXPECT_EQ(1u, logger.Texts(kError).size()) << c.name;
  }
}

TEST_F(UsageRecordTest, ComposingStaysWithinTheBufferCapacity) {
  UsageRecord r = FullRecord();
  // Budget 40 - 4 = 36: the product id costs 5, the version of 31 characters costs 32 > 31.
  CopyCut(r.Version, u"8.11.7.2024.1234567890123456789");
  // The buffer is larger than the capacity passed, and its '#' filler shows whether anything was
  // written past unit 40.
  std::vector<char16_t> buffer(60, u'#');
  EXPECT_EQ(0x8000, r.ToLogLine(buffer.data(), 40));
  EXPECT_EQ(std::vector<std::u16string>{u"Insufficient space to create line at item Version "
                                        u"value 8.11.7.2024.1234567890123456789"},
            logger.Texts(kError));
  // On failure only the first unit is set to NUL, and units from 40 on are untouched.
  EXPECT_EQ(u'\0', buffer[0]);
  for (std::size_t i = 40; i < buffer.size(); ++i)
    ASSERT_EQ(u'#', buffer[i]) << i;

  // The thirteen values fit the budget exactly, but the end tag does not.
  UsageRecord tight;
  tight.Clear();
  tight.productID = 1;
  // Costs: 2 + (2+2+...): ProductId "1", Version "", ActKey "0", ServerName "0", four empty
  // identity texts, two 12-digit times, ProcessID "1", FeatureString "", ClientAttributes "".
  const std::size_t fixed = 2 + 1 + 2 + 2 + 4 * 1 + 2 * 13 + 2 + 1 + 1;  // 41
  tight.processID = 1;
  logger.Clear();
  // With capacity 47 every value is placed, but the end tag is refused.
  std::vector<char16_t> exact(fixed + 4 + 2, u'#');
  EXPECT_EQ(0x8000, tight.ToLogLine(exact.data(), fixed + 4 + 2));
  EXPECT_EQ(std::vector<std::u16string>{u"Insufficient space to create line final tag"},
            logger.Texts(kError));
  char16_t fits[fixed + 4 + 3];
  // One more unit, 48, is enough for this 46-character line.
  EXPECT_EQ(0, tight.ToLogLine(fits, fixed + 4 + 3));
  EXPECT_EQ(u"B4b1||0|0|||||000000000000|000000000000|1||B4b", std::u16string(fits));

  // A capacity of 3 and a null buffer are both rejected.
  EXPECT_EQ(0x8000, tight.ToLogLine(fits, 3));
  EXPECT_EQ(0x8000, tight.ToLogLine(nullptr, kLogLineCapacity));
}

TEST_F(UsageRecordTest, MergeWithinTheTolerance) {
  UsageRecord first = FullRecord();
  first.startTime = 1262304000;
  first.endTime = 1262305800;
  struct Case {
    const char* name;
    int64_t laterStart, laterEnd;
    bool merged;
    int64_t end;
  } cases[] = {
      {"120 seconds after", 1262305920, 1262307720, true, 1262307720},
      {"121 seconds after", 1262305921, 1262307720, false, 1262305800},
      {"overlapping, ending earlier", 1262304100, 1262304200, true, 1262304200},
      {"starting earlier", 1262303999, 1262307720, false, 1262305800},
  };
  // With tolerance 2, a later record starting up to 120 seconds after the end is merged, and 121
  // seconds is too far. An overlapping later record also merges, and the end becomes its end even
  // when that is earlier. A later record starting before the first one's start is refused. The
  // start time is never changed.
  for (const Case& c : cases) {
    logger.Clear();
    UsageRecord r = first;
    UsageRecord later = FullRecord();
    later.processID = 7;  // ignored
    later.duration = 60;  // ignored
    later.startTime = c.laterStart;
    later.endTime = c.laterEnd;
    EXPECT_EQ(c.merged, r.Merge(later, 2)) << c.name;
    EXPECT_EQ(c.end, r.endTime) << c.name;
    EXPECT_EQ(first.startTime, r.startTime) << c.name;
  }
  UsageRecord r = first;
  UsageRecord later = FullRecord();
  later.startTime = 1262305920;
  later.endTime = 1262307720;
  logger.Clear();
  ASSERT_TRUE(r.Merge(later, 2));
  // The info message gives both time pairs and the tolerance.
  EXPECT_EQ(std::vector<std::u16string>{u"Merged License (1262304000, 1262305800) "
                                        u"(1262305920, 1262307720) 2"},
            logger.Texts(kInfo));
  // r now ends at 1262307720 from the merge. A start before r's start is refused with a warning
  // that shows r's current times.
  later.startTime = 1262300000;
  EXPECT_FALSE(r.Merge(later, 2));
  EXPECT_EQ(std::vector<std::u16string>{u"Trying to merge older license (1262304000, "
                                        u"1262307720) (1262300000, 1262307720) 2"},
            logger.Texts(kWarning));

  UsageRecord other = FullRecord();
  other.SetFeatureString(u"OTHER");
  other.startTime = 1262305900;
  other.endTime = 1262309000;
  // A different feature string blocks the merge even though the times fit.
  EXPECT_FALSE(r.Merge(other, 2));
}

TEST_F(UsageRecordTest, MatchesComparesTextsExactly) {
  const UsageRecord base = FullRecord();
  UsageRecord r = base;
  EXPECT_TRUE(r.Matches(base, false, false));
  // Host names are compared case-sensitively, so "pc1.example" differs from "PC1.example".
  CopyCut(r.hostname, u"pc1.example");
  EXPECT_FALSE(r.Matches(base, true, true));
  r = base;
  r.processID = 1;
  EXPECT_FALSE(r.Matches(base, false, false));
  // The third argument lets processID differ.
  EXPECT_TRUE(r.Matches(base, false, true));
  r = base;
  r.duration = 5;
  EXPECT_FALSE(r.Matches(base, false, false));
  // The second argument lets duration and IsValid differ. No flag lets productID differ.
  EXPECT_TRUE(r.Matches(base, true, false));
  r = base;
  r.IsValid = !base.IsValid;
  EXPECT_FALSE(r.Matches(base, false, false));
  EXPECT_TRUE(r.Matches(base, true, false));
  r = base;
  r.productID = 2;
  EXPECT_FALSE(r.Matches(base, true, true));
}

TEST_F(UsageRecordTest, ClearingAndFilling) {
  UsageRecord r = FullRecord();
  r.duration = 5;
  r.IsValid = true;
  // Clear resets every field and fills processID with the current process id.
  r.Clear();
  EXPECT_FALSE(r.IsValid);
  EXPECT_EQ(0, r.productID);
  EXPECT_EQ(0, r.startTime);
  EXPECT_EQ(0u, r.duration);
  EXPECT_EQ(u"", std::u16string(r.FeatureString));
  EXPECT_EQ(platform::CurrentProcessId(), r.processID);

  r.ClearAndStamp(1262304000);
  EXPECT_EQ(1262304000, r.startTime);
  // Without an argument the start becomes the current time, which is checked only to be later than
  // 1600000000.
  r.ClearAndStamp();
  EXPECT_GT(r.startTime, 1600000000);

  // A null SID leaves that field empty.
  r.SetIdentity(u"H", nullptr, u"U", nullptr);
  EXPECT_EQ(u"H", std::u16string(r.hostname));
  EXPECT_EQ(u"", std::u16string(r.hostSID));
  EXPECT_EQ(u"U", std::u16string(r.userName));

  // Longer texts are cut to capacity - 1.
  r.SetFeatureString(std::u16string(2000, u'f').c_str());
  // Cut to capacity minus 1, here 1023 characters, and upper-cased.
  EXPECT_EQ(std::u16string(1023, u'F'), std::u16string(r.FeatureString));
  // A null feature string leaves the previous value in place.
  r.SetFeatureString(nullptr);
  EXPECT_EQ(1023u, std::u16string(r.FeatureString).size());

  UsageRecord copy;
  UsageRecord source = FullRecord();
  CopyCut(source.FeatureString, u"lower|case");
  source.runType = kRunTypeClient;
  source.duration = 900;
  // CopyFrom also upper-cases FeatureString and copies runType and duration.
  copy.CopyFrom(source);
  EXPECT_EQ(u"LOWER|CASE", std::u16string(copy.FeatureString));
  EXPECT_EQ(kRunTypeClient, copy.runType);
  EXPECT_EQ(900u, copy.duration);
  // The copy holds LOWER|CASE, which differs from FullRecord's PRO|EXTRA.
  EXPECT_FALSE(copy.Matches(FullRecord(), true, false));
  CopyCut(source.FeatureString, u"LOWER|CASE");
  EXPECT_TRUE(copy.Matches(source, false, false));
}

TEST_F(UsageRecordTest, ExpiryIsStrictlyAfterTheEnd) {
  UsageRecord r = FullRecord();
  // A record counts as expired only when the given time is strictly after endTime. Without an
  // argument the current time is used, which is long after the 2010 end.
  EXPECT_FALSE(r.IsExpired(r.endTime));
  EXPECT_TRUE(r.IsExpired(r.endTime + 1));
  EXPECT_TRUE(r.IsExpired());
}

TEST_F(UsageRecordTest, FillIdentityFillsOnlyEmptyFields) {
  UsageRecord r;
  r.Clear();
  // A userName that is already set must survive FillIdentity.
  CopyCut(r.userName, u"KEPT\\user");
  r.FillIdentity();
  EXPECT_NE(u"", std::u16string(r.hostname));
  EXPECT_NE(u"", std::u16string(r.hostSID));
  EXPECT_EQ(u"KEPT\\user", std::u16string(r.userName));
  EXPECT_NE(u"", std::u16string(r.userSID));
  EXPECT_NE(u"", std::u16string(r.ClientAttributes));

  UsageRecord kept = FullRecord();
  kept.FillIdentity();
  // A record with every identity field set is left unchanged.
  EXPECT_TRUE(kept.Matches(FullRecord(), false, false));
}

TEST_F(UsageRecordTest, DumpWritesEveryField) {
  UsageRecord r = FullRecord();
  // Every field is logged at debug level with a "License: " prefix and times as UTC text. IsValid
  // is 0 because the record was never validated. The closing rule ends with a newline.
  r.Dump();
  const std::u16string rule = u"License: ==============================================";
  EXPECT_EQ((std::vector<std::u16string>{
                rule,
                u"License: IsValid=0",
                u"License: productID=1001",
                u"License: Version=8.11.7",
                u"License: ActKey=SITE-42",
                u"License: ServerName=licensing.example",
                u"License: hostname=PC1.example",
                u"License: hostSID=S-1-5-21-1-2-3",
                u"License: startTime=2010-01-01T00:00",
                u"License: endTime=2010-01-01T00:30",
                u"License: duration=0",
                u"License: userName=PC1\\anna",
                u"License: userSID=S-1-5-21-1-2-3-1001",
                u"License: processID=4242",
                u"License: FeatureString=PRO|EXTRA",
                u"License: ClientAttributes=osver=10.0.0.0,arch=1",
                rule + u"\n",
            }),
            logger.Texts(kDebug));
}

TEST_F(UsageRecordTest, TimeTexts) {
  struct Case {
    int64_t time;
    const char16_t* text;
  } cases[] = {
      {1262304000, u"2010-01-01T00:00"}, {951825599, u"2000-02-29T11:59"},
      {0, u"1970-01-01T00:00"},          {kLastCalendarTime, u"3000-12-31T23:59"},
      {4102444800, u"2100-01-01T00:00"},
  };
  // Times are shown to the minute: 951825599 falls at 11:59:59 and shows 11:59. kLastCalendarTime
  // is the last accepted time.
  for (const Case& c : cases) {
    char16_t text[kTimeTextCapacity];
    EXPECT_EQ(Narrow(c.text), Narrow(FormatUtcTimeText(c.time, text, kTimeTextCapacity)));
  }
  EXPECT_TRUE(logger.Texts(kError).empty());
  // A negative time or one past kLastCalendarTime gives the fixed invalid text and logs an error.
  for (int64_t bad : {int64_t{-1}, kLastCalendarTime + 1}) {
    char16_t text[kHeartbeatTimeTextCapacity];
    EXPECT_EQ(u"0000-00-00InvalidTime",
              std::u16string(FormatUtcTimeText(bad, text, kHeartbeatTimeTextCapacity)));
    EXPECT_TRUE(logger.Contains(kError, u"ERROR getting formatted time string '" +
                                            Utf8ToUtf16(std::to_string(bad)) + u"'"));
  }
}

TEST_F(UsageRecordTest, TimeTokens) {
  char16_t token[kTimeTokenCapacity];
  FormatTimeToken(1262304000, token, kTimeTokenCapacity);
  // Time tokens are zero-padded to 12 digits, and longer values are written in full, not cut.
  EXPECT_EQ(u"001262304000", std::u16string(token));
  FormatTimeToken(5000000000, token, kTimeTokenCapacity);
  EXPECT_EQ(u"005000000000", std::u16string(token));
  FormatTimeToken(123456789012345, token, kTimeTokenCapacity);
  EXPECT_EQ(u"123456789012345", std::u16string(token));

  struct Case {
    const char16_t* token;
    int64_t value;
    bool error;
  } cases[] = {
      {u"001262304000", 1262304000, false},
      {u"0", 0, false},
      {u"000000000000", 0, false},
      {u" 42", 42, false},
      {u"+42x", 42, false},
      {u"-1", -1, true},  // the maximum
      {u"abc", 0, true},
      {u"", 0, true},
      {u" 0", 0, true},
      {u"99999999999999999999999", -1, true},
  };
  // Each case pairs a token with the value ReadTimeToken returns and whether it logs a decoding
  // error. Leading blanks, a sign and trailing junk are tolerated. An overflowing token gives -1.
  for (const Case& c : cases) {
    logger.Clear();
    EXPECT_EQ(c.value, ReadTimeToken(c.token)) << Narrow(c.token);
    EXPECT_EQ(c.error, logger.Contains(kError, u"ERROR decoding time string '" +
                                                   std::u16string(c.token) + u"'"))
        << Narrow(c.token);
  }
}

TEST_F(UsageRecordTest, DamagedLinesGiveInvalidRecordsWithoutACrash) {
  std::vector<std::u16string> lines = {
      u"",
      u"B4b",
      u"B4bB4b",
      u"||||||||||||||||||||||||||||||||||||||||",
      u"B4b||||||||||||||||||||||||||||||||||||||B4b",
      u"B4b|||||||||||||||||||||||||||||||||||||||||||||||||||||||||||||||||||||||||||B4b",
      u"B4b1001|8.11.7|0|0|PC1|HS|U1|US|garbage|more garbage|4242|A;B|XB4b",
      u"B4b1001|8.11.7|0|0|PC1|HS|U1|US|001262305800|001262304000|4242|A;B|XB4b",
      u"B2b1001|8.11.7|0|0|PC1|HS|U1|US|001262304000|001262305800|4242|A;B|XB2b",
      u"\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n|\n",
      u"B4b\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r|B4b\r\n",
  };
  // A NUL ends the line: what follows it is not read.
  std::u16string withNul = Line(V4Values());
  // The NUL at index 20 ends the line early, so the end tag is missing and the line gives 0x8000.
  withNul[20] = u'\0';
  lines.push_back(withNul);
  // A very long line: values longer than their fields are cut.
  std::vector<std::u16string> huge = V4Values();
  // Values of 2,500,000 characters are cut to their field capacity minus 1, and the line is still
  // accepted.
  huge[1] = std::u16string(2'500'000, u'9');
  huge[11] = std::u16string(2'500'000, u'F');
  lines.push_back(Line(huge));
  std::u16string unpaired = Line(V4Values());
  // An unpaired UTF-16 high surrogate is put in the middle of an otherwise good line.
  unpaired[25] = char16_t{0xD800};
  lines.push_back(unpaired);

  for (const std::u16string& line : lines) {
    UsageRecord read;
    read.InitFromLogLine(line);
    // Only short lines must come out invalid. The huge line decodes into a valid record.
    EXPECT_FALSE(read.IsValid && line.size() < 1000) << Narrow(line);
  }
  UsageRecord read;
  EXPECT_EQ(0x8000, read.InitFromLogLine(withNul));
  EXPECT_EQ(0, read.InitFromLogLine(Line(huge)));
  EXPECT_EQ(kVersionCapacity - 1, std::u16string(read.Version).size());
  EXPECT_EQ(kFeatureStringCapacity - 1, std::u16string(read.FeatureString).size());
  // A null line pointer is rejected with 0x8000.
  EXPECT_EQ(0x8000, read.InitFromLogLine(static_cast<const char16_t*>(nullptr)));
}

}  // namespace
}  // namespace korvex
