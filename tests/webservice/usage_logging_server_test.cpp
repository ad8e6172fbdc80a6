// The usage-logging test server driven by the library's own transport and documents: what it
// stores and counts, what it refuses, and how each failure it can be told to play reaches a
// client.
#include "support/usage_logging_server.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "metering/sample_record.h"
#include "platform/com_scope.h"
#include "support/capture_logger.h"
#include "support/registry_sandbox.h"
#include "webservice/http_post.h"
#include "webservice/http_post_testing.h"
#include "webservice/service_constants.h"
#include "webservice/soap_documents.h"
#include "webservice/soap_function.h"

namespace korvex {
namespace {

using test::UsageFault;

// The SOAPAction header line `Post` sends by default and `LogUsage` calls carry; the refusal test
// swaps in another action to show the server checks this header as well as the body.
constexpr const char16_t* kAction =
    u"SOAPAction:\"http://www.tarnell.com/plexonserver/webservices/LogUsage\"";
// The cTime that `LoadDom` writes on the list element; the first test expects to read it back
// unchanged from the server's parsed `lics`.
constexpr const char16_t* kCTime = u"2026-12-13T11:00:00-00:00";
// What `Execute` returns when an HTTP error status, a non-XML body or a DTD leaves the call
// without a readable status.
constexpr int32_t kNoReply = 0x8000;

// Record identities in the form the server accepts, 40 lower-case hex characters; the refusal test
// shows an upper-case or short rID is refused.
const std::string kId1 = "0b9e6f1c2a3d4e5f60718293a4b5c6d7e8f90a1b";
const std::string kId2 = "9a1f0e2d3c4b5a69788796a5b4c3d2e1f0a9b8c7";
const std::string kId3 = "00000000000000000000000000000000000000a3";

// A failure below the SOAP layer: the transport's own codes or a WinINet error number.
bool IsTransportError(int32_t result) {
  // The range check lets any WinINet error number through, not just the ones a test happens to
  // provoke.
  return result == kTransportFailure || result == kBodyNotWritten ||
         (result >= 12001 && result <= 12999);
}

// How a connection that breaks before any reply reaches the transport's caller: a transport
// error; Wine's WinINet instead reads it as an empty reply (an HTTP/0.9 answer), which no call
// takes for an acknowledgement either.
bool IsBrokenConnection(int32_t result, const std::string& reply) {
#if defined(_WIN32)
  // Only Windows builds may run under Wine, so a zero result with an empty reply counts as broken
  // only there; elsewhere the transport must report an error itself.
  if (result == 0 && reply.empty()) return true;
#endif
  // The reply must also be empty: if any text arrived, the connection did not break before the
  // reply.
  return IsTransportError(result) && reply.empty();
}

// The same seen through a whole call: the empty reply holds no status.
bool IsBrokenCall(int32_t result) {
#if defined(_WIN32)
  // Under Wine the empty reply passes the transport with result 0, and the call then finds no
  // status in it, which comes back as `kNoReply`.
  if (result == kNoReply) return true;
#endif
  return IsTransportError(result);
}

// Two records of the same product and feature that differ only in their start and end times, so
// only the rID the tests add tells them apart.
std::vector<UsageRecord> TwoRecords() {
  UsageRecord first = test::SampleRecord(4711, u"pro|export", 1797064200, 1797068700);
  // Text the serializer has to escape, and characters beyond ASCII.
  CopyCut(first.ClientAttributes, u"Dept=R&D;<\"x\">;'q';\u00e9\u4e2d");
  // This record's sTime is the one the first test reads back from `recs[1]`.
  UsageRecord second = test::SampleRecord(4711, u"pro|export", 1797080520, 1797081600);
  return {first, second};
}

// The LogUsage call as the library composes it: "batchId", the list and its records.
class LogUsageCall : public SoapFunction {
 public:
  // `batchId` is the only named argument; the records are kept so that `LoadDom` can write them
  // when the call is composed.
  LogUsageCall(std::u16string server, std::vector<UsageRecord> records, std::u16string batchId)
      : SoapFunction(u"LogUsage", kServiceNamespace, kUsageLoggingService),
        server_(std::move(server)),
        records_(std::move(records)) {
    AddArgument(u"batchId", batchId.c_str());
  }

