// The HTTP exchange through platform::HttpSession alone, against the loopback server, so that the
// same cases run against libcurl on Linux and WinINet under Wine. Where the two platforms answer
// differently, the test says so and checks each one's own answer.
#include "platform/http.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "platform/http_target.h"
#include "support/loopback_server.h"
#include "support/scoped_environment.h"

namespace korvex::platform {
namespace {

using test::HttpReply;
using test::LoopbackServer;
using test::RecordedRequest;

constexpr const char16_t* kAgent = u"ZEDaz/0.9.0.0";
constexpr uint32_t kInternalError = 12004;
constexpr uint32_t kCannotConnect = 12029;
constexpr uint32_t kConnectionAborted = 12030;

#if defined(_WIN32)
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

struct Exchange {
  std::unique_ptr<HttpSession> session;
  std::unique_ptr<HttpConnection> connection;
  std::unique_ptr<HttpRequest> request;
};

struct Target {
  const char16_t* host = u"127.0.0.1";
  uint16_t port = 0;
  const char16_t* path = u"/svc/Metering.asmx";
  bool secure = false;
  const char16_t* proxy = nullptr;
  const char16_t* proxyUser = nullptr;
  const char16_t* proxyPassword = nullptr;
};

Exchange Open(const Target& target) {
  Exchange exchange;
  uint32_t error = 0;
  exchange.session =
      HttpSession::Open(kAgent, target.proxy, target.proxyUser, target.proxyPassword, &error);
  EXPECT_NE(exchange.session, nullptr) << "error " << error;
  if (!exchange.session) return exchange;
  exchange.connection = exchange.session->Connect(target.host, target.port, &error);
  EXPECT_NE(exchange.connection, nullptr) << "error " << error;
  if (!exchange.connection) return exchange;
  exchange.request = exchange.connection->OpenRequest(target.path, target.secure, &error);
  EXPECT_NE(exchange.request, nullptr) << "error " << error;
  return exchange;
}

uint32_t Status(HttpRequest& request) {
  uint32_t status = 0;
  uint32_t error = 0;
  EXPECT_TRUE(request.QueryStatusCode(&status, &error)) << "error " << error;
  return status;
}

// The reply body, read `chunk` bytes at a time until a read gives 0 bytes.
std::string ReadAll(HttpRequest& request, uint32_t chunk = 100) {
  std::string body;
  std::vector<char> buffer(chunk);
  for (;;) {
    uint32_t read = 0;
    uint32_t error = 0;
    if (!request.Read(buffer.data(), chunk, &read, &error)) {
      ADD_FAILURE() << "read failed with " << error;
      return body;
    }
    if (read == 0) return body;
    EXPECT_LE(read, chunk);
    body.append(buffer.data(), read);
  }
}

// Sends the real POST: the header lines and the body, as the transport does.
bool Post(HttpRequest& request, const std::u16string& headers, const std::string& body,
          uint32_t* error) {
  const auto length = static_cast<uint32_t>(body.size());
  return request.BeginPost(headers.c_str(), length, error) &&
         request.Write(body.data(), length, error) && request.EndPost(error);
}

std::u16string Headers(std::size_t bodyBytes, const std::u16string& extra = {}) {
  return u"Content-Length:" + Utf8ToUtf16(std::to_string(bodyBytes)) +
         u"\nContent-Type: text/xml; charset=UTF-8\nUser-Agent: ZEDaz/0.9.0.0\n" + extra;
}

// The NUL-separated entries of a raw header block.
std::vector<std::u16string> Entries(const std::u16string& block) {
  std::vector<std::u16string> entries;
  std::size_t start = 0;
  while (start < block.size()) {
    const std::size_t end = block.find(u'\0', start);
    if (end == std::u16string::npos) {
      entries.push_back(block.substr(start));
      break;
    }
    entries.push_back(block.substr(start, end - start));
    start = end + 1;
  }
  return entries;
}

int CountHeaders(const RecordedRequest& request, const std::string& name) {
  int count = 0;
  for (const std::string& line : request.headers) {
    const std::size_t colon = line.find(':');
    if (colon == name.size() &&
        EqualsNoCase(Utf8ToUtf16(line.substr(0, colon)), Utf8ToUtf16(name))) {
      ++count;
    }
  }
  return count;
}

class HttpTest : public ::testing::Test {
 protected:
  // A proxy from the environment must not carry the loopback exchanges elsewhere.
  test::ScopedEnvironment httpProxy_{"http_proxy", std::nullopt};
  test::ScopedEnvironment httpsProxy_{"https_proxy", std::nullopt};
  test::ScopedEnvironment allProxy_{"all_proxy", std::nullopt};
  test::ScopedEnvironment upperHttpsProxy_{"HTTPS_PROXY", std::nullopt};
  test::ScopedEnvironment upperAllProxy_{"ALL_PROXY", std::nullopt};
  LoopbackServer server_;
};

TEST_F(HttpTest, ProbeThenPostSendsTheHeaderLinesAndTheBodyBytes) {
  server_.Script({HttpReply::With(500), HttpReply::With(200, "<answer>ok</answer>")});
  Exchange exchange = Open({.port = server_.Port()});
  ASSERT_NE(exchange.request, nullptr);
  HttpRequest& request = *exchange.request;

  uint32_t error = 0;
  ASSERT_TRUE(request.SendProbe(&error)) << "error " << error;
  EXPECT_EQ(Status(request), 500u);
  EXPECT_EQ(ReadAll(request), "");

  // Two-, three- and four-byte UTF-8 sequences: Content-Length counts bytes.
  const std::string body =
      "<req>Gr\xC3\xBC\xC3\x9F"
      "e \xE2\x82\xAC \xF0\x9D\x84\x9E</req>";
  const std::u16string headers = Headers(body.size(), u"SOAPAction: \"urn:tarnell/Upload\"\n");
  ASSERT_TRUE(Post(request, headers, body, &error)) << "error " << error;
  EXPECT_EQ(Status(request), 200u);
  EXPECT_EQ(ReadAll(request), "<answer>ok</answer>");

  const std::vector<RecordedRequest> seen = server_.Requests();
  ASSERT_EQ(seen.size(), 2u);
  const RecordedRequest& probe = seen[0];
  EXPECT_EQ(probe.method, "POST");
  EXPECT_EQ(probe.target, "/svc/Metering.asmx");
  EXPECT_EQ(probe.Header("Content-Length"), "0");
  EXPECT_EQ(probe.Header("User-Agent"), "ZEDaz/0.9.0.0");
  EXPECT_EQ(probe.body, "");

  const RecordedRequest& post = seen[1];
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.target, "/svc/Metering.asmx");
  EXPECT_EQ(post.body, body);
  EXPECT_EQ(post.Header("Content-Length"), std::to_string(body.size()));
  EXPECT_EQ(post.Header("Content-Type"), "text/xml; charset=UTF-8");
  EXPECT_EQ(post.Header("User-Agent"), "ZEDaz/0.9.0.0");
  EXPECT_EQ(post.Header("SOAPAction"), "\"urn:tarnell/Upload\"");
  EXPECT_EQ(post.Header("Expect"), std::nullopt);
  for (const char* name : {"Content-Length", "Content-Type", "User-Agent", "SOAPAction"}) {
    EXPECT_EQ(CountHeaders(post, name), 1) << name;
  }
  // libcurl sends the caller's lines byte for byte, "Content-Length:" without a blank too;
  // WinINet writes each header anew as "Name: value" and adds Cache-Control and Connection.
  const std::string length = kWindows ? "Content-Length: " : "Content-Length:";
  for (const std::string& line :
       {length + std::to_string(body.size()), std::string("Content-Type: text/xml; charset=UTF-8"),
        std::string("SOAPAction: \"urn:tarnell/Upload\"")}) {
    EXPECT_NE(std::find(post.headers.begin(), post.headers.end(), line), post.headers.end())
        << line;
  }
  // The probe's connection carries the real request.
  EXPECT_EQ(probe.connection, post.connection);

