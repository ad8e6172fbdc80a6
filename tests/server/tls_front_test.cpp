// The asynchronous front over TLS: requests served, versions before 1.2 refused, a client that
// never completes its handshake closed at the head deadline.
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <stdexcept>
#include <string>

#include "front_test_server.h"
#include "raw_http_client.h"
#include "test_certificate.h"

namespace plexon::testing {
namespace {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

class TlsFront : public ::testing::Test {
 protected:
  void SetUp() override { certificate_ = MakeTestCertificate(); }
  void TearDown() override { RemoveTestCertificate(certificate_); }

  std::function<void(AsyncHttpServer&)> UseTls() {
    return [this](AsyncHttpServer& server) {
      server.UseTls(certificate_.certFile, certificate_.keyFile);
    };
  }

  TestCertificate certificate_;
};

// Sends `request` over TLS no newer than `maxVersion` and returns all the server sent back;
// throws boost::system::system_error when the handshake fails.
std::string ExchangeOverTls(int port, int maxVersion, const std::string& request) {
  asio::io_context io;
  ssl::context context(ssl::context::tls_client);
  // The client would take any version the server offered: what is refused, the server refuses.
  SSL_CTX_set_security_level(context.native_handle(), 0);
  SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_VERSION);
  SSL_CTX_set_max_proto_version(context.native_handle(), maxVersion);
  context.set_verify_mode(ssl::verify_none);
  ssl::stream<tcp::socket> stream(io, context);
  stream.next_layer().connect(
      tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
  stream.handshake(ssl::stream_base::client);
  asio::write(stream, asio::buffer(request));
  std::string reply;
  boost::system::error_code error;
  asio::read(stream, asio::dynamic_buffer(reply), error);  // until the server closes
  return reply;
}

TEST_F(TlsFront, ServesARequest) {
  FrontTestServer server(TestFrontLimits(), TestRoutes(), UseTls());
  const std::string reply = ExchangeOverTls(
      server.Port(), TLS1_3_VERSION,
      "POST /rvc/ws/tls HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nConnection: close\r\n\r\nhi");
  const std::vector<RawResponse> replies = ParseResponses(reply);
  ASSERT_EQ(replies.size(), 1u) << reply;
  EXPECT_EQ(replies[0].status, 200);
  EXPECT_EQ(replies[0].body, "POST /rvc/ws/tls 2");
}

TEST_F(TlsFront, ServesTls12) {
  FrontTestServer server(TestFrontLimits(), TestRoutes(), UseTls());
  const std::string reply = ExchangeOverTls(
      server.Port(), TLS1_2_VERSION, "GET /usage HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  const std::vector<RawResponse> replies = ParseResponses(reply);
  ASSERT_EQ(replies.size(), 1u) << reply;
  EXPECT_EQ(replies[0].status, 200);
}

TEST_F(TlsFront, RefusesTls11) {
  FrontTestServer server(TestFrontLimits(), TestRoutes(), UseTls());
  try {
    ExchangeOverTls(server.Port(), TLS1_1_VERSION,
                    "GET /usage HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    FAIL() << "a TLS 1.1 handshake succeeded";
  } catch (const boost::system::system_error& error) {
    // The server's refusal, not the client's own inability to offer 1.1.
    EXPECT_EQ(std::string(error.what()).find("no protocols available"), std::string::npos)
        << error.what();
  }
  EXPECT_FALSE(server.WasHandled("/usage"));
}

TEST_F(TlsFront, HandshakeNeverSentIsClosedAtTheHeadDeadline) {
  FrontLimits limits = TestFrontLimits();
  limits.headDeadline = std::chrono::milliseconds(200);
  FrontTestServer server(limits, TestRoutes(), UseTls());
  RawHttpClient client(server.Port());
  ASSERT_TRUE(client.Send(std::string("\x16\x03\x01", 3)));  // the start of a record, no more
  const RawHttpClient::Ending ending = client.ReadToEnd();
  EXPECT_TRUE(ending.closed);
}

TEST_F(TlsFront, MissingKeyIsReported) {
  AsyncHttpServer server(TestFrontLimits(), [](const HttpRequest&) { return HttpReply{}; }, {});
  try {
    server.UseTls(certificate_.certFile, certificate_.folder + "/missing.pem");
    FAIL() << "no error for a missing key";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("missing.pem"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace plexon::testing
