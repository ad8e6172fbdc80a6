// The asynchronous front against clients that are slow, pipeline, keep connections, come many
// from one address, or meet a server that stops. Where a deadline must pass, the limits are small
// and the test waits for the server's action (the connection closed); no test measures time.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "front_test_server.h"
#include "raw_http_client.h"

namespace plexon::testing {
namespace {

using std::chrono::milliseconds;

// Sends `prefix`, then one byte of `trickle` at a time, `gap` apart, until the server closes or
// the bytes run out.
class Trickler {
 public:
  // thread_ is declared after stop_ and finished_, so both flags are initialised before the thread
  // can read them. The client is captured by reference and must outlive the Trickler, as it does
  // when declared first.
  Trickler(RawHttpClient& client, std::string prefix, std::string trickle, milliseconds gap)
      : thread_([this, &client, prefix = std::move(prefix), trickle = std::move(trickle), gap] {
          // If the prefix cannot be sent, the thread ends with finished_ still false.
          if (!client.Send(prefix)) return;
          for (const char c : trickle) {
            // Stops at the destructor's request or at the first failed send, which is how a
            // connection the server has closed shows up.
            if (stop_ || !client.Send(std::string_view(&c, 1))) return;
            std::this_thread::sleep_for(gap);
          }
          // Set only when every byte of the trickle was sent, which the tests read as the server
          // having waited for all of it.
          finished_ = true;
        }) {}
  // The destructor may wait up to one gap for the thread to notice stop_ before the join returns.
  ~Trickler() {
    stop_ = true;
    thread_.join();
  }
  bool Finished() const { return finished_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

TEST(AsyncFront, ServesAPlainRequest) {
  FrontTestServer server;
  RawHttpClient client(server.Port());
  ASSERT_TRUE(
      client.Send("POST /rvc/ws/post HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello"));
  auto reply = client.ReadResponse();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 200);
  // The test handler answers with the method, the path and the body's byte count.
  EXPECT_EQ(reply->body, "POST /rvc/ws/post 5");
  EXPECT_EQ(reply->Header("Content-Type"), "text/plain; charset=utf-8");
  // A keep-alive HTTP/1.1 reply carries no Connection header.
  EXPECT_EQ(reply->Header("Connection"), "");
  EXPECT_TRUE(server.AwaitEvent("request")) << server.LogText();
}

TEST(AsyncFront, ServesAChunkedBody) {
  FrontTestServer server;
  RawHttpClient client(server.Port());
  ASSERT_TRUE(
      client.Send("POST /rvc/ws/post HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                  "3\r\nabc\r\n4\r\ndefg\r\n0\r\n\r\n"));
  auto reply = client.ReadResponse();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 200);
  // The two chunks carry 3 + 4 = 7 bytes.
  EXPECT_EQ(reply->body, "POST /rvc/ws/post 7");
}

TEST(AsyncFront, SlowHeadIsClosedAtItsDeadlineThoughBytesKeepComing) {
  FrontLimits limits = TestFrontLimits();
  limits.headDeadline = milliseconds(300);
  // The 16 KiB head limit is far above the roughly 1 KiB this head would reach, so only the
  // deadline can end the connection.
  limits.maxHeadBytes = 16 * 1024;
  FrontTestServer server(limits);
  RawHttpClient client(server.Port());
  // A byte every 20 ms would take 20 s to finish the head: a deadline renewed per byte would
  // never end the connection before the bytes run out.
  Trickler trickler(client, "GET /usage HTTP/1.1\r\nHost: x\r\nX-Pad: ", std::string(1000, 'p'),
                    milliseconds(20));
  const RawHttpClient::Ending ending = client.ReadToEnd();
  EXPECT_TRUE(ending.closed);
  EXPECT_FALSE(trickler.Finished()) << "the server waited for the whole trickle";
  // Nothing is sent before the close: no error reply and no response.
  EXPECT_EQ(ending.bytes, "");
  EXPECT_FALSE(server.WasHandled("/usage"));
  EXPECT_TRUE(server.AwaitEvent("head deadline passed")) << server.LogText();
}

TEST(AsyncFront, SlowBodyIsClosedAtItsDeadline) {
  FrontLimits limits = TestFrontLimits();
  limits.bodyDeadlineBase = milliseconds(300);
  FrontTestServer server(limits);
  RawHttpClient client(server.Port());
  // 1000 bytes at 20 ms each would take 20 s against a 300 ms body deadline.
  Trickler trickler(client, "POST /rvc/ws/post HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n",
                    std::string(1000, 'b'), milliseconds(20));
  const RawHttpClient::Ending ending = client.ReadToEnd();
  EXPECT_TRUE(ending.closed);
  EXPECT_FALSE(trickler.Finished());
  EXPECT_EQ(ending.bytes, "");
  EXPECT_FALSE(server.WasHandled("/rvc/ws/post"));
  EXPECT_TRUE(server.AwaitEvent("body deadline passed")) << server.LogText();
}

TEST(AsyncFront, SlowChunkedBodyIsClosedAtItsDeadline) {
  FrontLimits limits = TestFrontLimits();
  limits.bodyDeadlineBase = milliseconds(300);
  FrontTestServer server(limits);
  RawHttpClient client(server.Port());
  std::string chunks;
  // 300 chunks of 6 bytes, "1\r\nc\r\n", are 1800 bytes; at 10 ms each they would take 18 s.
  for (int i = 0; i < 300; ++i)
    chunks += "1\r\nc\r\n";
  Trickler trickler(client,
                    "POST /rvc/ws/post HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n",
                    chunks, milliseconds(10));
  const RawHttpClient::Ending ending = client.ReadToEnd();
  EXPECT_TRUE(ending.closed);
  EXPECT_FALSE(trickler.Finished());
  EXPECT_FALSE(server.WasHandled("/rvc/ws/post"));
}

TEST(AsyncFront, ClientThatDoesNotReadIsClosedAtTheWriteDeadline) {
  FrontLimits limits = TestFrontLimits();
  limits.writeDeadlineBase = milliseconds(200);
  // A required rate of 1 GiB per second, which the client never meets because it does not read.
  limits.minWriteBytesPerSecond = 1ull << 30;
  FrontTestServer server(limits);
  RawHttpClient client(server.Port());
  ASSERT_TRUE(client.Send("GET /usage/big HTTP/1.1\r\nHost: x\r\n\r\n"));
  // Reads nothing until the server has given up on the reply.
  ASSERT_TRUE(server.AwaitEvent("write deadline passed")) << server.LogText();
  const RawHttpClient::Ending ending = client.ReadToEnd();
  EXPECT_TRUE(ending.closed);
  // The client receives less than 32 MiB before the close.
  EXPECT_LT(ending.bytes.size(), 32u << 20);
}

TEST(AsyncFront, IdleConnectionIsClosed) {
  FrontLimits limits = TestFrontLimits();
  limits.idleTimeout = milliseconds(200);
  FrontTestServer server(limits);
  RawHttpClient client(server.Port());
  ASSERT_TRUE(client.Send("GET /usage HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(client.ReadResponse().has_value());
  const RawHttpClient::Ending ending = client.ReadToEnd();
  // After one complete reply the server closes the idle connection without sending anything more.
  EXPECT_TRUE(ending.closed);
  EXPECT_EQ(ending.bytes, "");
}

TEST(AsyncFront, PipelinedRequestsAreAnsweredInOrder) {
  FrontTestServer server;
  RawHttpClient client(server.Port());
  // All three requests go out in one send: no body, a Content-Length body and a chunked body.
  ASSERT_TRUE(
      client.Send("GET /usage/1 HTTP/1.1\r\nHost: x\r\n\r\n"
                  "POST /rvc/ws/2 HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc"
                  "POST /rvc/ws/3 HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: "
                  "chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n"));
  // Bodies of 0, 3 and 2 bytes, in the order sent.
  const std::vector<std::string> expected = {"GET /usage/1 0", "POST /rvc/ws/2 3",
                                             "POST /rvc/ws/3 2"};
  for (const std::string& body : expected) {
    auto reply = client.ReadResponse();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, body);
  }
  // And the connection goes on.
  ASSERT_TRUE(client.Send("GET /usage/4 HTTP/1.1\r\nHost: x\r\n\r\n"));
  auto fourth = client.ReadResponse();
  ASSERT_TRUE(fourth.has_value());
  EXPECT_EQ(fourth->body, "GET /usage/4 0");
}

TEST(AsyncFront, KeepAliveEndsAfterTheRequestCount) {
  FrontLimits limits = TestFrontLimits();
  limits.maxRequestsPerConnection = 3;
  FrontTestServer server(limits);
  RawHttpClient client(server.Port());
  for (int i = 1; i <= 2; ++i) {
    ASSERT_TRUE(client.Send("GET /usage/" + std::to_string(i) + " HTTP/1.1\r\nHost: x\r\n\r\n"));
    auto reply = client.ReadResponse();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->Header("Connection"), "");
  }
  // The third and a pipelined fourth: the third is the last.
  ASSERT_TRUE(client.Send(
      "GET /usage/3 HTTP/1.1\r\nHost: x\r\n\r\nGET /usage/4 HTTP/1.1\r\nHost: x\r\n\r\n"));
  const RawHttpClient::Ending ending = client.ReadToEnd();
  EXPECT_TRUE(ending.closed);
  const std::vector<RawResponse> replies = ParseResponses(ending.bytes);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].body, "GET /usage/3 0");
  EXPECT_EQ(replies[0].Header("Connection"), "close");
  EXPECT_FALSE(server.WasHandled("/usage/4"));
}

TEST(AsyncFront, Http10WithoutKeepAliveCloses) {
  FrontTestServer server;
  RawHttpClient client(server.Port());
  // An HTTP/1.0 request without keep-alive gets one reply, marked close, and then the close.
  ASSERT_TRUE(client.Send("GET /usage HTTP/1.0\r\n\r\n"));
  const RawHttpClient::Ending ending = client.ReadToEnd();
  EXPECT_TRUE(ending.closed);
  const std::vector<RawResponse> replies = ParseResponses(ending.bytes);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].status, 200);
  EXPECT_EQ(replies[0].Header("Connection"), "close");
}