  EXPECT_TRUE(exchange.request->Close(&error)) << "error " << error;
  EXPECT_TRUE(exchange.connection->Close(&error)) << "error " << error;
  EXPECT_TRUE(exchange.session->Close(&error)) << "error " << error;
}

TEST_F(HttpTest, ReportsTheStatusAndTheBodyOfEachReply) {
  struct Case {
    int status;
    std::string body;
  };
  const std::vector<Case> cases = {
      {200, "<fine/>"}, {404, "no such service"}, {500, "<soap:Fault/>"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    server_.Script({HttpReply::With(500), HttpReply::With(c.status, c.body)});
    Exchange exchange = Open({.port = server_.Port()});
    ASSERT_NE(exchange.request, nullptr);
    uint32_t error = 0;
    ASSERT_TRUE(exchange.request->SendProbe(&error)) << "error " << error;
    ReadAll(*exchange.request);
    ASSERT_TRUE(Post(*exchange.request, Headers(2), "<>", &error)) << "error " << error;
    EXPECT_EQ(Status(*exchange.request), static_cast<uint32_t>(c.status));
    EXPECT_EQ(ReadAll(*exchange.request), c.body);
  }
}

TEST_F(HttpTest, ReadsTheBodyInPiecesThenZeroAndKeepsTheRawHeaders) {
  std::string body;
  for (int i = 0; i < 1000; ++i)
    body += static_cast<char>('a' + i % 26);
  body += "\r\nlast line\r\n";
  HttpReply reply = HttpReply::With(200, body);
  reply.headers.push_back("X-Loopback: yes");
  server_.Script({reply});
  Exchange exchange = Open({.port = server_.Port()});
  ASSERT_NE(exchange.request, nullptr);
  uint32_t error = 0;
  ASSERT_TRUE(exchange.request->SendProbe(&error)) << "error " << error;

  std::u16string raw;
  ASSERT_TRUE(exchange.request->RawHeaders(raw, &error)) << "error " << error;
  const std::vector<std::u16string> entries = Entries(raw);
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.front(), u"HTTP/1.1 200 OK");
  EXPECT_NE(std::find(entries.begin(), entries.end(), u"X-Loopback: yes"), entries.end());
  // Every entry, the last too, is followed by one NUL; no line ends are left.
  EXPECT_EQ(raw.back(), u'\0');
  for (const std::u16string& entry : entries) {
    EXPECT_FALSE(entry.empty());
    EXPECT_EQ(entry.find_first_of(u"\r\n"), std::u16string::npos) << Utf16ToUtf8(entry);
  }

  EXPECT_EQ(ReadAll(*exchange.request, 7), body);
  // The end stays the end.
  char byte = 0;
  uint32_t read = 99;
  EXPECT_TRUE(exchange.request->Read(&byte, 1, &read, &error));
  EXPECT_EQ(read, 0u);
}

TEST_F(HttpTest, AHostThatDoesNotResolveFailsTheProbeWith12007) {
  Exchange exchange = Open({.host = u"no-such-host.invalid", .port = 80});
  ASSERT_NE(exchange.request, nullptr);
  uint32_t error = 0;
  EXPECT_FALSE(exchange.request->SendProbe(&error));
  EXPECT_EQ(error, kHttpNameNotResolved);
}

TEST_F(HttpTest, APortNobodyListensOnFailsTheProbeWith12029) {
  uint16_t port = 0;
  {
    const LoopbackServer gone;
    port = gone.Port();
  }
  Exchange exchange = Open({.port = port});
  ASSERT_NE(exchange.request, nullptr);
  uint32_t error = 0;
  EXPECT_FALSE(exchange.request->SendProbe(&error));
  // WinINet under Wine gives the same number.
  EXPECT_EQ(error, kCannotConnect);
}

TEST_F(HttpTest, AReplyCutShort) {
  struct Case {
    const char* name;
    HttpReply reply;
    std::string arrives;  // what WinINet hands out before the end
  };
  HttpReply truncated = HttpReply::With(200, std::string(100, 't'));
  truncated.truncateAfter = 40;
  HttpReply headersOnly = HttpReply::With(200, std::string(100, 'h'));
  headersOnly.closeAfterHeaders = true;
  const std::vector<Case> cases = {{"truncated body", truncated, std::string(40, 't')},
                                   {"headers only", headersOnly, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Script({HttpReply::With(500), c.reply});
    Exchange exchange = Open({.port = server_.Port()});
    ASSERT_NE(exchange.request, nullptr);
    uint32_t error = 0;
    ASSERT_TRUE(exchange.request->SendProbe(&error)) << "error " << error;
    ReadAll(*exchange.request);
    const bool posted = Post(*exchange.request, Headers(2), "<>", &error);
    if (kWindows) {
      // WinINet streams: the request ends well, the status is there, and the body simply
      // ends early - reading stops at what arrived, without an error.
      ASSERT_TRUE(posted) << "error " << error;
      EXPECT_EQ(Status(*exchange.request), 200u);
      EXPECT_EQ(ReadAll(*exchange.request), c.arrives);
    } else {
      // libcurl takes the whole reply in before EndPost returns, and a short one fails it.
      EXPECT_FALSE(posted);
      EXPECT_EQ(error, kConnectionAborted);
    }
  }
}

TEST_F(HttpTest, AReplyAboveTheCapFailsWith12004) {
  server_.Script({HttpReply::With(500), HttpReply::With(200, std::string(kMaxHttpReplyBytes, 'k')),
                  HttpReply::With(200, std::string(kMaxHttpReplyBytes + 1, 'x'))});
  {
    // Exactly the cap passes.
    Exchange exchange = Open({.port = server_.Port()});
    ASSERT_NE(exchange.request, nullptr);
    uint32_t error = 0;
    ASSERT_TRUE(exchange.request->SendProbe(&error)) << "error " << error;
    ReadAll(*exchange.request);
    ASSERT_TRUE(Post(*exchange.request, Headers(2), "<>", &error)) << "error " << error;
    EXPECT_EQ(ReadAll(*exchange.request, 65536).size(), kMaxHttpReplyBytes);
  }
  Exchange exchange = Open({.port = server_.Port()});
  ASSERT_NE(exchange.request, nullptr);
  uint32_t error = 0;
  const bool posted = Post(*exchange.request, Headers(2), "<>", &error);
  if (kWindows) {
    // WinINet streams the reply: the request succeeds, and the read that passes the cap fails.
    ASSERT_TRUE(posted) << "error " << error;
    std::vector<char> buffer(65536);
    std::size_t total = 0;
    uint32_t read = 0;
    while (exchange.request->Read(buffer.data(), 65536, &read, &error) && read > 0)
      total += read;
    EXPECT_EQ(error, kInternalError);
    EXPECT_LE(total, kMaxHttpReplyBytes);
  } else {
    EXPECT_FALSE(posted);
    EXPECT_EQ(error, kInternalError);
  }
}

TEST_F(HttpTest, ASlowOrDrippingReplyStillArrives) {
  HttpReply slow = HttpReply::With(500);
  slow.delayMs = 300;
  HttpReply drip = HttpReply::With(200, "<drip/>");
  drip.dripMs = 15;
  server_.Script({slow, drip});
  Exchange exchange = Open({.port = server_.Port()});
  ASSERT_NE(exchange.request, nullptr);
  uint32_t error = 0;
  ASSERT_TRUE(exchange.request->SendProbe(&error)) << "error " << error;
  EXPECT_EQ(Status(*exchange.request), 500u);
  ReadAll(*exchange.request);
  ASSERT_TRUE(Post(*exchange.request, Headers(2), "<>", &error)) << "error " << error;
  EXPECT_EQ(Status(*exchange.request), 200u);
  EXPECT_EQ(ReadAll(*exchange.request, 3), "<drip/>");
}

TEST(LoopbackServerTest, StopsAtOnceWhileAReplyIsDelayed) {
  auto server = std::make_unique<LoopbackServer>();
  // A day, far beyond the time-out of any test program: the server's destructor returns in time
  // only if the stop cuts the delay short.
  HttpReply late = HttpReply::With(200);
  late.delayMs = 24 * 60 * 60 * 1000;
  server->Script({late});
  Exchange exchange = Open({.port = server->Port()});
  ASSERT_NE(exchange.request, nullptr);
  bool sent = true;
  uint32_t error = 0;
  std::atomic<bool> clientDone{false};
  std::thread client([&] {
    sent = exchange.request->SendProbe(&error);
    clientDone = true;
  });
  // Until the server holds the request (or the client gave up without reaching it).
  while (server->Requests().empty() && !clientDone)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const bool reached = !server->Requests().empty();
  server.reset();
  client.join();
  ASSERT_TRUE(reached) << "the request never arrived; error " << error;
  // The connection closed without an answer.
  if (kWindows) {
    // Wine's WinINet takes that as a reply: no status (0), no headers, an empty body.
    EXPECT_TRUE(sent) << "error " << error;
    uint32_t status = 99;
    EXPECT_TRUE(exchange.request->QueryStatusCode(&status, &error)) << "error " << error;
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(ReadAll(*exchange.request), "");
  } else {
    EXPECT_FALSE(sent);
    EXPECT_EQ(error, kConnectionAborted);
  }
}

TEST_F(HttpTest, AProxyAskingForCredentials) {
  server_.RequireProxyCredentials("proxy-user", "s3cret");
  server_.Script({HttpReply::With(500), HttpReply::With(200, "<through/>")});
  const std::u16string proxy = server_.Address();
  Exchange exchange = Open({.host = u"metering.example",
                            .port = 8080,
                            .proxy = proxy.c_str(),
                            .proxyUser = u"proxy-user",
                            .proxyPassword = u"s3cret"});
  ASSERT_NE(exchange.request, nullptr);
  HttpRequest& request = *exchange.request;
  uint32_t error = 0;
  ASSERT_TRUE(request.SendProbe(&error)) << "error " << error;
  EXPECT_EQ(Status(request), 407u);
  ReadAll(request);
  std::vector<RecordedRequest> seen = server_.Requests();
  ASSERT_EQ(seen.size(), 1u);
  // A proxy is sent the whole URL.
  EXPECT_EQ(seen[0].target, "http://metering.example:8080/svc/Metering.asmx");
  EXPECT_EQ(seen[0].Header("Proxy-Authorization"), std::nullopt);

  char16_t name[128] = u"x";
  char16_t password[128] = u"x";
  const uint32_t answer = request.AskProxyCredentials(false);
  if (kWindows) {
    // No display: the dialog cannot be shown and nothing is to be retried; the credentials
    // given to the session are not used on Windows. Wine answers ERROR_INVALID_HANDLE (6)
    // without an owner window and -1 (the failed dialog box) over the desktop window.
    EXPECT_NE(answer, kHttpForceRetry);
    EXPECT_NE(request.AskProxyCredentials(true), kHttpForceRetry);
    // The real request still goes out, and the proxy's refusal is its answer.
    ASSERT_TRUE(Post(request, Headers(2), "<>", &error)) << "error " << error;
    EXPECT_EQ(Status(request), 407u);
    EXPECT_EQ(server_.Requests().back().Header("Proxy-Authorization"), std::nullopt);
    return;
  }
  // Linux: the session's credentials, once.
  ASSERT_EQ(answer, kHttpForceRetry);
  ASSERT_TRUE(request.QueryProxyUserName(name, 128, &error)) << "error " << error;
  ASSERT_TRUE(request.QueryProxyPassword(password, 128, &error)) << "error " << error;
  EXPECT_EQ(std::u16string(name), u"proxy-user");
  EXPECT_EQ(std::u16string(password), u"s3cret");

  ASSERT_TRUE(request.SendProbe(&error)) << "error " << error;
  EXPECT_EQ(Status(request), 500u);
  ReadAll(request);
  seen = server_.Requests();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.back().Header("Proxy-Authorization"), "Basic cHJveHktdXNlcjpzM2NyZXQ=");
  EXPECT_EQ(request.AskProxyCredentials(false), kHttpCancelled);

  ASSERT_TRUE(Post(request, Headers(2), "<>", &error)) << "error " << error;
  EXPECT_EQ(Status(request), 200u);
  EXPECT_EQ(ReadAll(request), "<through/>");
  EXPECT_EQ(server_.Requests().back().Header("Proxy-Authorization"),
            "Basic cHJveHktdXNlcjpzM2NyZXQ=");
}

TEST_F(HttpTest, AProxyRefusingTheTunnelForHttpsReports407) {
  server_.RequireProxyCredentials("proxy-user", "s3cret");
  const std::u16string proxy = server_.Address();
  Exchange exchange = Open({.host = u"metering.example",
                            .port = 443,
                            .secure = true,
                            .proxy = proxy.c_str(),
                            .proxyUser = u"proxy-user",
                            .proxyPassword = u"s3cret"});
  ASSERT_NE(exchange.request, nullptr);
  uint32_t error = 0;
  ASSERT_TRUE(exchange.request->SendProbe(&error)) << "error " << error;
  EXPECT_EQ(Status(*exchange.request), 407u);
  const std::vector<RecordedRequest> seen = server_.Requests();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].method, "CONNECT");
  EXPECT_EQ(seen[0].target, "metering.example:443");
}

