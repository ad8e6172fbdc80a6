// What the transmitter writes is what the service reads: usage-log lines of every generation the
// library reads, composed into one request by the transmitter's own writer, parsed, and read back
// by the protocol's reader, field for field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "metering/line_defaults.h"
#include "metering/usage_record.h"
#include "protocol/request_reader.h"
#include "protocol/usage_protocol.h"
#include "protocol/wire_element.h"
#include "protocol/wire_time.h"
#include "support/small_xml.h"
#include "support/usage_logging_server.h"
#include "usage_request.h"

namespace korvex::protocol {
namespace {

// Builds the protocol's WireElement from the test parser's tree by recursing into each child, so
// the reader receives the same namespace, name, attribute items and text; the last member starts
// empty and is filled by the loop.
WireElement ToWire(const test::XmlElement& element) {
  WireElement wire{element.ns, element.name, element.attributes.items, element.text, {}};
  for (const test::XmlElement& child : element.children)
    wire.children.push_back(ToWire(child));
  return wire;
}

// The method element of a request body, parsed by the test services' reader.
WireElement Method(const std::string& body) {
  // On a parse failure the problem is reported and an empty element is returned, so the reader
  // refuses the request instead of the helper crashing.
  std::string problem;
  const std::optional<test::XmlElement> root = test::ReadSmallXml(body, problem);
  EXPECT_TRUE(root) << problem;
  if (!root) return {};
  // Only the root's direct children are searched, matching on name alone; the method element is
  // the single child of the first Body that has exactly one child.
  for (const test::XmlElement& part : root->children) {
    if (part.name == "Body" && part.children.size() == 1) return ToWire(part.children.front());
  }
  ADD_FAILURE() << "no method element in " << body;
  return {};
}

// Converts a NUL-terminated UTF-16 text, such as a record's character fields, so it compares
// directly with the reader's UTF-8 strings.
std::string Utf8(const char16_t* text) {
  return Utf16ToUtf8(text);
}

TEST(RequestRoundTripTest, EveryFieldOfEveryLineGenerationArrivesAsWritten) {
  // One line of each generation with texts that need escaping, non-ASCII text and white space
  // an XML parser would otherwise normalise.
  const std::u16string lines[] = {
      u"B2b4711|7.2 \u00e9|SITE-1|h&st<1>|S-1-5-21|dom\\\"us'er\"|S-1-5-21-1104|"
      u"001262304000|001262305800|4242|PRO;EXPORTB2b",
      u"B3b4711|7.2|SITE-1|srv.example|h\u4e2d|S-1-5-21|u\tser|S-1-5-21-1104|"
      u"001262304059|001262307600|17|PRO;EXPORTB3b",
      u"B4b4711|8.0|SITE-1|0|host|S-1-5-21|user|S-1-5-21-1104|001262304000|001262308000|99|"
      u"PRO;EXPORT|Dept=R&D;<\"x\">;'q';\u00e9\u4e2d;a\tbB4b",
  };
  LineDefaults defaults;
  logrelay::UsageBatch batch;
  std::vector<UsageRecord> records;
  std::vector<std::string> ids;
  // Records and identities are pushed in line order, so records[i] and ids[i] line up with
  // read.records[i] and with the order BatchIdentity hashes.
  for (const std::u16string& line : lines) {
    UsageRecord record;
    ASSERT_EQ(0, record.InitFromLogLine(line, defaults)) << Utf16ToUtf8(line);
    const std::string bytes = Utf16ToUtf8(line);
    // The identity is taken from the UTF-8 bytes of the whole line, the same text each recordId
    // must equal.
    const logrelay::LineIdentity identity = logrelay::IdentifyLine(bytes);
    batch.Add(record, identity);
    records.push_back(record);
    ids.emplace_back(identity.Text());
  }
  // The composition time is written with seconds and zone; the reader keeps it to the minute,
  // which is why it is compared with the short form below.
  logrelay::RequestContext context{u"2026-12-13T11:00:00-00:00", u"US", &defaults};
  const std::string body = logrelay::UsageRequestText(batch, context);

  // Reads as of 1262304000, the first line's start, hashing identities with test::Sha1Hex.
  const BatchReading reading = ReadUsageBatch(Method(body), 1262304000, test::Sha1Hex);
  ASSERT_TRUE(reading.batch) << reading.problem;
  const CheckedBatch& read = *reading.batch;
  EXPECT_EQ(test::BatchIdentity(ids), read.batchId);
  EXPECT_EQ(4711, read.productId);
  EXPECT_EQ("SITE-1", read.siteKey);
  // The line's "PRO;EXPORT" arrives with '|' between the features.
  EXPECT_EQ("PRO|EXPORT", read.featureString);
  EXPECT_EQ("US", read.country);
  EXPECT_EQ(*ParseWireTime("2026-12-13T11:00"), read.composedAt);
  ASSERT_EQ(records.size(), read.records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    const UsageRecord& sent = records[i];
    const CheckedRecord& got = read.records[i];
    EXPECT_EQ(ids[i], got.recordId);
    EXPECT_EQ(Utf8(sent.Version), got.version);
    EXPECT_EQ(Utf8(sent.hostname), got.hostName);
    EXPECT_EQ(Utf8(sent.hostSID), got.hostSid);
    EXPECT_EQ(Utf8(sent.userName), got.userName);
    EXPECT_EQ(Utf8(sent.userSID), got.userSid);
    EXPECT_EQ(Utf8(sent.ClientAttributes), got.clientAttributes);
    // Times travel to the minute.
    EXPECT_EQ(sent.startTime - sent.startTime % 60, got.startTime);
    EXPECT_EQ(sent.endTime - sent.endTime % 60, got.endTime);
  }
}

TEST(RequestRoundTripTest, TheReaderRefusesWhatTheProtocolDoesNotAllow) {
  LineDefaults defaults;
  UsageRecord record;
  ASSERT_EQ(
      0, record.InitFromLogLine(u"B4b1|1|K|0|h|c|u|s|001262304000|001262305800|1|F|B4b", defaults));
  // Writes a valid one-record request, then replaces the first occurrence of the batch identity
  // with `argument` (empty deletes it) and the gDel="1" attribute with `count`.
  const auto body = [&](const std::u16string& argument, const std::u16string& count) {
    logrelay::UsageBatch batch;
    batch.Add(record, logrelay::IdentifyLine("line"));
    logrelay::RequestContext context{u"2026-12-13T11:00:00-00:00", u"US", &defaults};
    std::string text = logrelay::UsageRequestText(batch, context);
    const std::string id = Utf16ToUtf8(batch.Identity());
    text.replace(text.find(id), id.size(), Utf16ToUtf8(argument));
    const std::string gDel = "gDel=\"1\"";
    text.replace(text.find(gDel), gDel.size(), "gDel=\"" + Utf16ToUtf8(count) + "\"");
    return text;
  };
  struct Case {
    const char* what;
    std::string body;
    int64_t now;
    const char* problem;
  } const cases[] = {
      {"a batch identity of other records", body(std::u16string(40, u'a'), u"1"), 1262304000,
       "batchId is not the identity of the request's records"},
      {"a batch identity in upper case", body(std::u16string(40, u'A'), u"1"), 1262304000,
       "bad batchId 'AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA'"},
      {"a count that is not the records'", body(u"", u"2"), 1262304000,
       "gDel '2' is not the count of rec (1)"},
      {"a record that ends more than a week ahead", body(u"", u"1"),
       1262305800 - kMaxFutureSeconds - 60,
       "a rec ends far in the future (2010-01-01T00:30:00-00:00)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each spoiled request must yield no batch and exactly the expected problem text.
    const BatchReading reading = ReadUsageBatch(Method(c.body), c.now, test::Sha1Hex);
    EXPECT_FALSE(reading.batch);
    EXPECT_EQ(c.problem, reading.problem);
  }
}

}  // namespace
}  // namespace korvex::protocol

namespace korvex::protocol {
namespace {

// A well-formed request of one record, as the reader takes it, for the cases to spoil.
WireElement OneRecordRequest() {
  // EXPECT_EQ rather than ASSERT_EQ, because ASSERT_ macros return void and cannot be used in a
  // function that returns a value.
  LineDefaults defaults;
  UsageRecord record;
  EXPECT_EQ(
      0, record.InitFromLogLine(u"B4b1|1|K|0|h|c|u|s|001262304000|001262305800|1|F|B4b", defaults));
  logrelay::UsageBatch batch;
  batch.Add(record, logrelay::IdentifyLine("line"));
  const logrelay::RequestContext context{u"2026-12-13T11:00:00-00:00", u"US", &defaults};
  return Method(logrelay::UsageRequestText(batch, context));
}

// Only existing attributes of that name are changed; a name the element lacks adds nothing.
void SetAttribute(WireElement& element, std::string_view name, std::string value) {
  for (auto& [key, current] : element.attributes) {
    if (key == name) current = std::move(value);
  }
}

TEST(RequestFieldLimitsTest, ATextLongerThanItsFieldIsRefusedNamingTheField) {
  // Each capacity counts UTF-16 units with the terminator, as the client's fields do: the longest
  // value is capacity - 1 units, and a character beyond U+FFFF takes two.
  for (const FieldSpec& spec : kRecordFields) {
    // Fields whose capacity is zero are skipped.
    if (spec.capacity == 0) continue;
    SCOPED_TRACE(spec.name);
    const std::string longest(spec.capacity - 1, 'x');
    WireElement request = OneRecordRequest();
    // The indices follow the writer's layout: the method's first child carries the batch identity
    // text, its first child is the list element that kListFields describes, and that list's first
    // child is the record.
    WireElement& rec = request.children[0].children[0].children[0];
    SetAttribute(rec, spec.name, longest);
    // Only the identity's own texts are checked against the batch identity: drop it.
    request.children[0].text.clear();
    const BatchReading fits = ReadUsageBatch(request, 1262304000, test::Sha1Hex);
    EXPECT_TRUE(fits.batch) << fits.problem;

    // capacity - 2 ASCII units plus one character above U+FFFF, which takes two units, gives
    // capacity units in all. With capacity 16 that is 14 + 2 = 16, one more than the longest
    // allowed value of 15.
    SetAttribute(rec, spec.name, std::string(spec.capacity - 2, 'x') + "\xf0\x9f\x98\x80");
    const BatchReading over = ReadUsageBatch(request, 1262304000, test::Sha1Hex);
    EXPECT_FALSE(over.batch);
    EXPECT_EQ(std::string(spec.name) + " is longer than " + std::to_string(spec.capacity - 1) +
                  " characters",
              over.problem);
  }
  for (const FieldSpec& spec : kListFields) {
    if (spec.capacity == 0) continue;
    SCOPED_TRACE(spec.name);
    WireElement request = OneRecordRequest();
    // capacity ASCII characters are one more than the capacity - 1 allowed.
    SetAttribute(request.children[0].children[0], spec.name, std::string(spec.capacity, 'x'));
    const BatchReading over = ReadUsageBatch(request, 1262304000, test::Sha1Hex);
    EXPECT_FALSE(over.batch);
    EXPECT_EQ(std::string(spec.name) + " is longer than " + std::to_string(spec.capacity - 1) +
                  " characters",
              over.problem);
  }
}

TEST(RequestFieldLimitsTest, AProblemQuotesABadValueOnlyInItsFirstHundredCharacters) {
  WireElement request = OneRecordRequest();
  WireElement& rec = request.children[0].children[0].children[0];
  // 99 sevens plus 'é' make 100 characters in 101 bytes, so the quote must end after the whole
  // two-byte 'é'. The cut counts characters, not bytes, and never splits a character.
  const std::string huge = std::string(99, '7') + "\xc3\xa9" + std::string(1'000'000, '9');
  SetAttribute(rec, NameOf(Field::StartTime), huge);
  const BatchReading reading = ReadUsageBatch(request, 1262304000, test::Sha1Hex);
  EXPECT_FALSE(reading.batch);
  EXPECT_EQ("bad sTime '" + std::string(99, '7') + "\xc3\xa9'...", reading.problem);
}

}  // namespace
}  // namespace korvex::protocol
