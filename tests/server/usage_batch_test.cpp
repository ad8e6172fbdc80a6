/*
 * Checks that a SOAP usage report is either parsed into a UsageBatch or refused with a readable
 * problem, and that the service's time texts are read and written as expected. Each test builds a
 * body with RequestText. Read then runs it through SoapDocument::Parse, Method and ReadUsageBatch
 * with a fixed current time, so the results never depend on the clock. The refusal cases change
 * one field of a valid two-record request and check the problem text for an expected fragment.
 */
#include "services/usage_batch.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/time_text.h"
#include "services/request_time.h"
#include "usage_request_text.h"

namespace plexon {
namespace {

using test::RequestText;

// This fixed "now" goes to ReadUsageBatch, and time checks such as the far-future case are
// measured against it.
const int64_t kNow = *ParseDateArgument("2026-12-13T12:00:00Z");

// Stops at the first step that fails and returns its problem with no batch, so parse, envelope and
// content errors all reach a test the same way.
BatchReading Read(const std::string& body) {
  std::string problem;
  const auto document = SoapDocument::Parse(body, problem);
  if (!document) return {std::nullopt, problem};
  const auto method = document->Method(problem);
  if (!method) return {std::nullopt, problem};
  return ReadUsageBatch(*method, kNow);
}

// Only the second record has explicit start and end times, which ReadsTheListAndItsRecords checks.
RequestText TwoRecords() {
  RequestText request;
  request.records = {RequestText::Record("line one"),
                     RequestText::Record("line two", "2026-12-12T13:02", "2026-12-12T13:20")};
  return request;
}

TEST(UsageBatchTest, ReadsTheListAndItsRecords) {
  const BatchReading reading = Read(TwoRecords().Body());
  ASSERT_TRUE(reading.batch) << reading.problem;
  const UsageBatch& batch = *reading.batch;
  EXPECT_EQ(batch.productId, 4711);
  EXPECT_EQ(batch.siteKey, "SITE-1");
  EXPECT_EQ(batch.featureString, "PRO|EXPORT");
  EXPECT_EQ(batch.country, "US");
  EXPECT_EQ(batch.composedAt, *ParseDateArgument("2026-12-13T11:00Z"));
  ASSERT_EQ(batch.records.size(), 2u);
  EXPECT_EQ(batch.records[0].recordId, Sha1Hex("line one"));
  EXPECT_EQ(batch.records[0].userName, "mara");
  EXPECT_EQ(batch.records[0].clientAttributes, "Dept=Design");
  EXPECT_EQ(batch.records[1].startTime, *ParseDateArgument("2026-12-12T13:02Z"));
  EXPECT_EQ(batch.records[1].endTime, *ParseDateArgument("2026-12-12T13:20Z"));
  // The batch identity is the SHA-1 hex of each record identity followed by a newline, joined in
  // record order.
  EXPECT_EQ(batch.batchId, Sha1Hex(Sha1Hex("line one") + "\n" + Sha1Hex("line two") + "\n"));
}

TEST(UsageBatchTest, TakesTheShortTimeFormAndAnEmptyList) {
  RequestText request;
  request.records = {RequestText::Record("short")};
  test::Set(request.records[0], "sTime", "2026-12-12T08:30");
  test::Set(request.records[0], "eTime", "2026-12-12T08:31");
  // Read is called a second time only so that the failure message can show the problem.
  ASSERT_TRUE(Read(request.Body()).batch) << Read(request.Body()).problem;

  RequestText empty;
  const BatchReading reading = Read(empty.Body());
  ASSERT_TRUE(reading.batch) << reading.problem;
  EXPECT_TRUE(reading.batch->records.empty());
}

// A client of the older layout sends neither record nor batch identities: the same record
// gets the same identity each time, and different ones differ.
TEST(UsageBatchTest, GivesRecordsWithoutIdentityOneFromTheirContent) {
  RequestText request;
  request.batchId = "";
  request.records = {RequestText::Record("a"), RequestText::Record("b", "2026-12-12T09:00")};
  for (auto& record : request.records)
    test::Set(record, "rID", std::nullopt);
  const BatchReading first = Read(request.Body());
  const BatchReading again = Read(request.Body());
  ASSERT_TRUE(first.batch) << first.problem;
  // The batch identity stays empty, while each record gets a 40-character hex identity.
  EXPECT_TRUE(first.batch->batchId.empty());
  EXPECT_EQ(first.batch->records[0].recordId.size(), 40u);
  EXPECT_EQ(first.batch->records[0].recordId, again.batch->records[0].recordId);
  EXPECT_NE(first.batch->records[0].recordId, first.batch->records[1].recordId);
}

TEST(UsageBatchTest, RefusesWhatTheProtocolDoesNotAllow) {
  struct Case {
    const char* what;
    std::function<void(RequestText&)> change;
    const char* problem;
  };
  // Each case makes one change to TwoRecords. A case passes when no batch comes back and the
  // problem contains its fragment, so a fragment only needs to be distinctive, not the whole
  // message.
  const Case cases[] = {
      {"no pID", [](RequestText& r) { test::Set(r.list, "pID", std::nullopt); }, "lics lacks"},
      {"pID 0", [](RequestText& r) { test::Set(r.list, "pID", "0"); }, "bad pID"},
      {"pID text", [](RequestText& r) { test::Set(r.list, "pID", "12; DROP TABLE"); }, "bad pID"},
      {"lVer 2", [](RequestText& r) { test::Set(r.list, "lVer", "2.0"); }, "unknown lVer"},
      {"bad cTime", [](RequestText& r) { test::Set(r.list, "cTime", "yesterday"); }, "bad cTime"},
      {"gDel wrong", [](RequestText& r) { test::Set(r.list, "gDel", "3"); }, "gDel '3'"},
      {"gDel text", [](RequestText& r) { test::Set(r.list, "gDel", "two"); }, "gDel 'two'"},
      {"no uID", [](RequestText& r) { test::Set(r.records[0], "uID", std::nullopt); }, "no uID"},
      {"bad sTime", [](RequestText& r) { test::Set(r.records[0], "sTime", "2026-02-30T10:00"); },
       "bad sTime"},
      {"invalid time",
       [](RequestText& r) { test::Set(r.records[0], "eTime", "0000-00-00InvalidTime"); },
       "bad eTime"},
      {"reversed",
       [](RequestText& r) {
         // This record ends at 09:00, an hour before its 10:00 start.
         r.records[0] = RequestText::Record("x", "2026-12-12T10:00", "2026-12-12T09:00");
       },
       "before it starts"},
      {"far future",
       [](RequestText& r) {
         // This end time is more than eighteen days after kNow, 2026-12-13T12:00.
         r.records[0] = RequestText::Record("x", "2026-12-12T10:00", "2027-01-01T00:00");
       },
       "far in the future"},
      {"bad rID", [](RequestText& r) { test::Set(r.records[0], "rID", "ABC"); }, "bad rID"},
      {"batch of others", [](RequestText& r) { r.batchId = Sha1Hex("another batch"); },
       "not the identity"},
      {"bad batchId", [](RequestText& r) { r.batchId = "1' OR '1'='1"; }, "bad batchId"},
  };
  // Starting from a fresh TwoRecords for each case keeps changes from piling up.
  for (const Case& c : cases) {
    RequestText request = TwoRecords();
    c.change(request);
    const BatchReading reading = Read(request.Body());
    EXPECT_FALSE(reading.batch) << c.what;
    EXPECT_NE(reading.problem.find(c.problem), std::string::npos)
        << c.what << ": " << reading.problem;
  }
}

TEST(UsageBatchTest, RefusesMoreThanAThousandRecords) {
  RequestText request;
  // i runs from 0 to 1000 inclusive, giving 1001 records. After pop_back the remaining 1000 are
  // accepted, so the limit is exactly 1000.
  for (int i = 0; i <= 1000; ++i)
    request.records.push_back(RequestText::Record(std::to_string(i)));
  const BatchReading reading = Read(request.Body());
  EXPECT_FALSE(reading.batch);
  EXPECT_NE(reading.problem.find("more than 1000"), std::string::npos);
  request.records.pop_back();
  EXPECT_TRUE(Read(request.Body()).batch);
}

// No DTD is ever read: not an internal one with entities, not an external one.
TEST(UsageBatchTest, RefusesDocumentsWithADtdOrThatAreNotSoap) {
  const std::string body = TwoRecords().Body();
  const std::string dtd =
      "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 "
      "\"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">]>";
  const std::string external =
      "<?xml version=\"1.0\"?><!DOCTYPE x SYSTEM \"http://127.0.0.1:9/x.dtd\">";
  // Both the DTD that declares entities and the one with only a SYSTEM reference get the same
  // refusal text.
  for (const std::string& text : {dtd + body, external + body}) {
    std::string problem;
    EXPECT_FALSE(SoapDocument::Parse(text, problem));
    EXPECT_EQ(problem, "the request declares a DTD");
  }
  std::string problem;
  // Cutting the body in half leaves elements open, so parsing fails as not well-formed.
  EXPECT_FALSE(SoapDocument::Parse(body.substr(0, body.size() / 2), problem));
  EXPECT_NE(problem.find("not well-formed"), std::string::npos) << problem;
  // Well-formed XML that is not SOAP still parses; only Method checks for the envelope.
  const auto notSoap = SoapDocument::Parse("<a><b/></a>", problem);
  ASSERT_TRUE(notSoap);
  EXPECT_FALSE(notSoap->Method(problem));
  EXPECT_EQ(problem, "the document is not a SOAP 1.1 envelope");
}

// The library's transport sends each UTF-16 unit on its own: a character beyond U+FFFF comes as
// two surrogate forms. The server reads it as the character; a lone half reads as U+FFFD.
TEST(UsageBatchTest, ReadsSurrogateFormsAsTheLibrarySendsThem) {
  const std::pair<std::string, std::string> cases[] = {
      {"\xED\xA0\xBD\xED\xB8\x80", "\xF0\x9F\x98\x80"},  // U+1F600 as two halves
      {"a\xED\xA0\x80"
       "b",
       "a\xEF\xBF\xBD"
       "b"},                                                     // a high half alone
      {"\xED\xB8\x80\xED\xA0\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // halves in the wrong order
      {"\xF0\x9F\x98\x80 \xED\x9F\xBF", "\xF0\x9F\x98\x80 \xED\x9F\xBF"},  // already fine
  };
  // Each sent text goes into the record's fourth field, and it must come back, as given or
  // repaired, as userName.
  for (const auto& [sent, read] : cases) {
    RequestText request;
    request.records = {RequestText::Record("line", "2026-12-12T08:30", "2026-12-12T09:45", sent)};
    const BatchReading reading = Read(request.Body());
    ASSERT_TRUE(reading.batch) << reading.problem;
    EXPECT_EQ(read, reading.batch->records[0].userName);
  }
}

TEST(TimeTextTest, ReadsAndWritesTheServiceTimes) {
  // 1262304000 is 2010-01-01T00:00Z in Unix seconds. The form with a -00:00 offset and the short
  // form without seconds both read as that value.
  EXPECT_EQ(ParseRequestTime("2010-01-01T00:00:00-00:00"), 1262304000);
  EXPECT_EQ(ParseRequestTime("2010-01-01T00:00"), 1262304000);
  // 2024 is a leap year, so 23:59 on 29 February is 60 seconds before 2024-03-01.
  EXPECT_EQ(ParseRequestTime("2024-02-29T23:59"), *ParseDateArgument("2024-03-01") - 60);
  // Refused: nonzero seconds, a space instead of T, month 13, 29 February 2023, hour 24, empty
  // text, and any offset other than -00:00.
  for (const char* bad : {"2010-01-01T00:00:30-00:00", "2010-01-01 00:00", "2010-13-01T00:00",
                          "2023-02-29T00:00", "2010-01-01T24:00", "", "2010-01-01T00:00+01:00"})
    EXPECT_FALSE(ParseRequestTime(bad)) << bad;
  // 10:11:12 is 10*3600 + 11*60 + 12 = 36672 seconds after midnight.
  EXPECT_EQ(ParseDateArgument("2026-12-13T10:11:12Z"), *ParseDateArgument("2026-12-13") + 36672);
  // 3723 seconds is 1 hour, 2 minutes and 3 seconds.
  EXPECT_EQ(FormatInstant(1262304000 + 3723), "2010-01-01T01:02:03Z");
  // An argument of -1, just before the epoch, gives the last day of 1969.
  EXPECT_EQ(FormatDay(-1), "1969-12-31");
}

}  // namespace
}  // namespace plexon