TEST_F(HttpTest, ProxyCredentialsAreEmptyUntilGiven) {
  server_.RequireProxyCredentials("proxy-user", "s3cret");
  const std::u16string proxy = server_.Address();
  Exchange exchange = Open({.host = u"metering.example", .port = 8080, .proxy = proxy.c_str()});
  ASSERT_NE(exchange.request, nullptr);
  uint32_t error = 0;
  ASSERT_TRUE(exchange.request->SendProbe(&error)) << "error " << error;
  EXPECT_EQ(Status(*exchange.request), 407u);
  char16_t name[128] = u"x";
  char16_t password[128] = u"x";
  ASSERT_TRUE(exchange.request->QueryProxyUserName(name, 128, &error)) << "error " << error;
  ASSERT_TRUE(exchange.request->QueryProxyPassword(password, 128, &error)) << "error " << error;
  EXPECT_EQ(std::u16string(name), u"");
  EXPECT_EQ(std::u16string(password), u"");
  // Without credentials to offer there is nothing to retry with.
  EXPECT_NE(exchange.request->AskProxyCredentials(false), kHttpForceRetry);
}

TEST_F(HttpTest, ALineThatIsNoHeaderIsLeftOut) {
  server_.Script({HttpReply::With(200, "<ok/>")});
  Exchange exchange = Open({.port = server_.Port()});
  ASSERT_NE(exchange.request, nullptr);
  uint32_t error = 0;
  ASSERT_TRUE(Post(*exchange.request, Headers(2, u"not a header\nX-Next: 1\n"), "<>", &error))
      << "error " << error;
  EXPECT_EQ(Status(*exchange.request), 200u);
  const std::vector<RecordedRequest> seen = server_.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Header("X-Next"), "1");
  EXPECT_EQ(seen[0].body, "<>");
  for (const std::string& line : seen[0].headers) {
    EXPECT_EQ(line.find("not a header"), std::string::npos) << line;
  }
}

