// Web-service calls end to end against a loopback HTTP server: the transport's probe and POST,
// the calls' checks of the reply, the two lookups, and replies that are broken or hostile.
#include <gtest/gtest.h>
#include <tarnell/lookups.h>
#include <tarnell/settings.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "base/wide.h"
#include "config/reg_key.h"
#include "platform/com_scope.h"
#include "platform/http.h"
#include "platform/services.h"
#include "support/capture_logger.h"
#include "support/loopback_server.h"
#include "support/registry_sandbox.h"
#include "webservice/http_post.h"
#include "webservice/http_post_testing.h"
#include "webservice/lookups.h"

namespace korvex {
namespace {

using test::HttpReply;

// The two log levels, besides 0, that these tests look for in the captured log.
constexpr int32_t kError = -1;
constexpr int32_t kInfo = -3;

// Wraps body in a SOAP 1.1 envelope behind an XML declaration naming UTF-8. This is the shape the
// loopback server hands back as a reply.
std::string Envelope(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
         "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>" +
         body + "</soap:Body></soap:Envelope>";
}

// Puts inner inside a GetURLResponse in the service namespace, where the URL lookup reads its
// Status, URL and Message elements.
std::string GetUrlReply(const std::string& inner) {
  return Envelope("<GetURLResponse xmlns=\"http://www.tarnell.com/plexonserver/webservices/\">" +
                  inner + "</GetURLResponse>");
}

// Each test gets a registry sandbox, a log capture, a COM scope and a loopback server. Members are
// built in declaration order and torn down in reverse, so the server goes first.
class SoapCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Proxy credentials are reset before and after each test so that none carry from one test into
    // the next.
    testing::ResetProxyCredentials();
    ASSERT_EQ(0, LicenseClient_SetServerName(
                     ToPublic(Utf8ToUtf16("127.0.0.1:" + std::to_string(server.Port())).c_str())));
  }
  void TearDown() override { testing::ResetProxyCredentials(); }

  // The lookup's result and the URL it wrote (or "<untouched>").
  std::pair<int32_t, std::u16string> Url(int32_t capacity = 256) {
    // The buffer is 256 wide whatever capacity is passed, so Url(1) can pass a capacity smaller
    // than the real buffer. Filling it with '#' and ending it after the first character makes an
    // unwritten buffer read back as "#", reported as "<untouched>". Any write, even an empty
    // string, differs from that.
    std::vector<LC_WCHAR> buffer(256, LC_WCHAR{'#'});
    buffer[1] = 0;
    const int32_t result =
        LicenseClient_GetROSTAUrl(buffer.data(), capacity, 0, ToPublic(u"support"));
    const std::u16string text(FromPublic(buffer.data()));
    return {result, text == u"#" ? u"<untouched>" : text};
  }

  test::RegistrySandbox store;
  test::CaptureLogger logger;
  platform::ComScope com;
  test::LoopbackServer server;
};

TEST_F(SoapCallTest, UrlLookupProbesThenPostsTheRequestAndReadsTheUrl) {
  // The probe is answered with 500 and the real POST with the reply. The URL's &amp; and the UTF-8
  // bytes C3 A9 come back as '&' and U+00E9.
  server.Script({HttpReply::With(500),
                 HttpReply::With(200, GetUrlReply("<Status>0</Status><URL>https://support."
                                                  "example/a?b=1&amp;c=\xc3\xa9</URL>"))});
  EXPECT_EQ(std::make_pair(0, std::u16string(u"https://support.example/a?b=1&c=\u00e9")), Url());

  const auto requests = server.Requests();
  // Request 0 is the probe: a POST with no body, sent on the same connection the real POST then
  // uses.
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ("POST", requests[0].method);
  EXPECT_EQ("", requests[0].body);
  EXPECT_EQ(requests[0].connection, requests[1].connection);
  const auto& post = requests[1];
  EXPECT_EQ("/rvc/ws/SupportPath.asmx", post.target);
  const std::string expected =
      "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
      "<GetURL xmlns=\"http://www.tarnell.com/plexonserver/webservices/\"><urlKey>support"
      "</urlKey></GetURL></soap:Body></soap:Envelope>";
  EXPECT_EQ(expected, post.body);
  // Content-Length counts the body's bytes.
  EXPECT_EQ(std::to_string(expected.size()), post.Header("Content-Length").value_or(""));
  EXPECT_EQ("text/xml; charset=UTF-8", post.Header("Content-Type").value_or(""));
  EXPECT_EQ("ZEDaz/0.9.0.0", post.Header("User-Agent").value_or(""));
  EXPECT_EQ("\"http://www.tarnell.com/plexonserver/webservices/GetURL\"",
            post.Header("SOAPAction").value_or(""));
}