TEST(AsyncFront, Http10WithKeepAliveStaysOpen) {
  FrontTestServer server;
  RawHttpClient client(server.Port());
  ASSERT_TRUE(client.Send("GET /usage/a HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
  auto first = client.ReadResponse();
  ASSERT_TRUE(first.has_value());
  // A keep-alive HTTP/1.0 request is answered with an explicit keep-alive header.
  EXPECT_EQ(first->Header("Connection"), "keep-alive");
  ASSERT_TRUE(client.Send("GET /usage/b HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
  auto second = client.ReadResponse();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->body, "GET /usage/b 0");
}

TEST(AsyncFront, ConnectionCloseIsHonoured) {
  FrontTestServer server;
  RawHttpClient client(server.Port());
  ASSERT_TRUE(client.Send("GET /usage HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  const RawHttpClient::Ending ending = client.ReadToEnd();
  EXPECT_TRUE(ending.closed);
  ASSERT_EQ(ParseResponses(ending.bytes).size(), 1u);
}

TEST(AsyncFront, ContinueIsSentBeforeTheBodyIsAwaited) {
  FrontTestServer server;
  RawHttpClient client(server.Port());
  ASSERT_TRUE(
      client.Send("POST /rvc/ws/post HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nExpect: "
                  "100-continue\r\n\r\n"));
  const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
  // Reading exactly the interim reply's size leaves the final response for ReadResponse.
  EXPECT_EQ(client.ReadBytes(interim.size()), interim);
  ASSERT_TRUE(client.Send("hello"));
  auto reply = client.ReadResponse();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, "POST /rvc/ws/post 5");
}

TEST(AsyncFront, NoContinueForABodyTooLarge) {
  FrontTestServer server;
  RawHttpClient client(server.Port());
  ASSERT_TRUE(
      client.Send("POST /rvc/ws/post HTTP/1.1\r\nHost: x\r\nContent-Length: 5000\r\n"
                  "Expect: 100-continue\r\n\r\n"));
  // The 413 takes the place of the 100 Continue, and the connection is closed after that single
  // reply.
  const RawHttpClient::Ending ending = client.ReadToEnd();
  EXPECT_TRUE(ending.closed);
  const std::vector<RawResponse> replies = ParseResponses(ending.bytes);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].status, 413);
}

TEST(AsyncFront, HeadGetsTheLengthWithoutTheBody) {
  FrontTestServer server;
  RawHttpClient client(server.Port());
  ASSERT_TRUE(client.Send("HEAD /usage HTTP/1.1\r\nHost: x\r\n\r\n"));
  // The argument tells ReadResponse not to expect body bytes after a HEAD reply.
  auto reply = client.ReadResponse(true);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 200);
  // Content-Length is that of the body a GET-like answer would have, "HEAD /usage 0", which is 13
  // bytes.
  EXPECT_EQ(reply->Header("Content-Length"), std::to_string(std::string("HEAD /usage 0").size()));
  // Nothing but the next reply follows.
  ASSERT_TRUE(client.Send("GET /usage/next HTTP/1.1\r\nHost: x\r\n\r\n"));
  // Parsing this reply cleanly shows no body bytes followed the HEAD reply.
  auto next = client.ReadResponse();
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->body, "GET /usage/next 0");
}

