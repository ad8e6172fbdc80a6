// The XML document wrapper, the SOAP request and results documents and the upload body, without
// a network: the texts both targets must produce and the checks of a reply.
#include "webservice/soap_documents.h"

#include <gtest/gtest.h>

#include <string>

#include "base/status_codes.h"
#include "base/text.h"
#include "metering/sample_record.h"
#include "platform/com_scope.h"
#include "support/capture_logger.h"
#include "webservice/lookups.h"
#include "webservice/service_constants.h"
#include "webservice/soap_function.h"
#include "webservice/xml_document.h"

namespace korvex {
namespace {

// The log levels these tests pass to logger.Contains.
constexpr int32_t kError = -1;
constexpr int32_t kInfo = -3;
constexpr int32_t kDebug = -4;

// The envelope and namespace attribute that every expected request text is built from.
const std::u16string kEnvelopeOpen =
    u"<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>";
const std::u16string kEnvelopeClose = u"</soap:Body></soap:Envelope>";
const std::u16string kServiceXmlns = u"xmlns=\"http://www.tarnell.com/plexonserver/webservices/\"";

// Builds the call's request document and returns its text. A failed step is reported by its
// EXPECT, and whatever text was produced is still returned.
std::u16string RequestText(SoapFunction& call) {
  RequestDom request;
  EXPECT_EQ(0, call.LoadDom(request));
  std::u16string text;
  EXPECT_TRUE(request.GetXml(text));
  return text;
}

// A reply in the SOAP envelope with `body` inside its soap:Body.
std::string Reply(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
         "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>" +
         body + "</soap:Body></soap:Envelope>";
}

// The element name R is arbitrary: the reply readers find Status, URL and the rest by name inside
// the service namespace.
std::string InService(const std::string& inner) {
  return "<R xmlns=\"http://www.tarnell.com/plexonserver/webservices/\">" + inner + "</R>";
}

class SoapDocumentsTest : public ::testing::Test {
 protected:
  platform::ComScope com;
  test::CaptureLogger logger;
};

TEST_F(SoapDocumentsTest, RequestTextsAreTheSameOnEveryTarget) {
  SF_GetURL url(u"support", 0);
  EXPECT_EQ(kEnvelopeOpen + u"<GetURL " + kServiceXmlns + u"><urlKey>support</urlKey></GetURL>" +
                kEnvelopeClose,
            RequestText(url));

  // The setting id is written as signed decimal, -7 included.
  SF_GetServerSetting setting(u"SITE-1", -7);
  EXPECT_EQ(kEnvelopeOpen + u"<GetServerSetting " + kServiceXmlns +
                u"><siteActivationKey>SITE-1</siteActivationKey><serverSettingId>-7"
                u"</serverSettingId></GetServerSetting>" +
                kEnvelopeClose,
            RequestText(setting));

  // No arguments: an empty method element. Text is escaped; other characters stay as they are.
  SoapFunction bare(u"Ping", kServiceNamespace, kSupportPathService);
  EXPECT_EQ(kEnvelopeOpen + u"<Ping " + kServiceXmlns + u"/>" + kEnvelopeClose, RequestText(bare));
  SoapFunction escaped(u"Echo", kServiceNamespace, kSupportPathService);
  // '&', '<' and '>' are escaped, while U+00E9 and U+4E2D are written as they are.
  escaped.AddArgument(u"text", u"a&b<c>d \u00e9\u4e2d");
  EXPECT_EQ(kEnvelopeOpen + u"<Echo " + kServiceXmlns +
                u"><text>a&amp;b&lt;c&gt;d \u00e9\u4e2d</text></Echo>" + kEnvelopeClose,
            RequestText(escaped));
}

TEST_F(SoapDocumentsTest, TheActionLineNamesNamespaceAndMethod) {
  SF_GetURL url(u"support", 0);
  // The colon is followed directly by the quoted namespace and method name, with no space.
  EXPECT_EQ(u"SOAPAction:\"http://www.tarnell.com/plexonserver/webservices/GetURL\"",
            std::u16string(url.GetAction()));
  // GetAction returns a pointer and EXPECT_EQ compares addresses here, so repeated calls hand back
  // the same stored text.
  EXPECT_EQ(url.GetAction(), url.GetAction());
  SoapFunction unnamed(u"", kServiceNamespace, kSupportPathService);
  // With an empty method name there is no action: null comes back and a debug message is logged.
  EXPECT_EQ(nullptr, unnamed.GetAction());
  EXPECT_TRUE(logger.Contains(
      kDebug, u"Trying to get SOAP action before namespace and function name are set"));
}

TEST_F(SoapDocumentsTest, UploadBodyHasTheListAndRecordLayout) {
  SoapFunction upload(u"LogUsage", kServiceNamespace, kUsageLoggingService);
  upload.AddArgument(u"clientVersion", u"8.11");
  UsageRecord record = test::SampleRecord(1001, u"pro", 1262304000, 1262307600);
  RequestDom request;
  // A record before the list fails and adds nothing.
  EXPECT_EQ(0x8000, request.AddRecord(upload, record, true));
  // The license list goes inside the single argument element, here clientVersion, carrying the
  // time, count, features and country passed in.
  ASSERT_EQ(0, request.AddLicenses(upload, record, u"2026-12-13", u"1", u"PRO", u"US"));
  // A second list returns 0 but adds nothing: the text below holds only the first.
  EXPECT_EQ(0, request.AddLicenses(upload, record, u"other", u"2", u"X", u"DE"));
  // The flag picks the time format: true writes seconds and a "-00:00" offset, false stops at
  // minutes. 1262304000 is 2010-01-01 00:00 UTC, and 1262307600 is one hour later.
  ASSERT_EQ(0, request.AddRecord(upload, record, true));
  // Emptied client attributes are still written, as cAttrs="".
  CopyCut(record.ClientAttributes, u"");
  ASSERT_EQ(0, request.AddRecord(upload, record, false));
  std::u16string text;
  ASSERT_TRUE(request.GetXml(text));
  const std::u16string rec =
      u"Ver=\"8.11.7\" hID=\"PC1.example\" cSID=\"S-1-5-21-1-2-3\" uID=\"PC1\\anna\" "
      u"uSID=\"S-1-5-21-1-2-3-1001\" ";
  EXPECT_EQ(kEnvelopeOpen + u"<LogUsage " + kServiceXmlns +
                u"><clientVersion>8.11<lics lVer=\"1.0\" pID=\"1001\" aKey=\"SITE-42\" "
                u"cTime=\"2026-12-13\" gDel=\"1\" country=\"US\" fStr=\"PRO\"><rec " +
                rec +
                u"cAttrs=\"osver=10.0.0.0;arch=1;locale=1033\" sTime=\"2010-01-01T00:00:00-00:00\" "
                u"eTime=\"2010-01-01T01:00:00-00:00\"/><rec " +
                rec +
                u"cAttrs=\"\" sTime=\"2010-01-01T00:00\" eTime=\"2010-01-01T01:00\"/></lics>"
                u"</clientVersion></LogUsage>" +
                kEnvelopeClose,
            text);

  // A list needs exactly one argument element to sit in. With two, AddLicenses fails with 0x8000
  // and logs the count.
  SoapFunction two(u"LogUsage", kServiceNamespace, kUsageLoggingService);
  two.AddArgument(u"a", u"1");
  two.AddArgument(u"b", u"2");
  RequestDom other;
  EXPECT_EQ(0x8000, other.AddLicenses(two, record, u"", u"", u"", u""));
  EXPECT_TRUE(logger.Contains(kError, u"Should be only 1 tag when adding licenses (2)"));
}

// The upload written as text must be the document's text, character for character, whatever
// the values hold: the service reads both.
TEST_F(SoapDocumentsTest, UploadTextIsTheDocumentsText) {
  SoapFunction upload(u"LogUsage", kServiceNamespace, kUsageLoggingService);
  upload.AddArgument(u"batchId", u"a&b<c>\"d\"");
  // Values here hold '&', '<', '>', '"', a backslash, non-ASCII text, a character outside the BMP,
  // a tab and line ends. They also include a negative product id and an end time of 5000000001,
  // above 2^32. Both writers are compared on all of these.
  UsageRecord first = test::SampleRecord(-7, u"pro|x", 1262304000, 1262307600);
  CopyCut(first.ActKey, u"K&\"<>");
  UsageRecord second = test::SampleRecord(-7, u"pro|x", 1262307720, 5000000001);
  CopyCut(second.userName, u"DOM\\z\u00fcr\u00e9 \U0001F600\t\r\n");
  CopyCut(second.ClientAttributes, u"a=1;b=<&>;c=\"q\"");

  RequestDom request;
  ASSERT_EQ(0, request.AddLicenses(upload, first, u"c&t", u"2", u"F<S>", u"U\"S"));
  ASSERT_EQ(0, request.AddRecord(upload, first, true));
  ASSERT_EQ(0, request.AddRecord(upload, second, true));
  std::u16string document;
  ASSERT_TRUE(request.GetXml(document));

  std::string records;
  // Each record's text is appended in upload order. The header repeats the list values given to
  // AddLicenses, so both paths start from the same data.
  AppendUsageRecordText(first, {}, true, records);
  AppendUsageRecordText(second, {}, true, records);
  const UsageListHeader header{first.productID, first.ActKey, u"c&t", u"2", u"F<S>", u"U\"S"};
  EXPECT_EQ(RequestBodyText(document), UsageRequestText(upload, header, records));

  // The identity follows the record's own attributes.
  std::string identified;
  // With an id and the false flag, the record ends with the minute-form eTime followed by rID.
  AppendUsageRecordText(first, "0123abc", false, identified);
  EXPECT_TRUE(identified.ends_with("eTime=\"2010-01-01T01:00\" rID=\"0123abc\"/>")) << identified;
}

TEST_F(SoapDocumentsTest, StatusFaultAndValuesOfAReply) {
  // A Status that is not a number gives 0x8000 and a logged error, and so does a missing Status.
  // The message is checked only for a nonzero status. None of these replies holds a fault, so
  // GetFault gives 0x8000 for each.
  struct Case {
    std::string body;
    int32_t status;
    std::u16string message;
  } const cases[] = {
      {InService("<Status>0</Status><Message>ignored</Message>"), 0, u""},
      {InService("<Status>7</Status><Message>no such key</Message>"), 7, u"no such key"},
      {InService("<Status>0x1F</Status>"), 31, u""},
      {InService("<Status>abc</Status>"), 0x8000, u""},
      {InService("<Other>1</Other>"), 0x8000, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    ResultsDom results;
    ASSERT_EQ(0, results.Load(Reply(c.body)));
    std::u16string message;
    EXPECT_EQ(c.status, results.GetStatus(&message, u"Status", u"Message"));
    if (c.status != 0) {
      EXPECT_EQ(c.message, message);
    }
    std::u16string fault;
    EXPECT_EQ(0x8000, results.GetFault(fault));
  }
  EXPECT_TRUE(logger.Contains(kError, u"bad value in status string (string='abc')"));
  EXPECT_TRUE(logger.Contains(kInfo, u"No status node found"));

  ResultsDom faulted;
  ASSERT_EQ(0, faulted.Load(Reply("<soap:Fault><faultcode>soap:Server</faultcode><faultstring>"
                                  "Server was unable to process</faultstring></soap:Fault>" +
                                  InService("<Status>0</Status>"))));
  std::u16string fault;
  // A fault is found even when service results follow it in the body, and its faultstring is
  // returned.
  EXPECT_EQ(0, faulted.GetFault(fault));
  EXPECT_EQ(u"Server was unable to process", fault);

  ResultsDom values;
  ASSERT_EQ(0, values.Load(Reply(InService("<URL>https://x.example/a?b=1&amp;c=2</URL><Empty/>"
                                           "<Item code=\"42\"/>"))));
  char16_t buffer[64];
  // &amp; is decoded. An empty element reads as "", capacity 1 cuts to "" with result 0, and a
  // missing element gives 0x8000.
  EXPECT_EQ(0, values.GetValue(buffer, 64, u"URL"));
  EXPECT_EQ(u"https://x.example/a?b=1&c=2", std::u16string(buffer));
  EXPECT_EQ(0, values.GetValue(buffer, 64, u"Empty"));
  EXPECT_EQ(u"", std::u16string(buffer));
  EXPECT_EQ(0, values.GetValue(buffer, 1, u"URL"));
  EXPECT_EQ(u"", std::u16string(buffer));
  EXPECT_EQ(0, values.GetAttributeValue(buffer, 64, u"Item", u"code"));
  EXPECT_EQ(u"42", std::u16string(buffer));
  EXPECT_EQ(0x8000, values.GetValue(buffer, 64, u"Missing"));
}

TEST_F(SoapDocumentsTest, ReplyDeclarationsAndBytes) {
  struct Case {
    std::string text;
    int32_t result;
    bool utf8Found;
  } const cases[] = {
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?><a>\xc3\xa9</a>", 0, true},
      {"<a>x</a>", 0, false},
      {"<a>x</b>", 0x8000, false},
      {"", 0x8000, false},
  };
  // The log is cleared for each case, so the utf-8 message is judged for that case alone.
  // Mismatched tags and empty text both fail with 0x8000.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    logger.Clear();
    XmlDocument document;
    ASSERT_EQ(0, document.CreateDom());
    EXPECT_EQ(c.result, document.LoadXml(c.text));
    EXPECT_EQ(!c.utf8Found, logger.Contains(kDebug, u"Did not find utf-8 in unicode encoding"));
  }
  bool found = false;
  // The declared encoding is rewritten to utf-16 and found is set. Each bad byte becomes U+0080: a
  // lone 0xFF, and 0xC3 followed by 'x', where 'x' is kept. E4 B8 AD becomes U+4E2D.
  EXPECT_EQ(u"<?xml encoding=\"utf-16\"?>\u00e9\u0080\u0080x\u4e2d",
            DecodeReplyText("<?xml encoding=\"utf-8\"?>\xc3\xa9\xff\xc3x\xe4\xb8\xad", &found));
  EXPECT_TRUE(found);
  // An upper-case UTF-8 attribute with no declaration around it is left unchanged, and found stays
  // false.
  EXPECT_EQ(u"encoding=\"UTF-8\"", DecodeReplyText("encoding=\"UTF-8\"", &found));
  EXPECT_FALSE(found);
  // A three-byte lead with one continuation byte stands for both bytes.
  EXPECT_EQ(u"a\u0080x", DecodeReplyText("a\xe4\xb8x", &found));
}

TEST_F(SoapDocumentsTest, RootNodeIsAddedOnce) {
  XmlDocument document;
  ASSERT_EQ(0, document.CreateDom());
  ASSERT_EQ(0, document.AddRootNode(u"a", nullptr));
  // A second root also returns 0 but leaves a in place; b never appears in the text.
  EXPECT_EQ(0, document.AddRootNode(u"b", nullptr));
  XmlNodePtr root = document.GetRootNode();
  ASSERT_EQ(0, document.AddNode(nullptr, u"c", u"", nullptr, root.get()));
  std::u16string text;
  ASSERT_TRUE(document.XMLGetString(text));
  // A node with empty text is written as an open and a close tag, not as a self-closing tag.
  EXPECT_EQ(u"<a><c></c></a>", text);
}

// Base 0 as in strtol: leading spaces are skipped, 0x means hex, and a leading 0 means octal, so
// "09" stops at the 9 and gives 0. Trailing text is ignored, no digits gives 0, and values past
// the int32 range clamp to its limits.
TEST(StatusNumberTest, ReadsLikeTheRuntimesAutomaticBase) {
  struct Case {
    const char16_t* text;
    int32_t value;
  } const cases[] = {
      {u"0", 0},
      {u"7", 7},
      {u" -12", -12},
      {u"0x10", 16},
      {u"010", 8},
      {u"09", 0},
      {u"12abc", 12},
      {u"abc", 0},
      {u"0x", 0},
      {u"", 0},
      {u"99999999999", 2147483647},
      {u"-99999999999", -2147483647 - 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.value, ParseStatusNumber(c.text)) << Utf16ToUtf8(c.text);
}

}  // namespace
}  // namespace korvex