TEST_F(SoapCallTest, TheReplyDecidesTheLookupsResult) {
  // A Status is needed before the URL is read: without it the result is 0x8000 and the buffer
  // stays untouched. A nonzero Status becomes the result without writing the URL. A SOAP fault
  // gives -14002 and its faultstring is logged at level 0. Status 0 with no URL writes an empty
  // string.
  struct Case {
    std::string reply;
    int32_t result;
    std::u16string url;
  } const cases[] = {
      {GetUrlReply("<Status>0</Status>"), 0, u""},
      {GetUrlReply("<URL>x</URL>"), 0x8000, u"<untouched>"},
      {GetUrlReply("<Status>7</Status><Message>unknown key</Message>"), 7, u"<untouched>"},
      {Envelope("<soap:Fault><faultcode>soap:Server</faultcode><faultstring>boom</faultstring>"
                "</soap:Fault>") +
           "",
       -14002, u"<untouched>"},
      {"not xml at all", 0x8000, u"<untouched>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    // Every round scripts its own probe answer and reply.
    server.Script({HttpReply::With(500), HttpReply::With(200, c.reply)});
    EXPECT_EQ(std::make_pair(c.result, c.url), Url());
  }
  EXPECT_TRUE(logger.Contains(0, u"Soap Exception calling GetURL(): 'boom'"));

  server.Script({HttpReply::With(500),
                 HttpReply::With(200, GetUrlReply("<Status>0</Status><URL>abc</URL>"))});
  // Capacity 1 leaves room for only the terminator, so "abc" is cut to "" while the result stays
  // 0.
  EXPECT_EQ(std::make_pair(0, std::u16string(u"")), Url(1));
}

TEST_F(SoapCallTest, WithoutAServerNothingIsSent) {
  // Deleting the base key under whichever root the client uses removes the server name stored in
  // SetUp. The lookup then stops with -14001 and opens no connection.
  store.Remove(RegKey::UseLocalMachine() ? platform::RegistryRoot::LocalMachine
                                         : platform::RegistryRoot::CurrentUser,
               kBaseKey);
  EXPECT_EQ(-14001, Url().first);
  EXPECT_TRUE(logger.Contains(0, u"No server name; aborting send"));
  EXPECT_TRUE(server.Requests().empty());
  LC_WCHAR buffer[8];
  // A zero capacity and a null key are both refused with -126.
  EXPECT_EQ(-126, LicenseClient_GetROSTAUrl(buffer, 0, 0, ToPublic(u"k")));
  EXPECT_EQ(-126, LicenseClient_GetROSTAUrl(buffer, 8, 0, nullptr));
}

TEST_F(SoapCallTest, ServerTextsThatNameNoReachableServer) {
  // An unresolvable host fails in the transport, and that error number comes back as the result
  // and in the log. A port that is not a number, is 0, exceeds the 16-bit range (70000) or carries
  // a path is refused with -14004 before any request, so the loopback server sees nothing.
  struct Case {
    const char16_t* server;
    int32_t result;
  } const cases[] = {
      {u"no-such-host.invalid", 12007}, {u"127.0.0.1:abc", -14004},     {u"127.0.0.1:0", -14004},
      {u"127.0.0.1:70000", -14004},     {u"127.0.0.1:80/evil", -14004},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.server));
    ASSERT_EQ(0, LicenseClient_SetServerName(ToPublic(c.server)));
    EXPECT_EQ(c.result, Url().first);
  }
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_TRUE(logger.Contains(kError, u"Internet error: 12007"));
}