TEST_F(HttpTest, HostsAndPathsThatCouldLeadElsewhereAreRefused) {
  uint32_t error = 0;
  const auto session = HttpSession::Open(kAgent, nullptr, nullptr, nullptr, &error);
  ASSERT_NE(session, nullptr) << "error " << error;
  for (const char16_t* host : {u"a/b", u"x y", u"host:1", u"", u"user@host", u"[::1",
                               u"evil.example#", u"h\u00e9te", u"[::1]:80"}) {
    SCOPED_TRACE(Utf16ToUtf8(host));
    error = 0;
    EXPECT_EQ(session->Connect(host, 80, &error), nullptr);
    EXPECT_EQ(error, kHttpInvalidUrl);
  }
  const auto connection = session->Connect(u"127.0.0.1", server_.Port(), &error);
  ASSERT_NE(connection, nullptr) << "error " << error;
  for (const char16_t* path :
       {u"svc", u"", u"/a b", u"/a\r\nHost: evil.example", u"/a\tb", u"@evil.example/x"}) {
    SCOPED_TRACE(Utf16ToUtf8(path));
    error = 0;
    EXPECT_EQ(connection->OpenRequest(path, false, &error), nullptr);
    EXPECT_EQ(error, kHttpInvalidUrl);
  }
  EXPECT_TRUE(server_.Requests().empty());
}

TEST(HttpTargetTest, AcceptsNamesAddressesAndPaths) {
  for (const char16_t* host : {u"localhost", u"metering.tarnell.example", u"10.0.0.7", u"[::1]",
                               u"[fe80::1:2]", u"a-b.c"}) {
    EXPECT_TRUE(IsHttpHostText(host)) << Utf16ToUtf8(host);
  }
  for (const char16_t* path : {u"/", u"/svc/Metering.asmx", u"/a?b=c&d=%20", u"/\u00e9"}) {
    EXPECT_TRUE(IsHttpPathText(path)) << Utf16ToUtf8(path);
  }
}

}  // namespace
}  // namespace korvex::platform