  // Writes one list element for the batch, then one rec element per record, and returns the first
  // nonzero code, leaving the DOM partly built. `records_` must not be empty because `front()` is
  // read.
  int32_t LoadDom(RequestDom& request) override {
    const std::u16string count = Utf8ToUtf16(std::to_string(records_.size()));
    // The list's product, key and feature come from the first record alone, and the record count
    // goes in as a string; with two records the server reads it back as gDel "2". The first test
    // also expects fStr back in upper case.
    const int32_t list = request.AddLicenses(*this, records_.front(), kCTime, count.c_str(),
                                             records_.front().FeatureString, u"US");
    if (list != 0) return list;
    for (const UsageRecord& record : records_) {
      if (const int32_t added = request.AddRecord(*this, record, true); added != 0) return added;
    }
    return 0;
  }
  // Points the call at the test server, so each `Execute` in the tests shows up in
  // `server.UsageRequests()`.
  std::u16string GetCallServerName() override { return server_; }

 private:
  std::u16string server_;
  std::vector<UsageRecord> records_;
};

// The library's request text with an "rID" added to each record, in order.
std::u16string WithRecordIds(std::u16string text, const std::vector<std::string>& ids) {
  // Each pass finds the next "<rec " from `at`, then its "/>", and inserts the attribute just
  // before that. For example, `<rec a="1"/>` with id "ab" becomes `<rec a="1" rID="ab"/>`. Each
  // rec must be self-closing. Ids beyond the number of records are dropped, and records beyond the
  // ids get no rID.
  std::size_t at = 0;
  for (const std::string& id : ids) {
    at = text.find(u"<rec ", at);
    if (at == std::u16string::npos) break;
    at = text.find(u"/>", at);
    const std::u16string attribute = u" rID=\"" + Utf8ToUtf16(id) + u"\"";
    text.insert(at, attribute);
    // Searching resumes after the inserted text, so the next "<rec " found belongs to the
    // following record.
    at += attribute.size();
  }
  return text;
}

// `result` and `status` stay -1 when `Post` never sets them. In particular, `status` stays -1
// after a transport failure, because `Post` returns before reading any reply.
struct Answer {
  int32_t result = -1;  // the transport's
  std::string reply;
  int32_t status = -1;
  std::u16string message;
  std::u16string stored;      // "<none>" when the reply has no such element
  std::u16string duplicates;  // likewise
};

// Members are built in declaration order, registry sandbox, logger, COM scope and then server, and
// destroyed in reverse, so the server stops before the COM scope and sandbox go away.
class UsageLoggingServerTest : public ::testing::Test {
 protected:
  // Reset both before and after, so no test starts or ends with proxy credentials another test
  // left.
  void SetUp() override { testing::ResetProxyCredentials(); }
  void TearDown() override { testing::ResetProxyCredentials(); }

  std::u16string Server() const { return server.Address(); }

  // Composes the request text exactly as the library does, with a batchId derived from `ids`, and
  // then adds the rIDs, which the library's request lacks; the refusal test shows that without
  // them the server refuses the request. `EXPECT` is used rather than `ASSERT` because the
  // function returns a value.
  std::u16string LibraryBody(const std::vector<UsageRecord>& records,
                             const std::vector<std::string>& ids) {
    LogUsageCall call(Server(), records, Utf8ToUtf16(test::BatchIdentity(ids)));
    RequestDom request;
    EXPECT_EQ(0, call.LoadDom(request));
    std::u16string text;
    EXPECT_TRUE(request.GetXml(text));
    return WithRecordIds(text, ids);
  }

  // Posts the body as the transmitter does and reads the reply with the library's reader.
  Answer Post(const std::u16string& body, const char16_t* action = kAction) {
    Answer answer;
    std::string reply;
    answer.result =
        PostData(reply, Server().c_str(), kUsageLoggingService, RequestBodyText(body), action, 0);
    if (answer.result != 0) return answer;
    ResultsDom results;
    results.Load(reply);
    answer.status = results.GetStatus(&answer.message, u"Status", u"Message");
    char16_t value[32];
    answer.stored = results.GetValue(value, 32, u"Stored") == 0 ? value : u"<none>";
    answer.duplicates = results.GetValue(value, 32, u"Duplicates") == 0 ? value : u"<none>";
    return answer;
  }