TEST_F(SoapCallTest, PortDefaultsFollowSsl) {
  // With no port in the server text, the logged URL takes 80 for http, and after SetSSL(1, 0) it
  // takes 443 for https. The host never resolves, so only the log is checked.
  ASSERT_EQ(0, LicenseClient_SetServerName(ToPublic(u"no-such-host.invalid")));
  Url();
  EXPECT_TRUE(
      logger.Contains(kInfo, u"url: 'http://no-such-host.invalid:80/rvc/ws/SupportPath.asmx'"));
  ASSERT_EQ(0, LicenseClient_SetSSL(1, 0));
  Url();
  EXPECT_TRUE(
      logger.Contains(kInfo, u"url: 'https://no-such-host.invalid:443/rvc/ws/SupportPath.asmx'"));
}

TEST_F(SoapCallTest, AnyProbeAnswerLeadsToThePost) {
  // Neither the probe's status nor its body is judged: 200, 404 and 500 all go on to the POST, so
  // three rounds make six requests.
  for (const int status : {200, 404, 500}) {
    SCOPED_TRACE(status);
    server.Script({HttpReply::With(status, "probe reply"),
                   HttpReply::With(200, GetUrlReply("<Status>0</Status><URL>u</URL>"))});
    EXPECT_EQ(0, Url().first);
  }
  EXPECT_EQ(6u, server.Requests().size());
}

TEST_F(SoapCallTest, PostDataHandsBackTheReplyWithoutLineFeeds) {
  // Every '\n' is dropped from the reply while '\r' stays, even across a 1500-character line. So
  // "one\r\ntwo\r\n...\nend" comes back as "one\rtwo\r...end".
  const std::string line(1500, 'x');
  server.Script({HttpReply::With(500), HttpReply::With(200, "one\r\ntwo\r\n" + line + "\nend")});
  std::string reply;
  const std::u16string target = Utf8ToUtf16("127.0.0.1:" + std::to_string(server.Port()));
  // PostData takes the host text, the path and the body bytes directly; the last two arguments are
  // null and 0 here.
  EXPECT_EQ(0,
            PostData(reply, target.c_str(), u"/p", RequestBodyText(u"b\u00e9\u4e2d"), nullptr, 0));
  EXPECT_EQ("one\rtwo\r" + line + "end", reply);
  const auto requests = server.Requests();
  ASSERT_EQ(2u, requests.size());
  // RequestBodyText writes UTF-8: 'b' takes 1 byte, U+00E9 takes 2 and U+4E2D takes 3, hence
  // Content-Length 6.
  EXPECT_EQ("b\xc3\xa9\xe4\xb8\xad", requests[1].body);
  EXPECT_EQ("6", requests[1].Header("Content-Length").value_or(""));
}