TEST(AsyncFront, NoContentHasNoLength) {
  FrontTestServer server;
  RawHttpClient client(server.Port());
  ASSERT_TRUE(client.Send("GET /usage/empty HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  const RawHttpClient::Ending ending = client.ReadToEnd();
  const std::vector<RawResponse> replies = ParseResponses(ending.bytes);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].status, 204);
  // A 204 carries neither a Content-Length nor a body.
  EXPECT_EQ(replies[0].Header("Content-Length"), "");
  EXPECT_EQ(replies[0].body, "");
}

TEST(AsyncFront, HandlerExceptionIs500AndTheConnectionGoesOn) {
  FrontTestServer server;
  RawHttpClient client(server.Port());
  ASSERT_TRUE(client.Send("GET /usage/fail HTTP/1.1\r\nHost: x\r\n\r\n"));
  auto reply = client.ReadResponse();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 500);
  // The exception's text stays in the log and does not reach the client.
  EXPECT_EQ(reply->body.find("the handler failed"), std::string::npos) << "no detail to clients";
  ASSERT_TRUE(client.Send("GET /usage HTTP/1.1\r\nHost: x\r\n\r\n"));
  auto next = client.ReadResponse();
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->status, 200);
  EXPECT_TRUE(server.AwaitEvent("handler failed")) << server.LogText();
}

