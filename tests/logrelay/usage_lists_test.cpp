// What arrives at the service: usage lists made of a log's lines, one request each, with the
// list's and the records' attributes, the identities, lines of every generation the library
// reads, and lists too long for one request.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "metering/log_delivery_testing.h"
#include "metering/log_directory.h"
#include "metering/log_directory_testing.h"
#include "metering/sample_record.h"
#include "metering/usage_log_files.h"
#include "transmitter_fixture.h"

namespace logrelay::test {
namespace {

using korvex::test::UsageRequest;
using Attributes = std::vector<std::pair<std::string, std::string>>;

std::string Narrow(const std::u16string& text) {
  return korvex::Utf16ToUtf8(text);
}

// The request's record identities, in order.
std::vector<std::string> Ids(const UsageRequest& request) {
  std::vector<std::string> ids;
  for (const korvex::test::XmlAttributes& rec : request.recs)
    ids.push_back(rec.Get("rID").value_or(""));
  return ids;
}

bool IsCountry(const std::string& text) {
  return text.empty() || (text.size() == 2 && std::all_of(text.begin(), text.end(), [](char c) {
                            return c >= 'A' && c <= 'Z';
                          }));
}

// The "rec" attributes the line's fields give, in order.
Attributes RecordAttributes(const Line& line, const std::string& id,
                            const std::string& attributes) {
  return {{"Ver", line.version},
          {"hID", line.host},
          {"cSID", line.hostSid},
          {"uID", line.user},
          {"uSID", line.userSid},
          {"cAttrs", attributes},
          {"sTime", RequestTime(line.start)},
          {"eTime", RequestTime(line.end)},
          {"rID", id}};
}

// Checks what every request must be, whatever it carries.
void ExpectWellFormed(const UsageRequest& request) {
  EXPECT_EQ("", request.problem);
  EXPECT_TRUE(request.batchIdMatches) << request.batchId;
  EXPECT_EQ(korvex::test::BatchIdentity(Ids(request)), request.batchId);
  EXPECT_EQ(std::to_string(request.recs.size()), request.lics.Get("gDel"));
  EXPECT_EQ(RequestTime(kNow), request.lics.Get("cTime"));
  EXPECT_TRUE(IsCountry(request.lics.Get("country").value_or("?"))) << *request.lics.Get("country");
  EXPECT_LE(request.recs.size(), korvex::test::kMaxRecordsPerRequest);
}

TEST_F(TransmitterTest, EachUsageListArrivesAsOneRequestOfItsServer) {
  const std::string elsewhere = Narrow(other.Address());
  struct Entry {
    const char* list;  // the list the line belongs to
    Line line;
  };
  // The lists, by the keys in which they differ from the first; lines of a list interleaved
  // with those of others.
  const std::vector<Entry> entries = {
      {"base", {}},
      {"feature", {.feature = "PRO"}},
      {"base", {.start = 1797080520, .end = 1797081600}},
      {"server", {.server = elsewhere}},
      {"site", {.siteKey = "SITE-7"}},
      {"attributes", {.attributes = "osver=6.1.0.0;arch=0"}},
      {"product", {.product = 12, .process = 99, .feature = "VIEW"}},
      {"base", {.user = "bert", .start = 1797090000, .end = 1797090060}},
      {"server", {.server = elsewhere, .start = 1797000000, .end = 1797000600}},
      {"no feature", {.feature = ""}},
  };
  std::vector<std::string> lines;
  for (const Entry& entry : entries)
    lines.push_back(entry.line.V4());
  const fs::path logs = Prepared(u"1", "logs", lines);

  const RunReport report = Run();
  EXPECT_EQ(ExitStatus::Delivered, report.status);
  EXPECT_EQ(static_cast<int64_t>(entries.size()), report.counts.records);
  EXPECT_EQ(7, report.counts.requests);
  EXPECT_EQ(0, report.rejected);

  // What each list must look like: its lics attributes and its records in file order.
  struct Expected {
    const korvex::test::UsageRequest* request = nullptr;
    Attributes lics;
    std::vector<Attributes> recs;
  };
  std::map<std::string, Expected> expected;
  std::vector<std::string> order;  // of the configured server's requests
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Line& line = entries[i].line;
    Expected& list = expected[entries[i].list];
    if (list.recs.empty()) {
      std::string feature = line.feature;
      std::replace(feature.begin(), feature.end(), ';', '|');
      list.lics = {{"lVer", "1.0"},        {"pID", std::to_string(line.product)},
                   {"aKey", line.siteKey}, {"cTime", RequestTime(kNow)},
                   {"gDel", ""},  // filled in below
                   {"country", ""},        {"fStr", feature}};
      if (line.server == "0") order.push_back(entries[i].list);
    }
    list.recs.push_back(RecordAttributes(line, Sha1(lines[i]), line.attributes));
  }
  for (auto& [name, list] : expected)
    list.lics[4].second = std::to_string(list.recs.size());

