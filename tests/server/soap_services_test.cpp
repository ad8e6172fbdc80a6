// The services as the HTTP front calls them: what each kind of request is answered with, and
// what reaches the store.
#include "services/soap_services.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "common/time_text.h"
#include "scratch_folder.h"
#include "usage_request_text.h"

namespace plexon {
namespace {

using test::RequestText;

// The fixed clock handed to every SoapServices, so replies and stored times never depend on the
// real time.
const int64_t kNow = *ParseDateArgument("2026-12-13T12:00:00Z");
// Quoted, as the value of a SOAPAction header carries it.
constexpr std::string_view kLogUsage =
    "\"http://www.tarnell.com/plexonserver/webservices/LogUsage\"";

// Wraps the arguments in a SOAP 1.1 envelope whose body element is the method in the service
// namespace. For example, Call("GetURL", "<urlKey>k</urlKey>") gives <GetURL
// xmlns=...><urlKey>k</urlKey></GetURL>.
std::string Call(std::string_view method, std::string_view arguments) {
  std::string body =
      "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><";
  body += method;
  body += " xmlns=\"http://www.tarnell.com/plexonserver/webservices/\">";
  body += arguments;
  body += "</";
  body += method;
  body += "></soap:Body></soap:Envelope>";
  return body;
}

bool Holds(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// A store whose database is gone.
class BrokenStore final : public Store {
 public:
  // Only storing a batch, finding a URL and finding a setting throw. The other members do nothing,
  // so a test sees how each service answers a failing read.
  StoreOutcome StoreBatch(const UsageBatch&, int64_t) override { throw StoreError("gone"); }
  std::optional<std::string> FindUrl(std::string_view, int32_t) override {
    throw StoreError("gone");
  }
  void SetUrl(const UrlEntry&) override {}
  bool RemoveUrl(std::string_view, int32_t) override { return false; }
  std::vector<UrlEntry> ListUrls() override { return {}; }
  std::optional<std::string> FindSetting(int64_t, std::string_view) override {
    throw StoreError("gone");
  }
  void SetSetting(const SettingEntry&) override {}
  bool RemoveSetting(int64_t, std::string_view) override { return false; }
  std::vector<SettingEntry> ListSettings() override { return {}; }
  void ForEachRecord(const UsageFilter&, const std::function<void(const StoredRecord&)>&) override {
  }
  int64_t Prune(int64_t) override { return 0; }
};

class SoapServicesTest : public ::testing::Test {
 protected:
  // Members are initialised in declaration order. folder_ comes first, so the log file and
  // database are created inside it, and logFile_ is opened before ServerLog receives its handle.
  SoapServicesTest()
      : logFile_(std::fopen((folder_.path() / "log.jsonl").c_str(), "w"), &std::fclose),
        log(logFile_.get()),
        store(OpenStore((folder_.path() / "db.sqlite").string())) {}

  // Builds a new SoapServices for each call over the shared store and log, using the fixed clock.
  // keys stays null unless a test passes a list.
  ServiceReply Post(std::string_view path, std::string_view action, std::string_view body,
                    const SiteKeys* keys = nullptr) {
    SoapServices services(*store, keys, log, [] { return kNow; });
    return services.Handle(path, action, body);
  }
  // Flushes the writer first so that every line logged so far is in the file, then reads it back
  // through a second handle. If the file cannot be opened, the result is "".
  std::string LogText() {
    std::fflush(logFile_.get());
    std::string text;
    std::FILE* in = std::fopen((folder_.path() / "log.jsonl").c_str(), "r");
    for (int c = 0; in && (c = std::fgetc(in)) != EOF;)
      text += static_cast<char>(c);
    if (in) std::fclose(in);
    return text;
  }
  // Counts rows through an unfiltered ForEachRecord.
  int64_t Records() {
    int64_t count = 0;
    store->ForEachRecord({}, [&](const StoredRecord&) { ++count; });
    return count;
  }

  // Destroyed last, after the store and the log file that live in it.
  test::ScratchFolder folder_;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> logFile_;

  ServerLog log;
  std::unique_ptr<Store> store;
};

// First post: both records are stored. The same body again: 0 stored and 2 duplicates. Then a
// third record is added: only it is stored, the other two are duplicates, and 3 rows remain.
TEST_F(SoapServicesTest, StoresAUsageListOnceAndCountsWhatItAlreadyHeld) {
  RequestText request;
  request.records = {RequestText::Record("one"), RequestText::Record("two", "2026-12-12T09:00")};
  const ServiceReply first = Post(kUsageLoggingPath, kLogUsage, request.Body());
  EXPECT_EQ(200, first.httpStatus);
  EXPECT_TRUE(Holds(first.body,
                    "<Status>0</Status><Message>stored</Message><Stored>2</Stored>"
                    "<Duplicates>0</Duplicates>"))
      << first.body;
  EXPECT_TRUE(Holds(first.body, "<LogUsageResponse xmlns=\"http://www.tarnell.com/"));

  // The same batch again, and a new batch that overlaps it.
  const ServiceReply again = Post(kUsageLoggingPath, kLogUsage, request.Body());
  EXPECT_TRUE(Holds(again.body, "<Stored>0</Stored><Duplicates>2</Duplicates>")) << again.body;
  request.records.push_back(RequestText::Record("three", "2026-12-12T08:00"));
  const ServiceReply overlap = Post(kUsageLoggingPath, kLogUsage, request.Body());
  EXPECT_TRUE(Holds(overlap.body, "<Stored>1</Stored><Duplicates>2</Duplicates>")) << overlap.body;
  EXPECT_EQ(3, Records());
}

TEST_F(SoapServicesTest, AnswersWhatItCannotServe) {
  RequestText good;
  good.records = {RequestText::Record("one")};
  RequestText bad = good;
  // bad differs from good only in gDel, so the Status 1 of "a bad list" comes from that field
  // alone.
  test::Set(bad.list, "gDel", "5");
  struct Case {
    const char* what;
    std::string_view path;
    std::string_view action;
    std::string body;
    int httpStatus;
    const char* part;
  };
  // Dispatch problems answer with HTTP 500: an empty probe, an unknown method, a method of another
  // service, an action naming another method, a non-envelope body and a non-numeric setting id. A
  // body that LogUsage or GetURL cannot use answers with 200 and Status 1 instead.
  const Case cases[] = {
      {"the probe", kUsageLoggingPath, "", "", 500, "<faultstring>The request is empty."},
      {"not XML", kUsageLoggingPath, kLogUsage, "this is no XML", 200, "<Status>1</Status>"},
      {"a DTD", kUsageLoggingPath, kLogUsage, "<!DOCTYPE x [<!ENTITY e \"e\">]>" + good.Body(), 200,
       "declares a DTD"},
      {"a bad list", kUsageLoggingPath, kLogUsage, bad.Body(), 200, "<Status>1</Status>"},
      {"an unknown method", kUsageLoggingPath, "", Call("DeleteEverything", ""), 500,
       "did not recognize the method DeleteEverything"},
      {"a method of another service", kSupportPathPath, "", good.Body(), 500,
       "did not recognize the method LogUsage"},
      {"an action naming another method", kUsageLoggingPath,
       "\"http://www.tarnell.com/plexonserver/webservices/GetURL\"", good.Body(), 500,
       "does not name the method"},
      {"not an envelope", kSupportPathPath, "", "<GetURL/>", 500, "not a SOAP 1.1 envelope"},
      {"a setting id that is no number", kServerSettingsPath, "",
       Call("GetServerSetting",
            "<siteActivationKey>1</siteActivationKey>"
            "<serverSettingId>3 OR 1=1</serverSettingId>"),
       500, "numeric serverSettingId"},
      {"a URL call without key", kSupportPathPath, "", Call("GetURL", ""), 200,
       "<Status>1</Status>"},
  };
  for (const Case& c : cases) {
    const ServiceReply reply = Post(c.path, c.action, c.body);
    EXPECT_EQ(c.httpStatus, reply.httpStatus) << c.what;
    EXPECT_TRUE(Holds(reply.body, c.part)) << c.what << ": " << reply.body;
    // The invariant across all cases: a reply is a SOAP fault exactly when its status is 500.
    EXPECT_EQ(c.httpStatus == 500, Holds(reply.body, "<soap:Fault>")) << c.what;
  }
  // No case stored anything, not even the valid body sent to the wrong path or under the wrong
  // action.
  EXPECT_EQ(0, Records());
}

TEST_F(SoapServicesTest, RefusesSiteKeysNotOnTheListAndSaysBusyWhenTheStoreFails) {
  RequestText request;
  request.records = {RequestText::Record("one")};
  const std::string keysFile = (folder_.path() / "keys.txt").string();
  std::FILE* keysOut = std::fopen(keysFile.c_str(), "w");
  // The file holds a comment line, a key padded with spaces and a blank line. Only SITE-2 may
  // count as a key, which the later accepted post confirms.
  std::fputs("# the installation's keys\n  SITE-2  \n\n", keysOut);
  std::fclose(keysOut);
  const SiteKeys keys = SiteKeys::Load(keysFile);
  // The default request carries SITE-1, as the logged siteKey shows. SITE-1 is not on the list, so
  // the reply is Status 2 and no record is stored.
  const ServiceReply refused = Post(kUsageLoggingPath, kLogUsage, request.Body(), &keys);
  EXPECT_TRUE(Holds(refused.body, "<Status>2</Status>")) << refused.body;
  EXPECT_TRUE(Holds(LogText(), "\"siteKey\":\"SITE-1\""));
  EXPECT_EQ(0, Records());
  test::Set(request.list, "aKey", "SITE-2");
  EXPECT_TRUE(
      Holds(Post(kUsageLoggingPath, kLogUsage, request.Body(), &keys).body, "<Status>0</Status>"));

  // Over a throwing store, LogUsage still answers in its own reply with Status 3 and a retry
  // message, while a failing GetURL lookup becomes HTTP 500.
  BrokenStore broken;
  SoapServices services(broken, nullptr, log, [] { return kNow; });
  EXPECT_TRUE(Holds(services.Handle(kUsageLoggingPath, kLogUsage, request.Body()).body,
                    "<Status>3</Status><Message>busy, try later</Message>"));
  EXPECT_EQ(500,
            services.Handle(kSupportPathPath, "", Call("GetURL", "<urlKey>k</urlKey>")).httpStatus);
}

TEST_F(SoapServicesTest, LooksUpUrlsAndSettings) {
  // The URL contains &, < and >, so the first case checks that the reply escapes them as &amp;,
  // &lt; and &gt;.
  store->SetUrl({"help", 0, "https://all.example/?a=1&b=<2>"});
  store->SetUrl({"help", 7, "https://seven.example/"});
  store->SetSetting({12, "", "default"});
  store->SetSetting({12, "SITE-1", "site's own"});
  struct Case {
    std::string_view path;
    std::string body;
    const char* part;
  };
  // Product 7 gets its own URL, and product 8 falls back to the product-0 entry. A quote-laden key
  // finds nothing, and its reply holds Status 0 with no URL element. For settings, SITE-1 gets its
  // own value with the apostrophe escaped as &#39;, another key gets the empty-key default, and
  // the unknown id 13 gets Status 0 with no result element.
  const Case cases[] = {
      {kSupportPathPath, Call("GetURL", "<urlKey>help</urlKey>"),
       "<Status>0</Status><URL>https://all.example/?a=1&amp;b=&lt;2&gt;</URL>"},
      {kSupportPathPath, Call("GetURL", "<urlKey>help</urlKey><productId>7</productId>"),
       "<URL>https://seven.example/</URL>"},
      {kSupportPathPath, Call("GetURL", "<urlKey>help</urlKey><productId>8</productId>"),
       "<URL>https://all.example/"},
      {kSupportPathPath, Call("GetURL", "<urlKey>' OR ''='</urlKey>"),
       "<GetURLResponse xmlns=\"http://www.tarnell.com/plexonserver/webservices/\"><Status>0"
       "</Status></GetURLResponse>"},
      {kServerSettingsPath,
       Call("GetServerSetting",
            "<siteActivationKey>SITE-1</siteActivationKey><serverSettingId>12</serverSettingId>"),
       "<GetServerSettingResult>site&#39;s own</GetServerSettingResult><Status>0</Status>"},
      {kServerSettingsPath,
       Call("GetServerSetting",
            "<siteActivationKey>1</siteActivationKey><serverSettingId>12</serverSettingId>"),
       "<GetServerSettingResult>default</GetServerSettingResult>"},
      {kServerSettingsPath,
       Call("GetServerSetting",
            "<siteActivationKey>1</siteActivationKey><serverSettingId>13</serverSettingId>"),
       "<GetServerSettingResponse xmlns=\"http://www.tarnell.com/plexonserver/webservices/\">"
       "<Status>0</Status></GetServerSettingResponse>"},
  };
  for (const Case& c : cases) {
    // These calls send an empty SOAPAction and are still dispatched by the body's method element.
    const ServiceReply reply = Post(c.path, "", c.body);
    EXPECT_EQ(200, reply.httpStatus);
    EXPECT_TRUE(Holds(reply.body, c.part)) << c.body << "\n" << reply.body;
  }
}

}  // namespace
}  // namespace plexon