TEST(AsyncFront, ErrorReplyQuotesOnlyTheFirst100Characters) {
  FrontTestServer server;
  RawHttpClient client(server.Port());
  const std::string method(500, 'M');
  ASSERT_TRUE(client.Send(method + " /usage HTTP/1.1\r\nHost: x\r\n\r\n"));
  auto reply = client.ReadResponse();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 405);
  // The 405 body quotes exactly 100 of the 500 'M's, never 101.
  EXPECT_NE(reply->body.find(std::string(100, 'M')), std::string::npos) << reply->body;
  EXPECT_EQ(reply->body.find(std::string(101, 'M')), std::string::npos) << reply->body;
}

TEST(AsyncFront, PerPathBodyLimit) {
  RouteRules routes = TestRoutes();
  // maxBody is consulted per path: 4 bytes for /rvc/ws/small and 1024 for any other path.
  routes.maxBody = [](std::string_view path) -> std::uint64_t {
    return path == "/rvc/ws/small" ? 4 : 1024;
  };
  FrontTestServer server(TestFrontLimits(), routes);
  {
    RawHttpClient client(server.Port());
    ASSERT_TRUE(client.Send("POST /rvc/ws/small HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\n"));
    const std::vector<RawResponse> replies = ParseResponses(client.ReadToEnd().bytes);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].status, 413);
  }
  RawHttpClient client(server.Port());
  ASSERT_TRUE(
      client.Send("POST /rvc/ws/big HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello"));
  auto reply = client.ReadResponse();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 200);
}