  // The configured server gets the lists of "0", the product ids in ascending order, lists of
  // one product in the order their first lines came; the other server gets its own list.
  std::vector<std::string> expectedOrder = {"product"};
  for (const std::string& name : order)
    if (name != "product") expectedOrder.push_back(name);
  const std::vector<UsageRequest> requests = server.UsageRequests();
  const std::vector<UsageRequest> elsewhereRequests = other.UsageRequests();
  ASSERT_EQ(expectedOrder.size(), requests.size());
  ASSERT_EQ(1u, elsewhereRequests.size());
  std::vector<std::pair<std::string, const UsageRequest*>> received;
  for (std::size_t i = 0; i < requests.size(); ++i)
    received.emplace_back(expectedOrder[i], &requests[i]);
  received.emplace_back("server", &elsewhereRequests[0]);

  for (const auto& [name, request] : received) {
    SCOPED_TRACE(name);
    ExpectWellFormed(*request);
    Attributes lics = request->lics.items;
    ASSERT_EQ(7u, lics.size());
    lics[5].second = "";  // the host's country, checked above
    EXPECT_EQ(expected[name].lics, lics);
    ASSERT_EQ(expected[name].recs.size(), request->recs.size());
    for (std::size_t i = 0; i < request->recs.size(); ++i)
      EXPECT_EQ(expected[name].recs[i], request->recs[i].items) << i;
  }

