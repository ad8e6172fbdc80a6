// Hostile requests sent in one write to the asynchronous front: each gets its refusal, the
// connection ends where the framing can no longer be trusted, and nothing smuggled behind a
// refused request is ever handled.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "front_test_server.h"
#include "raw_http_client.h"

namespace plexon::testing {
namespace {

// One parameter row: the bytes sent in a single write, and what must follow from them.
struct HostileExchange {
  const char* name;
  std::string request;
  int status;                             // the one reply expected
  bool closes;                            // the connection ends after it
  std::vector<std::string> neverHandled;  // paths the handler must not see
  // Left empty, no reply header is checked.
  std::string header = {};                // a field the reply must carry, "Name: value"
};

// gtest names the case by its name instead of dumping its bytes.
void PrintTo(const HostileExchange& exchange, std::ostream* out) {
  *out << exchange.name;
}

// A well-formed GET placed after a hostile request. If the front trusted the bad framing, it would
// read these bytes as a second request, so this path must never be handled.
std::string Smuggled() {
  return "GET /usage/smuggled HTTP/1.1\r\nHost: x\r\n\r\n";
}

// Builds one chunk of chunked coding: a hex size line, that many 'a' bytes, then CRLF. For
// example, 2000 gives "7d0\r\n" followed by 2000 bytes.
std::string Chunk(std::size_t bytes) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", bytes);
  return size + std::string(bytes, 'a') + "\r\n";
}

// Fields named X-F0, X-F1 and so on, each with value v. Thirty of them plus Host exceed the field
// limit of 20, and 10,000 also overflow the 2048-byte head.
std::string ManyFields(int count) {
  std::string fields;
  for (int i = 0; i < count; ++i)
    fields += "X-F" + std::to_string(i) + ": v\r\n";
  return fields;
}

std::vector<HostileExchange> Exchanges() {
  // The POST head already carries Host, so each refusal below comes from the fields the case adds.
  const std::string post = "POST /rvc/ws/post HTTP/1.1\r\nHost: x\r\n";
  // Statuses follow the framing rules. Conflicting or repeated lengths, signs, words, bad chunk
  // sizes and non-final chunked give 400. A body over the 1024-byte limit gives 413, even from two
  // 600-byte chunks that are each under it. An unknown coding before chunked gives 501, and too
  // many fields or too large a head give 431. A length too large for any number is 400, not 413.
  return {
      {"LengthAndChunked",
       post + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + Smuggled(),
       400,
       true,
       {"/rvc/ws/post", "/usage/smuggled"}},
      {"ChunkedAndLength",
       post + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n" + Smuggled(),
       400,
       true,
       {"/rvc/ws/post", "/usage/smuggled"}},
      {"TwoDifferentLengths",
       post + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello" + Smuggled(),
       400,
       true,
       {"/rvc/ws/post", "/usage/smuggled"}},
      {"TwoEqualLengths",
       post + "Content-Length: 5\r\nContent-Length: 5\r\n\r\nhello",
       400,
       true,
       {"/rvc/ws/post"}},
      {"LengthList",
       post + "Content-Length: 5, 6\r\n\r\nhello" + Smuggled(),
       400,
       true,
       {"/rvc/ws/post", "/usage/smuggled"}},
      {"EqualLengthList", post + "Content-Length: 5, 5\r\n\r\nhello", 400, true, {"/rvc/ws/post"}},
      {"SignedLength", post + "Content-Length: +5\r\n\r\nhello", 400, true, {"/rvc/ws/post"}},
      {"WordLength", post + "Content-Length: five\r\n\r\nhello", 400, true, {"/rvc/ws/post"}},
      {"ChunkedOverLimitThenSmuggledGet",
       post + "Transfer-Encoding: chunked\r\n\r\n" + Chunk(2000) + "0\r\n\r\n" + Smuggled(),
       413,
       true,
       {"/rvc/ws/post", "/usage/smuggled"}},
      {"ChunksAddingUpOverLimitThenSmuggledGet",
       post + "Transfer-Encoding: chunked\r\n\r\n" + Chunk(600) + Chunk(600) + "0\r\n\r\n" +
           Smuggled(),
       413,
       true,
       {"/rvc/ws/post", "/usage/smuggled"}},
      // The body is never sent: the refusal comes from the declared length alone.
      {"DeclaredTooLarge", post + "Content-Length: 100000\r\n\r\n", 413, true, {"/rvc/ws/post"}},
      {"DeclaredLengthBeyondAnyNumber",
       post + "Content-Length: 99999999999999999999999\r\n\r\n",
       400,
       true,
       {"/rvc/ws/post"}},
      {"UnchunkedTransferEncoding",
       post + "Transfer-Encoding: gzip\r\n\r\nhello" + Smuggled(),
       400,
       true,
       {"/rvc/ws/post", "/usage/smuggled"}},
      {"ChunkedNotLast",
       post + "Transfer-Encoding: chunked, gzip\r\n\r\n0\r\n\r\n",
       400,
       true,
       {"/rvc/ws/post"}},
      {"UnknownCodingBeforeChunked",
       post + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n",
       501,
       true,
       {"/rvc/ws/post"}},
      {"ChunkedInHttp10",
       "POST /rvc/ws/post HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       400,
       true,
       {"/rvc/ws/post"}},
      {"BadChunkSize",
       post + "Transfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n" + Smuggled(),
       400,
       true,
       {"/rvc/ws/post", "/usage/smuggled"}},
      {"HeaderFlood",
       "GET /usage HTTP/1.1\r\nHost: x\r\n" + ManyFields(10'000) + "\r\n",
       431,
       true,
       {"/usage"}},
      {"MoreFieldsThanAllowed",
       "GET /usage HTTP/1.1\r\nHost: x\r\n" + ManyFields(30) + "\r\n",
       431,
       true,
       {"/usage"}},
      {"HeadTooLarge",
       "GET /usage HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(3000, 'b') + "\r\n\r\n",
       431,
       true,
       {"/usage"}},
      {"NoHost", "GET /usage HTTP/1.1\r\n\r\n", 400, true, {"/usage"}},
      {"TwoHosts", "GET /usage HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n", 400, true, {"/usage"}},
      {"SpaceBeforeColon",
       "GET /usage HTTP/1.1\r\nHost: x\r\nX-A : b\r\n\r\n",
       400,
       true,
       {"/usage"}},
      {"UnknownVersion", "GET /usage HTTP/2.0\r\nHost: x\r\n\r\n", 505, true, {"/usage"}},
      {"NotHttp", std::string("\x01\x02\x03 nonsense\r\n\r\n"), 400, true, {}},
      {"UnexpectedExpectation",
       post + "Content-Length: 5\r\nExpect: something-else\r\n\r\nhello",
       417,
       true,
       {"/rvc/ws/post"}},
      // The method is refused from the head: the declared body is neither awaited nor read.
      {"WrongMethodWithBody",
       "GET /rvc/ws/post HTTP/1.1\r\nHost: x\r\nContent-Length: 50\r\n\r\n",
       405,
       true,
       {"/rvc/ws/post"},
       "Allow: POST"},
      // Without a body nothing is left unread, and the connection goes on.
      {"WrongMethodWithoutBody",
       "DELETE /usage HTTP/1.1\r\nHost: x\r\n\r\n",
       405,
       false,
       {"/usage"},
       "Allow: GET, HEAD"},
      {"NoSuchPath", "GET /nowhere HTTP/1.1\r\nHost: x\r\n\r\n", 404, false, {"/nowhere"}},
  };
}

// Each row of Exchanges becomes one test case.
class HostileExchangeTest : public ::testing::TestWithParam<HostileExchange> {};

TEST_P(HostileExchangeTest, IsRefusedAndNothingBehindItServed) {
  const HostileExchange& exchange = GetParam();
  // A fresh server for every case, so paths handled in one case never show up in another.
  FrontTestServer server;
  RawHttpClient client(server.Port());
  // The server may close before it has all of a long request: a failed send is no failure here.
  client.Send(exchange.request);

  std::vector<RawResponse> replies;
  // For a closing case, everything up to the close is read and split into responses. A reply to a
  // smuggled request would then appear as a second response.
  if (exchange.closes) {
    const RawHttpClient::Ending ending = client.ReadToEnd();
    EXPECT_TRUE(ending.closed) << "the connection stayed open";
    replies = ParseResponses(ending.bytes);
  } else {
    // For a case that keeps the connection, one reply is read. A follow-up request then proves the
    // stream is still in step: its reply must be the handler's own "GET /usage/after 0".
    auto reply = client.ReadResponse();
    ASSERT_TRUE(reply.has_value()) << "no reply";
    replies.push_back(*reply);
    // The connection still serves.
    ASSERT_TRUE(client.Send("GET /usage/after HTTP/1.1\r\nHost: x\r\n\r\n"));
    auto after = client.ReadResponse();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->status, 200);
    EXPECT_EQ(after->body, "GET /usage/after 0");
  }
  // Exactly one reply is allowed, since a second means bytes behind the refused request were taken
  // as a request.
  ASSERT_EQ(replies.size(), 1u) << "exactly one reply expected";
  EXPECT_EQ(replies[0].status, exchange.status) << replies[0].head << "\n" << replies[0].body;
  if (exchange.closes) {
    // Every closing refusal must announce it with Connection: close.
    EXPECT_EQ(replies[0].Header("Connection"), "close");
  }
  if (!exchange.header.empty()) {
    // Splits "Name: value" at the first ": ". For example, "Allow: GET, HEAD" checks the Allow
    // header against "GET, HEAD".
    const auto colon = exchange.header.find(": ");
    EXPECT_EQ(replies[0].Header(exchange.header.substr(0, colon)),
              exchange.header.substr(colon + 2));
  }
  // For 404 and 405 rows the refused path itself is listed, since the refusal must come before the
  // handler.
  for (const std::string& path : exchange.neverHandled) {
    EXPECT_FALSE(server.WasHandled(path)) << path << " was handled";
  }
}

// Cases are named from each row's name. This gives names such as
// AsyncFront/HostileExchangeTest.IsRefusedAndNothingBehindItServed/LengthAndChunked, so every row
// name must stay letters and digits only.
INSTANTIATE_TEST_SUITE_P(AsyncFront, HostileExchangeTest, ::testing::ValuesIn(Exchanges()),
                         [](const ::testing::TestParamInfo<HostileExchange>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace plexon::testing