  test::RegistrySandbox store;
  test::CaptureLogger logger;
  platform::ComScope com;
  test::UsageLoggingServer server;
};

// Traced: the first post stores 2; the same body again finds both as duplicates; the mixed post
// then stores 1 and finds 1 duplicate.
TEST_F(UsageLoggingServerTest, StoresByRecordIdentityAndCountsResentRecordsAsDuplicates) {
  const std::vector<UsageRecord> records = TwoRecords();
  const std::u16string body = LibraryBody(records, {kId1, kId2});

  Answer first = Post(body);
  EXPECT_EQ(0, first.result);
  EXPECT_EQ(0, first.status);
  EXPECT_EQ(u"stored", first.message);
  EXPECT_EQ(u"2", first.stored);
  EXPECT_EQ(u"0", first.duplicates);

  Answer again = Post(body);
  EXPECT_EQ(0, again.status);
  EXPECT_EQ(u"0", again.stored);
  EXPECT_EQ(u"2", again.duplicates);

  // `records[1]` under `kId2` is a duplicate, while `records[0]` under the new `kId3` is stored
  // even though its content was sent before: identity is the rID alone.
  Answer mixed = Post(LibraryBody({records[1], records[0]}, {kId2, kId3}));
  EXPECT_EQ(0, mixed.status);
  EXPECT_EQ(u"1", mixed.stored);
  EXPECT_EQ(u"1", mixed.duplicates);

  const test::UsageCounts counts = server.Counts();
  // Totals across the three posts: records 2+2+2 = 6, stored 2+0+1 = 3, duplicates 0+2+1 = 3.
  EXPECT_EQ(3, counts.requests);
  EXPECT_EQ(6, counts.records);
  EXPECT_EQ(3, counts.stored);
  EXPECT_EQ(3, counts.duplicates);
  EXPECT_EQ(0, counts.refused);
  EXPECT_EQ((std::set<std::string>{kId1, kId2, kId3}), server.Records());

  // Every POST went after a probe on its connection; the probes count for nothing.
  const auto http = server.HttpRequests();
  // Three POSTs, each preceded by a probe, make 6 HTTP requests. The even indexes are the
  // empty-bodied probes, each on the same connection as the POST after it.
  ASSERT_EQ(6u, http.size());
  for (std::size_t i = 0; i < http.size(); i += 2) {
    EXPECT_EQ("", http[i].body);
    EXPECT_EQ(http[i].connection, http[i + 1].connection);
  }

  const auto requests = server.UsageRequests();
  ASSERT_EQ(3u, requests.size());
  const test::UsageRequest& read = requests[0];
  EXPECT_EQ("", read.problem);
  EXPECT_EQ(test::BatchIdentity({kId1, kId2}), read.batchId);
  EXPECT_TRUE(read.batchIdMatches);
  EXPECT_EQ(std::string(test::kLogUsageAction), read.soapAction);
  // pID comes from the record, gDel is the record count, country is the "US" passed by `LoadDom`,
  // and fStr arrives upper-cased.
  const std::vector<std::pair<std::string, std::string>> list = {
      {"lVer", "1.0"}, {"pID", "4711"},   {"aKey", "SITE-42"},   {"cTime", Utf16ToUtf8(kCTime)},
      {"gDel", "2"},   {"country", "US"}, {"fStr", "PRO|EXPORT"}};
  EXPECT_EQ(list, read.lics.items);
  ASSERT_EQ(2u, read.recs.size());
  // The characters `TwoRecords` chose for escaping arrive intact as UTF-8, so the serializer's
  // escaping and the server's unescaping undo each other exactly.
  EXPECT_EQ("Dept=R&D;<\"x\">;'q';\xc3\xa9\xe4\xb8\xad", read.recs[0].Get("cAttrs"));
  EXPECT_EQ("PC1\\anna", read.recs[0].Get("uID"));
  EXPECT_EQ("2026-12-12T13:02:00-00:00", read.recs[1].Get("sTime"));
  EXPECT_EQ(kId2, read.recs[1].Get("rID"));
}

// Covers named, decimal and hexadecimal character references, a single-quoted attribute, a
// negative pID and an empty country, all of which the server accepts.
TEST_F(UsageLoggingServerTest, ReadsHandWrittenRequestsWithEveryKindOfReference) {
  const std::string body =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">\n<s:Body>\n"
      "<LogUsage xmlns=\"http://www.tarnell.com/plexonserver/webservices/\">\n"
      "<batchId>\n  abc  <lics lVer=\"1.0\" pID=\"-3\" aKey='K&apos;1' "
      "cTime=\"2026-12-13T11:00:00-00:00\" gDel=\"1\" country=\"\" fStr=\"A|B\">\n"
      "<rec Ver=\"7.2\" hID=\"h&#233;&#x4E2D;\" cSID=\"&lt;s&gt;\" uID=\"a&amp;b\" "
      "uSID=\"&quot;u&quot;\" cAttrs=\"x\ty\" sTime=\"2026-12-12T08:30:00-00:00\" "
      "eTime=\"2026-12-12T09:45:00-00:00\" rID=\"" +
      kId1 + "\"/>\n</lics></batchId>\n</LogUsage>\n</s:Body>\n</s:Envelope>\n";
  EXPECT_EQ(0, Post(Utf8ToUtf16(body)).status);
  const auto requests = server.UsageRequests();
  ASSERT_EQ(1u, requests.size());
  const test::UsageRequest& read = requests[0];
  // The whitespace around the batchId text is trimmed.
  EXPECT_EQ("abc", read.batchId);
  // A batchId that is not `BatchIdentity` of the records is noted in `batchIdMatches` but not
  // refused: the record is still stored below.
  EXPECT_FALSE(read.batchIdMatches);
  EXPECT_EQ("K'1", read.lics.Get("aKey"));
  EXPECT_EQ("", read.lics.Get("country"));
  ASSERT_EQ(1u, read.recs.size());
  EXPECT_EQ("h\xc3\xa9\xe4\xb8\xad", read.recs[0].Get("hID"));
  EXPECT_EQ("<s>", read.recs[0].Get("cSID"));
  EXPECT_EQ("a&b", read.recs[0].Get("uID"));
  EXPECT_EQ("\"u\"", read.recs[0].Get("uSID"));
  // A literal tab in an attribute reads as a space, as XML has it.
  EXPECT_EQ("x y", read.recs[0].Get("cAttrs"));
  EXPECT_EQ(std::set<std::string>{kId1}, server.Records());
}

// A request of `recs` records, each `rec` attributes (without the element's name).
std::string Request(const std::string& list, const std::vector<std::string>& recs) {
  // The batchId element holds the text "b" and then the list, so `list` must be the attributes of
  // a lics element and `recs` the attributes of its children.
  std::string text =
      "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
      "<LogUsage xmlns=\"http://www.tarnell.com/plexonserver/webservices/\"><batchId>b<lics " +
      list + ">";
  for (const std::string& rec : recs)
    text += "<rec " + rec + "/>";
  return text + "</lics></batchId></LogUsage></soap:Body></soap:Envelope>";
}

// Passing "" as `extra` drops the country attribute, which one refusal case relies on.
std::string List(const std::string& gDel, const std::string& extra = "country=\"US\"") {
  return "lVer=\"1.0\" pID=\"1\" aKey=\"K\" cTime=\"2026-12-13T11:00:00-00:00\" gDel=\"" + gDel +
         "\" " + extra + " fStr=\"\"";
}

// An empty `id` leaves out the rID attribute altogether.
std::string Rec(const std::string& id, const std::string& start = "2026-12-12T08:30:00-00:00") {
  return "Ver=\"1\" hID=\"h\" cSID=\"c\" uID=\"u\" uSID=\"s\" cAttrs=\"\" sTime=\"" + start +
         "\" eTime=\"2026-12-12T09:45:00-00:00\"" + (id.empty() ? "" : " rID=\"" + id + "\"");
}

TEST_F(UsageLoggingServerTest, RefusesWhatItCannotReadAndStoresNothingOfIt) {
  // 1001 copies under a matching gDel, so that case is refused for the count alone.
  const std::vector<std::string> many(1001, Rec(kId1));
  struct Case {
    std::string what;
    std::string body;
  } const cases[] = {
      {"gDel not the count", Request(List("3"), {Rec(kId1), Rec(kId2)})},
      {"1001 records", Request(List("1001"), many)},
      {"a record without rID", Request(List("2"), {Rec(kId1), Rec("")})},
      {"an rID in upper case",
       Request(List("1"), {Rec("0B9E6F1C2A3D4E5F60718293A4B5C6D7E8F90A1B")})},
      {"a short rID", Request(List("1"), {Rec("0b9e")})},
      {"a time without seconds", Request(List("1"), {Rec(kId1, "2026-12-12T08:30")})},
      {"a list without country", Request(List("1", ""), {Rec(kId1)})},
      {"not XML", "hello"},
      {"a DTD", "<!DOCTYPE x [<!ENTITY e \"v\">]>" + Request(List("1"), {Rec(kId1)})},
      {"an unknown entity", Request(List("1", "country=\"&e;\""), {Rec(kId1)})},
      {"a cut document", Request(List("1"), {Rec(kId1)}).substr(0, 300)},
      {"the method outside the service namespace",
       "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
       "<LogUsage><batchId>b<lics " +
           List("0") + "/></batchId></LogUsage></soap:Body></soap:Envelope>"},
  };
  // Each bad body still gets an HTTP reply with status 1, a message and no Stored element, so the
  // failure is a SOAP-level refusal rather than a transport error.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Answer answer = Post(Utf8ToUtf16(c.body));
    EXPECT_EQ(0, answer.result);
    EXPECT_EQ(1, answer.status);
    EXPECT_FALSE(answer.message.empty());
    EXPECT_EQ(u"<none>", answer.stored);
  }
  // The right body under another action is refused too.
  EXPECT_EQ(1, Post(Utf8ToUtf16(Request(List("1"), {Rec(kId1)})), u"SOAPAction:\"x\"").status);