  // Everything delivered once: nothing left to send, nothing left to back up.
  EXPECT_EQ(static_cast<int>(entries.size()) - 2, server.Counts().stored);
  EXPECT_EQ(2, other.Counts().stored);
  EXPECT_EQ(0, server.Counts().duplicates + other.Counts().duplicates);
  EXPECT_EQ("", korvex::test::ReadFile(logs / "license.log"));
  EXPECT_EQ("", korvex::test::ReadFile(logs / "licbkup.log"));
  EXPECT_EQ(u"1797160000", EntryValue(u"1", u"Time3"));
  for (const auto& file : fs::directory_iterator(logs)) {
    const std::string name = file.path().filename().string();
    EXPECT_TRUE(name == "license.log" || name == "licbkup.log" || name == "logrelay.lock") << name;
  }
}

// The library's own appends, in the directory it registers, delivered from the registration.
TEST_F(TransmitterTest, WhatTheLibraryLogsIsDeliveredByItsIdentity) {
  const fs::path logs = Directory();
  korvex::testing::ResetLogDelivery();
  korvex::SetLogDirectory(logs.u16string().c_str());
  std::vector<korvex::UsageRecord> records = {
      korvex::test::SampleRecord(4711, u"pro|export", 1797064200, 1797068700),
      korvex::test::SampleRecord(4711, u"pro|export", 1797080520, 1797081600),
      korvex::test::SampleRecord(5, u"", 1797090000, 1797090600),
  };
  // Written as "0": the configured server.
  korvex::CopyCut(records[0].ServerName, server.Address().c_str());
  korvex::CopyCut(records[1].ServerName, server.Address().c_str());
  korvex::CopyCut(records[2].ServerName, other.Address().c_str());
  for (const korvex::UsageRecord& record : records)
    ASSERT_EQ(0, korvex::AddRecordToLog(record));
  const std::string written = korvex::test::ReadFile(logs / "license.log");
  korvex::testing::ResetLogDirectory();
  korvex::testing::ResetLogDelivery();

  std::vector<std::string> lines;
  for (std::size_t at = 0; at < written.size();) {
    const std::size_t end = written.find("\r\n", at);
    ASSERT_NE(std::string::npos, end);
    lines.push_back(written.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(3u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find("|8.11.7|SITE-42|0|"));

  EXPECT_EQ(ExitStatus::Delivered, Run().status);
  EXPECT_EQ((std::vector<std::string>{Sha1(lines[0]), Sha1(lines[1])}), SentIds(server));
  EXPECT_EQ((std::vector<std::string>{Sha1(lines[2])}), SentIds(other));
  const UsageRequest request = server.UsageRequests().at(0);
  ExpectWellFormed(request);
  EXPECT_EQ("PRO|EXPORT", request.lics.Get("fStr"));
  EXPECT_EQ("osver=10.0.0.0;arch=1;locale=1033", request.recs.at(1).Get("cAttrs"));
  EXPECT_EQ("2026-12-12T13:02:00-00:00", request.recs.at(1).Get("sTime"));
  EXPECT_EQ("", other.UsageRequests().at(0).lics.Get("fStr"));
}

TEST_F(TransmitterTest, LinesOfEveryReadGenerationAreSent) {
  const Line v4{.attributes = "osver=10"};
  const Line v3{.start = 1797070000, .end = 1797070600};
  const Line v2{.start = 1797071000, .end = 1797071600};
  const Line v3Elsewhere{.server = Narrow(other.Address()), .start = 1797072000, .end = 1797072600};
  const Line future{.start = 1797073000, .end = 1797073600};
  std::string futureLine = future.V4();
  futureLine.replace(0, 3, "B5b");
  futureLine.replace(futureLine.size() - 3, 3, "B5b");
  const std::vector<std::string> lines = {v4.V4(), v3.V3(), v2.V2(), v3Elsewhere.V3(), futureLine};
  const fs::path logs = Prepared(u"1", "logs", lines);

  const RunReport report = Run();
  EXPECT_EQ(ExitStatus::Delivered, report.status);
  EXPECT_EQ(4, report.counts.records);
  // A line of a later generation cannot be sent by this transmitter; it is kept for people.
  EXPECT_EQ(1, report.rejected);
  EXPECT_EQ(FileText({futureLine}), korvex::test::ReadFile(logs / "license.rejected"));

  // The third and second generation carry no client attributes; the second no server either:
  // its records go to the configured server. Lines without attributes share one list.
  struct Case {
    const char* what;
    const korvex::test::UsageLoggingServer* server;
    std::size_t request;
    std::size_t rec;
    Attributes attributes;
  };
  const std::vector<Case> cases = {
      {"V4", &server, 0, 0, RecordAttributes(v4, Sha1(lines[0]), "osver=10")},
      {"V3", &server, 1, 0, RecordAttributes(v3, Sha1(lines[1]), "")},
      {"V2", &server, 1, 1, RecordAttributes(v2, Sha1(lines[2]), "")},
      {"V3 naming its server", &other, 0, 0, RecordAttributes(v3Elsewhere, Sha1(lines[3]), "")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<UsageRequest> requests = c.server->UsageRequests();
    ASSERT_LT(c.request, requests.size());
    ExpectWellFormed(requests[c.request]);
    EXPECT_EQ("4711", requests[c.request].lics.Get("pID"));
    EXPECT_EQ("SITE-42", requests[c.request].lics.Get("aKey"));
    EXPECT_EQ("PRO|EXPORT", requests[c.request].lics.Get("fStr"));
    ASSERT_LT(c.rec, requests[c.request].recs.size());
    EXPECT_EQ(c.attributes, requests[c.request].recs[c.rec].items);
  }
  EXPECT_EQ(2u, server.UsageRequests().size());
  EXPECT_EQ(1u, other.UsageRequests().size());
}

TEST_F(TransmitterTest, AListOfMoreThanAThousandRecordsGoesInSeveralRequests) {
  constexpr int kRecords = 2345;
  std::vector<std::string> lines;
  for (int i = 0; i < kRecords; ++i) {
    const int64_t start = 1796000000 + 600 * int64_t{i};  // periods that do not touch
    lines.push_back(Line{.start = start, .end = start + 30}.V4());
    // One record of another list amid them.
    if (i == 1500) lines.push_back(Line{.product = 12}.V4());
  }
  const fs::path logs = Prepared(u"1", "logs", lines);

  const RunReport report = Run();
  EXPECT_EQ(ExitStatus::Delivered, report.status);
  EXPECT_EQ(kRecords + 1, report.counts.records);

  std::vector<std::size_t> sizes;
  std::vector<std::string> ids;
  for (const UsageRequest& request : server.UsageRequests()) {
    ExpectWellFormed(request);
    sizes.push_back(request.recs.size());
    if (request.lics.Get("pID") == "4711") {
      for (const std::string& id : Ids(request))
        ids.push_back(id);
    }
  }
  // Full requests as soon as they are full; the rest at the end, by product id.
  EXPECT_EQ((std::vector<std::size_t>{1000, 1000, 1, 345}), sizes);
  ASSERT_EQ(static_cast<std::size_t>(kRecords), ids.size());
  // The records of the list in file order, each once.
  std::size_t at = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i == 1501) continue;  // the other list's line
    EXPECT_EQ(Sha1(lines[i]), ids[at++]) << i;
  }
  EXPECT_EQ(kRecords + 1, server.Counts().stored);
  EXPECT_EQ("", korvex::test::ReadFile(logs / "licbkup.log"));
}

}  // namespace
}  // namespace logrelay::test