TEST(AsyncFront, OneAddressOverItsShareIsRefusedOthersServed) {
  FrontLimits limits = TestFrontLimits();
  limits.maxConnectionsPerAddress = 2;
  FrontTestServer server(limits);
  // Two connections from 127.0.0.1, each known to the server by the reply it got.
  std::vector<std::unique_ptr<RawHttpClient>> mine;
  // Each connection completes a request, so the server has certainly accepted both before the
  // third arrives.
  for (int i = 0; i < 2; ++i) {
    mine.push_back(std::make_unique<RawHttpClient>(server.Port()));
    ASSERT_TRUE(mine.back()->Send("GET /usage HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(mine.back()->ReadResponse().has_value());
  }
  RawHttpClient third(server.Port());
  third.Send("GET /usage/third HTTP/1.1\r\nHost: x\r\n\r\n");
  const RawHttpClient::Ending refused = third.ReadToEnd();
  EXPECT_TRUE(refused.closed);
  const std::vector<RawResponse> replies = ParseResponses(refused.bytes);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].status, 503);
  EXPECT_FALSE(server.WasHandled("/usage/third"));

  // A second loopback address has its own share and is served.
  RawHttpClient other(server.Port(), "127.0.0.2");
  ASSERT_TRUE(other.Send("GET /usage/other HTTP/1.1\r\nHost: x\r\n\r\n"));
  auto served = other.ReadResponse();
  ASSERT_TRUE(served.has_value());
  EXPECT_EQ(served->status, 200);

  // The first two still serve.
  ASSERT_TRUE(mine[0]->Send("GET /usage/again HTTP/1.1\r\nHost: x\r\n\r\n"));
  auto again = mine[0]->ReadResponse();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->status, 200);

  bool logged = false;
  // The refusal must be logged with its remote address and status.
  for (const LoggedEntry& entry : server.Logged())
    logged = logged || (entry.event == "connection refused" && entry.remote == "127.0.0.1" &&
                        entry.status == 503);
  EXPECT_TRUE(logged);
}

TEST(AsyncFront, TotalConnectionCapRefusesTheOneOver) {
  FrontLimits limits = TestFrontLimits();
  limits.maxConnections = 2;
  FrontTestServer server(limits);
  std::vector<std::unique_ptr<RawHttpClient>> open;
  for (int i = 0; i < 2; ++i) {
    open.push_back(std::make_unique<RawHttpClient>(server.Port()));
    ASSERT_TRUE(open.back()->Send("GET /usage HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(open.back()->ReadResponse().has_value());
  }
  // The third connection comes from another address, so only the total cap can refuse it. The 503
  // arrives without any request being sent.
  RawHttpClient over(server.Port(), "127.0.0.2");
  const std::vector<RawResponse> replies = ParseResponses(over.ReadToEnd().bytes);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].status, 503);
  EXPECT_EQ(server.Server().ConnectionCap(), 2u);
}

TEST(AsyncFront, SlowAndIdleClientsHoldNoWorker) {
  FrontLimits limits = TestFrontLimits();
  limits.workerThreads = 1;
  FrontTestServer server(limits);
  std::vector<std::unique_ptr<RawHttpClient>> slow;
  // Eight half-sent requests against a single worker; the ninth is still served, so partial heads
  // and bodies hold no worker.
  for (int i = 0; i < 8; ++i) {
    slow.push_back(std::make_unique<RawHttpClient>(server.Port()));
    // Half stop inside the head, half inside the body.
    const std::string partial =
        i % 2 == 0 ? "GET /usage HTTP/1.1\r\nHost:"
                   : "POST /rvc/ws/p HTTP/1.1\r\nHost: x\r\nContent-Length: 9\r\n\r\nab";
    ASSERT_TRUE(slow.back()->Send(partial));
  }
  RawHttpClient client(server.Port());
  ASSERT_TRUE(client.Send("GET /usage/served HTTP/1.1\r\nHost: x\r\n\r\n"));
  auto reply = client.ReadResponse();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->body, "GET /usage/served 0");
}

TEST(AsyncFront, ManyClientsOnTwoIoThreads) {
  FrontLimits limits = TestFrontLimits();
  limits.ioThreads = 2;
  limits.workerThreads = 3;
  FrontTestServer server(limits);
  constexpr int kClients = 16;
  constexpr int kRequests = 20;
  std::atomic<int> good{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      // Clients alternate between two addresses, eight on each.
      RawHttpClient client(server.Port(), c % 2 == 0 ? "127.0.0.1" : "127.0.0.2");
      for (int r = 0; r < kRequests; ++r) {
        const std::string path = "/rvc/ws/" + std::to_string(c) + "/" + std::to_string(r);
        if (!client.Send("POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc"))
          return;
        auto reply = client.ReadResponse();
        if (reply && reply->status == 200 && reply->body == "POST " + path + " 3") ++good;
      }
    });
  }
  for (std::thread& client : clients)
    client.join();
  // 16 clients × 20 requests = 320 correct replies.
  EXPECT_EQ(good.load(), kClients * kRequests);
}