  const test::UsageCounts counts = server.Counts();
  // Every case plus the post under the wrong action; each was refused, and none added a record.
  EXPECT_EQ(static_cast<int>(std::size(cases)) + 1, counts.requests);
  EXPECT_EQ(counts.requests, counts.refused);
  EXPECT_EQ(0, counts.records);
  EXPECT_EQ(0, counts.stored);
  EXPECT_TRUE(server.Records().empty());
  for (const test::UsageRequest& request : server.UsageRequests())
    EXPECT_NE("", request.problem);
  // The first case's problem text names both the gDel and the actual record count.
  EXPECT_EQ("gDel '3' is not the 2 records of the request", server.UsageRequests()[0].problem);

  // What the library composes without record identities is refused as well.
  LogUsageCall call(Server(), TwoRecords(), u"b");
  // The library's own body carries no rIDs, so even with no fault queued the server refuses it and
  // `Execute` returns that status, 1.
  EXPECT_EQ(1, call.Execute());
  EXPECT_EQ("rec 1 has no rID attribute", server.UsageRequests().back().problem);
}

TEST_F(UsageLoggingServerTest, EachFailureReachesTheCallerAsItWould) {
  struct Case {
    UsageFault fault;
    int32_t result;
  } const cases[] = {
      {UsageFault::Status(7), 7},
      {UsageFault::Status(3), 3},
      {UsageFault::SoapFault(), kSoapFault},
      {UsageFault::SoapFault(200), kSoapFault},
      {UsageFault::HttpStatus(404), kNoReply},
      {UsageFault::HttpStatus(500), kNoReply},
      {UsageFault::NotXml(), kNoReply},
      {UsageFault::Dtd(), kNoReply},
  };
  for (const Case& c : cases) {
    // Kind times 1000 plus value gives each case a distinct trace number while values stay below
    // 1000.
    SCOPED_TRACE(static_cast<int>(c.fault.kind) * 1000 + c.fault.value);
    // One queued fault is consumed by the next request, so each loop pass meets exactly its own
    // fault.
    server.QueueFaults({c.fault});
    LogUsageCall call(Server(), TwoRecords(), u"b");
    EXPECT_EQ(c.result, call.Execute());
  }
  EXPECT_TRUE(logger.Contains(
      0, u"Soap Exception calling LogUsage(): 'usage logging failed as the test asked'"));

  // Queued faults first, then the default for every request after them.
  server.SetDefaultFault(UsageFault::Status(3));
  server.QueueFaults({UsageFault::HttpStatus(500), UsageFault::Disconnect()});
  std::vector<int32_t> results;
  for (int i = 0; i < 4; ++i)
    results.push_back(LogUsageCall(Server(), TwoRecords(), u"b").Execute());
  EXPECT_EQ(kNoReply, results[0]);
  EXPECT_TRUE(IsBrokenCall(results[1])) << results[1];
  EXPECT_EQ(3, results[2]);
  EXPECT_EQ(3, results[3]);
  server.SetDefaultFault(UsageFault::None());
  EXPECT_EQ(1, LogUsageCall(Server(), TwoRecords(), u"b").Execute());

  const auto requests = server.UsageRequests();
  // Eight case requests, four from the queue-and-default loop and one after it; the disconnect was
  // the second of those four.
  ASSERT_EQ(std::size(cases) + 5, requests.size());
  EXPECT_EQ(UsageFault::Kind::Disconnect, requests[std::size(cases) + 1].fault.kind);
  // Every request either played a fault or lacked rIDs, so nothing was stored.
  EXPECT_EQ(0, server.Counts().stored);
}

TEST_F(UsageLoggingServerTest, FailuresAfterStoringMakeTheResentRecordsDuplicates) {
  const std::vector<UsageRecord> records = TwoRecords();
  const std::u16string body = LibraryBody(records, {kId1, kId2});

  // Nothing stored: the resend stores them.
  server.QueueFaults({UsageFault::Disconnect()});
  const Answer broken = Post(body);
  EXPECT_TRUE(IsBrokenConnection(broken.result, broken.reply)) << broken.result;
  EXPECT_TRUE(server.Records().empty());
  // The DTD reply fails on the client side, yet the server stored nothing.
  server.QueueFaults({UsageFault::Dtd()});
  EXPECT_NE(0, Post(body).status);
  EXPECT_TRUE(server.Records().empty());

  // Stored, but the reply is lost: the resend finds them all.
  server.QueueFaults({UsageFault::StoreThenDisconnect()});
  const Answer lost = Post(body);
  EXPECT_TRUE(IsBrokenConnection(lost.result, lost.reply)) << lost.result;
  EXPECT_EQ((std::set<std::string>{kId1, kId2}), server.Records());
  Answer resent = Post(body);
  EXPECT_EQ(0, resent.status);
  EXPECT_EQ(u"0", resent.stored);
  EXPECT_EQ(u"2", resent.duplicates);

  // A server that knows only the status, and one that answers late.
  server.QueueFaults({UsageFault::BareStatus(), UsageFault::Delay(20)});
  // The new `kId3` record is stored, but the bare reply has no Stored or Duplicates element.
  Answer bare = Post(LibraryBody({records[0]}, {kId3}));
  EXPECT_EQ(0, bare.status);
  EXPECT_EQ(u"<none>", bare.stored);
  EXPECT_EQ(u"<none>", bare.duplicates);
  Answer late = Post(body);
  EXPECT_EQ(0, late.status);
  EXPECT_EQ(u"2", late.duplicates);

  const test::UsageCounts counts = server.Counts();
  // Six posts. Stored: 2 from the lost reply plus 1 from the bare reply. Duplicates: 2 from the
  // resend plus 2 from the late post.
  EXPECT_EQ(6, counts.requests);
  EXPECT_EQ(3, counts.stored);
  EXPECT_EQ(4, counts.duplicates);
  EXPECT_EQ((std::set<std::string>{kId1, kId2, kId3}), server.Records());
}

}  // namespace
}  // namespace korvex