TEST_F(SoapCallTest, BrokenAndHostileRepliesFailCleanly) {
  // An external entity naming a local file; the URL must never be filled from it.
  const std::string entity =
      "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/hosts\">]>"
      "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
      "<R xmlns=\"http://www.tarnell.com/plexonserver/webservices/\"><Status>0</Status>"
      "<URL>&x;</URL></R></soap:Body></soap:Envelope>";
  // Nested entities: a holds 10 characters, and each of b through j holds ten references to the
  // one before. So &j; would expand to 10 × 10^9 = 10^10 characters.
  std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">";
  for (int i = 1; i < 10; ++i) {
    const std::string e(1, static_cast<char>('a' + i));
    const std::string p(1, static_cast<char>('a' + i - 1));
    bomb += "<!ENTITY " + e + " \"";
    for (int j = 0; j < 10; ++j)
      bomb += "&" + p + ";";
    bomb += "\">";
  }
  bomb += "]><r>&j;</r>";
  // Cut after 40 bytes, inside the envelope, so the XML never closes.
  HttpReply truncated = HttpReply::With(200, GetUrlReply("<Status>0</Status><URL>u</URL>"));
  truncated.truncateAfter = 40;
  // Six MiB of 'x', which is not XML at all.
  HttpReply huge = HttpReply::With(200, std::string(6 * 1024 * 1024, 'x'));
  // The last reply's bytes are UTF-16 with a byte-order mark instead of UTF-8.
  const std::vector<HttpReply> replies = {HttpReply::With(200, entity), HttpReply::With(200, bomb),
                                          truncated, huge,
                                          HttpReply::With(200, "\xff\xfe<\x00r\x00>\x00")};
  // Each case must end with a nonzero result and an unwritten buffer.
  for (const HttpReply& reply : replies) {
    server.Script({HttpReply::With(500), reply});
    const auto [result, url] = Url();
    EXPECT_NE(0, result);
    EXPECT_EQ(u"<untouched>", url);
  }
  // A hosts file normally names localhost, so a log message containing it would mean the entity's
  // file text reached the log.
  for (const auto& message : logger.Messages())
    EXPECT_EQ(std::u16string::npos, message.text.find(u"localhost")) << Utf16ToUtf8(message.text);
}

TEST_F(SoapCallTest, ServerSettingLookup) {
  const std::string reply = Envelope(
      "<GetServerSettingResponse xmlns=\"http://www.tarnell.com/plexonserver/webservices/\">"
      "<GetServerSettingResult>42</GetServerSettingResult></GetServerSettingResponse>");
  server.Script({HttpReply::With(500), HttpReply::With(200, reply)});
  // Zero-filled so that an unwritten buffer reads as empty.
  LC_WCHAR value[16] = {};
  // Setting id 3 is posted to ServerSettings.asmx together with siteActivationKey 1, and the
  // result element's text is copied out.
  EXPECT_EQ(0, LicenseClient_GetServerConfiguration(3, value, 16));
  EXPECT_EQ(u"42", std::u16string(FromPublic(value)));
  const auto requests = server.Requests();
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ("/rvc/ws/ServerSettings.asmx", requests[1].target);
  EXPECT_NE(std::string::npos,
            requests[1].body.find("<siteActivationKey>1</siteActivationKey><serverSettingId>3"
                                  "</serverSettingId>"));

  server.Script({HttpReply::With(500),
                 HttpReply::With(500, Envelope("<soap:Fault><faultstring>no</faultstring>"
                                               "</soap:Fault>"))});
  // A fault sent with HTTP 500 gives 0x8000 and clears the "42" left by the first call to an empty
  // string.
  EXPECT_EQ(0x8000, LicenseClient_GetServerConfiguration(3, value, 16));
  EXPECT_EQ(u"", std::u16string(FromPublic(value)));

  server.Script({HttpReply::With(500), HttpReply::With(200, Envelope("<Other/>"))});
  // A reply without the result element is no error: the result is 0 and the value is empty.
  EXPECT_EQ(0, LicenseClient_GetServerConfiguration(3, value, 16));
  EXPECT_EQ(u"", std::u16string(FromPublic(value)));

  ASSERT_EQ(0, LicenseClient_SetServerName(ToPublic(u"no-such-host.invalid")));
  // Unlike the URL lookup, an unresolvable host gives 0x8000 here rather than the transport's
  // error number. A null buffer gives -126.
  EXPECT_EQ(0x8000, LicenseClient_GetServerConfiguration(3, value, 16));
  EXPECT_EQ(-126, LicenseClient_GetServerConfiguration(3, nullptr, 16));
}

TEST_F(SoapCallTest, AProxyIsUsedOnlyWhenItHasAName) {
  const int32_t on = 1;
  // Proxy switched on with an empty name: no proxy is used, the log says 'None', and the POST's
  // target stays the bare path rather than an absolute URL.
  ASSERT_EQ(0, LicenseClient_SetProxyInformation(&on, ToPublic(u""), nullptr, nullptr, nullptr, 0));
  server.Script(
      {HttpReply::With(500), HttpReply::With(200, GetUrlReply("<Status>0</Status><URL>u</URL>"))});
  EXPECT_EQ(0, Url().first);
  EXPECT_TRUE(logger.Contains(kInfo, u"Proxy: 'None'"));
  EXPECT_EQ("/rvc/ws/SupportPath.asmx", server.Requests().at(1).target);
}