TEST(AsyncFront, BindThrowsWhenThePortIsTaken) {
  FrontTestServer server;
  AsyncHttpServer second(TestFrontLimits(), [](const HttpRequest&) { return HttpReply{}; }, {});
  try {
    // Binding an occupied port throws a runtime_error that names the cause and the port.
    second.Bind("127.0.0.1", server.Port());
    FAIL() << "a second server bound the same port";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("address already in use"), std::string::npos)
        << error.what();
    EXPECT_NE(std::string(error.what()).find(std::to_string(server.Port())), std::string::npos);
  }
  // The first still serves.
  RawHttpClient client(server.Port());
  ASSERT_TRUE(client.Send("GET /usage HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(client.ReadResponse().has_value());
}

TEST(AsyncFront, StopLetsTheRequestInProgressFinishAndClosesTheRest) {
  FrontLimits limits = TestFrontLimits();
  limits.headDeadline = std::chrono::seconds(60);  // only the shutdown deadline ends the slow one
  limits.shutdownDeadline = milliseconds(1000);
  FrontTestServer server(limits);

  RawHttpClient idle(server.Port());
  ASSERT_TRUE(idle.Send("GET /usage HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(idle.ReadResponse().has_value());

  RawHttpClient inFlight(server.Port());
  ASSERT_TRUE(inFlight.Send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n"));
  // The /slow handler has been entered before Stop, so that request is in progress.
  server.SlowEntered().Wait();

  RawHttpClient slow(server.Port());
  ASSERT_TRUE(slow.Send("GET /usage/slow HTTP/1.1\r\nHost: x\r\nX-Pad: "));

  server.Server().Stop();
  // Release lets the /slow handler finish. Join returns once Serve has returned.
  server.Release();
  server.Join();  // Serve has returned: after the shutdown deadline for the slow client

  const RawHttpClient::Ending done = inFlight.ReadToEnd();
  EXPECT_TRUE(done.closed);
  const std::vector<RawResponse> replies = ParseResponses(done.bytes);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].status, 200);
  EXPECT_EQ(replies[0].body, "GET /slow 0");
  // The request in progress is completed, and its reply announces the close.
  EXPECT_EQ(replies[0].Header("Connection"), "close");

  const RawHttpClient::Ending slowEnding = slow.ReadToEnd();
  EXPECT_TRUE(slowEnding.closed);
  // The half-sent head and the idle connection are closed without a reply.
  EXPECT_EQ(slowEnding.bytes, "");
  const RawHttpClient::Ending idleEnding = idle.ReadToEnd();
  EXPECT_TRUE(idleEnding.closed);
  EXPECT_EQ(idleEnding.bytes, "");
  EXPECT_FALSE(server.WasHandled("/usage/slow"));
  EXPECT_TRUE(server.LoggedEvent("shutdown deadline passed")) << server.LogText();
}

TEST(AsyncFront, StopBeforeServeMakesServeReturn) {
  AsyncHttpServer server(TestFrontLimits(), [](const HttpRequest&) { return HttpReply{}; }, {});
  server.Bind("127.0.0.1", 0);
  // Stop before Serve makes Serve return at once; otherwise this test would hang.
  server.Stop();
  server.Serve();
  SUCCEED();
}

TEST(AsyncFront, ReportsTheOpenFileLimit) {
  AsyncHttpServer server(TestFrontLimits(), [](const HttpRequest&) { return HttpReply{}; }, {});
  const OpenFileLimit& files = server.OpenFiles();
  EXPECT_GT(files.soft, 0u);
  // Besides a nonzero soft limit, the test expects the soft limit to equal the hard one, and the
  // connection cap to stay within the configured maxConnections.
  EXPECT_EQ(files.soft, files.hard);
  EXPECT_LE(server.ConnectionCap(), TestFrontLimits().maxConnections);
}

}  // namespace
}  // namespace plexon::testing
