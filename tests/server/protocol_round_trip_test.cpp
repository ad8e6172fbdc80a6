// The client's writer against the server's reader: usage-log lines of every generation the
// library reads, composed by the transmitter into one request, parsed by the server as it parses
// a delivery, and read into the records the store keeps, field for field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "metering/line_defaults.h"
#include "metering/usage_record.h"
#include "protocol/wire_time.h"
#include "services/soap_document.h"
#include "services/usage_batch.h"
#include "usage_request.h"

namespace {

std::string Utf8(const char16_t* text) {
  return korvex::Utf16ToUtf8(text);
}

TEST(ProtocolRoundTripTest, EveryFieldOfEveryLineGenerationIsStoredAsTheClientHadIt) {
  // Texts that need escaping, white space a parser would normalise, and characters of one, two,
  // three and four UTF-8 bytes (the transport sends the last as two surrogate forms).
  const std::u16string lines[] = {
      u"B2b4711|7.2 \u00e9|SITE-1|h&st<1>|S-1-5-21|dom\\\"us'er\"|S-1-5-21-1104|"
      u"001262304000|001262305800|4242|PRO;EXPORTB2b",
      u"B3b4711|7.2|SITE-1|srv.example|h\u4e2d|S-1-5-21|u\tser \U0001F600|S-1-5-21-1104|"
      u"001262304059|001262307600|17|PRO;EXPORTB3b",
      u"B4b4711|8.0|SITE-1|0|host|S-1-5-21|user|S-1-5-21-1104|001262304000|001262308000|99|"
      u"PRO;EXPORT|Dept=R&D;<\"x\">;'q';\u00e9\u4e2d\U00010348;a\tbB4b",
  };
  korvex::LineDefaults defaults;
  logrelay::UsageBatch batch;
  std::vector<korvex::UsageRecord> records;
  std::vector<std::string> ids;
  for (const std::u16string& line : lines) {
    korvex::UsageRecord record;
    ASSERT_EQ(0, record.InitFromLogLine(line, defaults)) << korvex::Utf16ToUtf8(line);
    const logrelay::LineIdentity identity = logrelay::IdentifyLine(korvex::Utf16ToUtf8(line));
    batch.Add(record, identity);
    records.push_back(record);
    ids.emplace_back(identity.Text());
  }
  const logrelay::RequestContext context{u"2026-12-13T11:00:00-00:00", u"US", &defaults};
  const std::string body = logrelay::UsageRequestText(batch, context);

  std::string problem;
  const auto document = plexon::SoapDocument::Parse(body, problem);
  ASSERT_TRUE(document) << problem;
  const auto method = document->Method(problem);
  ASSERT_TRUE(method) << problem;
  const plexon::BatchReading reading = plexon::ReadUsageBatch(*method, 1262304000);
  ASSERT_TRUE(reading.batch) << reading.problem;
  const plexon::UsageBatch& read = *reading.batch;

  EXPECT_EQ(korvex::Utf16ToUtf8(batch.Identity()), read.batchId);
  EXPECT_EQ(4711, read.productId);
  EXPECT_EQ("SITE-1", read.siteKey);
  EXPECT_EQ("PRO|EXPORT", read.featureString);
  EXPECT_EQ("US", read.country);
  EXPECT_EQ(korvex::protocol::ParseWireTime("2026-12-13T11:00"), read.composedAt);
  ASSERT_EQ(records.size(), read.records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    const korvex::UsageRecord& sent = records[i];
    const plexon::UsageRecord& got = read.records[i];
    EXPECT_EQ(ids[i], got.recordId);
    EXPECT_EQ(Utf8(sent.Version), got.version);
    EXPECT_EQ(Utf8(sent.hostname), got.hostName);
    EXPECT_EQ(Utf8(sent.hostSID), got.hostSid);
    EXPECT_EQ(Utf8(sent.userName), got.userName);
    EXPECT_EQ(Utf8(sent.userSID), got.userSid);
    EXPECT_EQ(Utf8(sent.ClientAttributes), got.clientAttributes);
    // Times travel to the minute; the identity keeps the seconds.
    EXPECT_EQ(sent.startTime - sent.startTime % 60, got.startTime);
    EXPECT_EQ(sent.endTime - sent.endTime % 60, got.endTime);
  }
}

}  // namespace