TEST_F(SoapCallTest, AProxyThatWantsCredentials) {
  const int32_t on = 1;
  // The server stands for the proxy; the configured server is then reached through it.
  ASSERT_EQ(0, LicenseClient_SetProxyInformation(&on, ToPublic(server.Address().c_str()), &on,
                                                 ToPublic(u"proxyuser"), ToPublic(u"pw"), 0));
  ASSERT_EQ(0, LicenseClient_SetServerName(ToPublic(u"service.example")));
  // The loopback server answers 407 until a request carries these credentials. Its default reply
  // covers every request beyond the script.
  server.RequireProxyCredentials("proxyuser", "pw");
  server.SetDefaultReply(HttpReply::With(200, GetUrlReply("<Status>0</Status><URL>via</URL>")));
  testing::ResetProxyCredentials();
  const auto [result, url] = Url();
  // On both platforms the transport sees the 407 at least once.
  EXPECT_TRUE(logger.Contains(kInfo, u"HttpQueryInfo code is 407"));
#if defined(_WIN32)
  // The credential dialog cannot be shown here: the request goes on without credentials, and
  // the proxy's refusal is no SOAP reply.
  EXPECT_EQ(0x8000, result);
#else
  // No dialog exists: the stored credentials are offered once, and the probe is repeated.
  EXPECT_EQ(0, result);
  EXPECT_EQ(u"via", url);
  EXPECT_TRUE(logger.Contains(kInfo, u"...is 'proxyuser'"));
  // The first probe goes without credentials; the real POST carries them (libcurl may need one
  // more round of its own to offer them).
  const auto requests = server.Requests();
  // At least three requests: the first probe without credentials, the repeated probe and the POST.
  ASSERT_GE(requests.size(), 3u);
  EXPECT_FALSE(requests.front().Header("Proxy-Authorization"));
  EXPECT_TRUE(requests.back().Header("Proxy-Authorization"));
  EXPECT_FALSE(requests.back().body.empty());
  // Through a proxy, the request target is the absolute URL of the configured server, not just the
  // path.
  EXPECT_TRUE(requests.back().target.starts_with("http://service.example"));
  EXPECT_TRUE(requests.back().target.ends_with("/rvc/ws/SupportPath.asmx"));
#endif
  // On either platform, the password never appears quoted in any log message.
  for (const auto& message : logger.Messages())
    EXPECT_EQ(std::u16string::npos, message.text.find(u"'pw'")) << Utf16ToUtf8(message.text);
}

// A proxy whose credential dialog asks to retry every time, played step by step.
struct FakeExchange {
  // probes counts SendProbe calls, proxyValuesFail makes the user-name query fail, and posted
  // keeps the body last written.
  int probes = 0;
  bool proxyValuesFail = false;
  std::string posted;
};
// The transport builds the fakes through OpenFake, a plain function, so they reach the test's
// exchange only through this pointer. It must be set before PostData runs and is reset to null
// afterwards.
FakeExchange* g_fake = nullptr;

// The status is 407 until EndPost has run and 200 after, so every probe sees a proxy asking for
// credentials. The dialog always asks for a retry, so only the transport's own limits end the
// probe loop.
class FakeRequest final : public platform::HttpRequest {
 public:
  bool SendProbe(uint32_t*) override { return ++g_fake->probes, true; }
  bool QueryStatusCode(uint32_t* status, uint32_t*) override {
    *status = posted_ ? 200 : 407;
    return true;
  }
  uint32_t AskProxyCredentials(bool) override { return platform::kHttpForceRetry; }
  // The error 12018 is written on every call, but the query fails only when proxyValuesFail is
  // set.
  bool QueryProxyUserName(char16_t* buffer, std::size_t capacity, uint32_t* error) override {
    *error = 12018;
    return !g_fake->proxyValuesFail && CopyCut(buffer, capacity, u"proxyuser");
  }
  bool QueryProxyPassword(char16_t* buffer, std::size_t capacity, uint32_t*) override {
    return CopyCut(buffer, capacity, u"secret");
  }
  bool RawHeaders(std::u16string& headers, uint32_t*) override {
    // Length 16 keeps the terminating NUL after the 15 characters of the status line.
    headers = std::u16string(u"HTTP/1.1 200 OK\0", 16);
    return true;
  }
  // Nothing can be read before the post. Afterwards "done\r\n" is handed out from at_ onward, at
  // most size bytes per call, until it runs out and reads return 0.
  bool Read(void* buffer, uint32_t size, uint32_t* read, uint32_t*) override {
    const std::string_view rest = std::string_view(reply_).substr(at_);
    *read = posted_ ? static_cast<uint32_t>(std::min<std::size_t>(size, rest.size())) : 0;
    std::memcpy(buffer, rest.data(), *read);
    at_ += *read;
    return true;
  }
  bool BeginPost(const char16_t*, uint32_t, uint32_t*) override { return true; }
  bool Write(const void* body, uint32_t size, uint32_t*) override {
    g_fake->posted.assign(static_cast<const char*>(body), size);
    return true;
  }
  // Sets and returns posted_, which switches the status to 200 and opens the reply for reading.
  bool EndPost(uint32_t*) override { return posted_ = true; }
  bool Close(uint32_t*) override { return true; }

 private:
  bool posted_ = false;
  std::string reply_ = "done\r\n";
  std::size_t at_ = 0;
};

class FakeConnection final : public platform::HttpConnection {
 public:
  std::unique_ptr<platform::HttpRequest> OpenRequest(const char16_t*, bool, uint32_t*) override {
    return std::make_unique<FakeRequest>();
  }
  bool Close(uint32_t*) override { return true; }
};

class FakeSession final : public platform::HttpSession {
 public:
  std::unique_ptr<platform::HttpConnection> Connect(const char16_t*, uint16_t, uint32_t*) override {
    return std::make_unique<FakeConnection>();
  }
  bool Close(uint32_t*) override { return true; }
};

// Ignores its arguments and returns a session whose connections each open a fresh FakeRequest.
std::unique_ptr<platform::HttpSession> OpenFake(const char16_t*, const char16_t*, const char16_t*,
                                                const char16_t*, uint32_t*) {
  return std::make_unique<FakeSession>();
}

TEST_F(SoapCallTest, AProxyDialogAsksToRetryAtMostFiveTimes) {
  // Puts OpenFake in place of the HTTP session opener, so PostData below talks only to the fakes.
  const platform::testing::ScopedServices fake(
      [](platform::Services& s) { s.openHttpSession = &OpenFake; });
  for (const bool valuesFail : {false, true}) {
    SCOPED_TRACE(valuesFail);
    FakeExchange exchange{0, valuesFail, {}};
    g_fake = &exchange;
    std::string reply;
    EXPECT_EQ(0, PostData(reply, u"proxy.example", u"/p", "body", nullptr, 0));
    // With readable proxy values the probe runs five times; when the user name cannot be read it
    // stops after one. Either way the body is posted and the reply's '\n' is dropped.
    EXPECT_EQ(valuesFail ? 1 : 5, exchange.probes);
    EXPECT_EQ("body", exchange.posted);
    EXPECT_EQ("done\r", reply);
  }
  g_fake = nullptr;
  // Both user-name texts reach the log, and the password 'secret' never does.
  EXPECT_TRUE(logger.Contains(kInfo, u"...is 'proxyuser'"));
  EXPECT_TRUE(logger.Contains(kInfo, u"...is 'Something'"));
  EXPECT_TRUE(logger.Contains(kError, u"get of proxy name failed (GLE 12018)"));
  for (const auto& message : logger.Messages())
    EXPECT_EQ(std::u16string::npos, message.text.find(u"secret"));
}

}  // namespace
}  // namespace korvex
