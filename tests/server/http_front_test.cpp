// The HTTP front: limits that keep a hostile or broken client from costing more than they
// should, the answers outside the services, and a stop that lets a request in progress finish.
#include "http/http_front.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "common/time_text.h"
#include "raw_http_client.h"
#include "scratch_folder.h"
#include "store/sql_store.h"
#include "usage_request_text.h"

namespace plexon {
namespace {

const int64_t kNow = *ParseDateArgument("2026-12-13T12:00:00Z");

// A connection to the front, written and read byte by byte as a client would.
class Connection {
 public:
  explicit Connection(int port) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(socket_, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
  }
  ~Connection() { ::close(socket_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool connected() const { return connected_; }
  void Send(const std::string& text) { ::send(socket_, text.data(), text.size(), MSG_NOSIGNAL); }
  // The reply's status line, without waiting for the server to close the connection.
  std::string ReadStatusLine() {
    std::string text;
    char c = 0;
    while (text.find("\r\n") == std::string::npos && ::recv(socket_, &c, 1, 0) == 1)
      text += c;
    return text;
  }
  // Everything the server sends until it closes the connection.
  std::string ReadToEnd() {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(socket_, buffer, sizeof buffer, 0)) > 0;)
      text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }

 private:
  int socket_;
  bool connected_ = false;
};

std::string Request(std::string_view method, std::string_view path, const std::string& body) {
  std::string text(method);
  text += ' ';
  text += path;
  text += " HTTP/1.1\r\nHost: test\r\nConnection: close\r\nContent-Length: ";
  text += std::to_string(body.size());
  text += "\r\n\r\n";
  return text + body;
}

int Threads() {
  int count = 0;
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (const dirent* entry = ::readdir(tasks))
      count += entry->d_name[0] != '.';
    ::closedir(tasks);
  }
  return count;
}

// A store whose StoreBatch waits until the test lets it go on, and says when it was entered.
class GatedStore final : public Store {
 public:
  explicit GatedStore(Store& inner) : inner_(inner) {}
  StoreOutcome StoreBatch(const UsageBatch& batch, int64_t receivedAt) override {
    std::unique_lock lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
    return inner_.StoreBatch(batch, receivedAt);
  }
  void WaitUntilEntered() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return entered_; });
  }
  void Release() {
    const std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  std::optional<std::string> FindUrl(std::string_view k, int32_t p) override {
    return inner_.FindUrl(k, p);
  }
  void SetUrl(const UrlEntry& e) override { inner_.SetUrl(e); }
  bool RemoveUrl(std::string_view k, int32_t p) override { return inner_.RemoveUrl(k, p); }
  std::vector<UrlEntry> ListUrls() override { return inner_.ListUrls(); }
  std::optional<std::string> FindSetting(int64_t i, std::string_view k) override {
    return inner_.FindSetting(i, k);
  }
  void SetSetting(const SettingEntry& e) override { inner_.SetSetting(e); }
  bool RemoveSetting(int64_t i, std::string_view k) override { return inner_.RemoveSetting(i, k); }
  std::vector<SettingEntry> ListSettings() override { return inner_.ListSettings(); }
  void ForEachRecord(const UsageFilter& f,
                     const std::function<void(const StoredRecord&)>& each) override {
    inner_.ForEachRecord(f, each);
  }
  int64_t Prune(int64_t before) override { return inner_.Prune(before); }

 private:
  Store& inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
};

// Sends `request` over TLS to 127.0.0.1:port, trusting only `certFile` and checking that it names
// 127.0.0.1, and returns what the server sent until it closed. Throws
// boost::system::system_error when the handshake or the check fails.
std::string HttpsExchange(int port, const std::string& certFile, const std::string& request) {
  namespace asio = boost::asio;
  namespace ssl = asio::ssl;
  asio::io_context io;
  ssl::context context(ssl::context::tls_client);
  context.load_verify_file(certFile);
  context.set_verify_mode(ssl::verify_peer);
  context.set_verify_callback(ssl::host_name_verification("127.0.0.1"));
  ssl::stream<asio::ip::tcp::socket> stream(io, context);
  stream.next_layer().connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"),
                                                      static_cast<unsigned short>(port)));
  stream.handshake(ssl::stream_base::client);
  asio::write(stream, asio::buffer(request));
  std::string reply;
  boost::system::error_code ended;
  asio::read(stream, asio::dynamic_buffer(reply), ended);  // until the server closes
  return reply;
}

class HttpFrontTest : public ::testing::Test {
 protected:
  HttpFrontTest()
      : logFile_(std::fopen((folder_.path() / "log.jsonl").c_str(), "w"), &std::fclose),
        log_(logFile_.get()),
        sqlite_(OpenStore((folder_.path() / "db.sqlite").string())),
        gated_(*sqlite_),
        services_(gated_, nullptr, log_, [] { return kNow; }) {}
  ~HttpFrontTest() override {
    gated_.Release();
    if (front_) front_->Stop();
    if (serving_.joinable()) serving_.join();
  }

  int Start(FrontOptions options = {}) {
    options.host = "127.0.0.1";
    options.port = 0;
    options.limits.workerThreads = 4;
    front_.emplace(options, services_, gated_, log_);
    const int port = front_->Bind();
    serving_ = std::thread([this] { front_->Serve(); });
    return port;
  }
  std::string Exchange(int port, const std::string& request, bool whole = false) {
    Connection connection(port);
    EXPECT_TRUE(connection.connected());
    connection.Send(request);
    return whole ? connection.ReadToEnd() : connection.ReadStatusLine();
  }

  std::string LogText() {
    std::fflush(logFile_.get());
    std::ifstream in(folder_.path() / "log.jsonl");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  test::ScratchFolder folder_;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> logFile_;
  ServerLog log_;
  std::unique_ptr<Store> sqlite_;
  GatedStore gated_;
  SoapServices services_;
  std::optional<HttpFront> front_;
  std::thread serving_;
};

TEST_F(HttpFrontTest, AnswersOutsideTheServices) {
  gated_.Release();
  const int port = Start();
  struct Case {
    std::string request;
    const char* statusLine;
  };
  const Case cases[] = {
      {Request("GET", "/rvc/ws/usagelogging.asmx", ""), "HTTP/1.1 405"},
      {Request("POST", "/rvc/ws/other.asmx", "<x/>"), "HTTP/1.1 404"},
      {Request("GET", "/etc/passwd", ""), "HTTP/1.1 404"},
      {Request("GET", "/", ""), "HTTP/1.1 302"},
      {Request("POST", "/rvc/ws/SupportPath.asmx", ""), "HTTP/1.1 500"},  // the probe
      {"GARBAGE\r\n\r\n", "HTTP/1.1 400"},
  };
  for (const Case& c : cases) {
    const std::string reply = Exchange(port, c.request);
    EXPECT_EQ(0u, reply.rfind(c.statusLine, 0)) << c.request << "\n" << reply;
  }
}

// A body above the limit is refused from its length, before it is read.
TEST_F(HttpFrontTest, RefusesABodyAboveTheLimitWithoutReadingIt) {
  FrontOptions options;
  options.limits.maxBodyBytes = 64 * 1024;
  const int port = Start(options);
  Connection connection(port);
  connection.Send(
      "POST /rvc/ws/usagelogging.asmx HTTP/1.1\r\nHost: test\r\nContent-Length: 1073741824\r\n\r\n"
      "<soap:Envelope");
  EXPECT_EQ(0u, connection.ReadStatusLine().rfind("HTTP/1.1 413", 0));
}

// A body that takes longer than its deadline to arrive is cut off: the connection is closed
// without a reply (a client this slow is not worth one) and the log says why. The deadline is
// the base time plus the declared length at the minimum rate: here, a few milliseconds.
TEST_F(HttpFrontTest, CutsOffABodyThatArrivesTooSlowly) {
  FrontOptions options;
  options.limits.bodyDeadlineBase = std::chrono::milliseconds(20);
  options.limits.minBodyBytesPerSecond = 1'000'000;
  const int port = Start(options);
  Connection connection(port);
  connection.Send(
      "POST /rvc/ws/usagelogging.asmx HTTP/1.1\r\nHost: test\r\nContent-Length: 1000\r\n\r\n<s");
  EXPECT_EQ("", connection.ReadToEnd());
  // The stream closes the socket at the deadline before the front logs it: the line is certain
  // to be there once the front has stopped.
  front_->Stop();
  serving_.join();
  EXPECT_NE(std::string::npos, LogText().find("\"event\":\"body deadline passed\""));
}

// Connections left idle wait for a worker of the fixed pool and cost no thread of their own;
// once they go, requests are served as before.
TEST_F(HttpFrontTest, IdleConnectionsCostNoThreads) {
  gated_.Release();
  // All from one address: the per-address quota is not what this is about.
  FrontOptions options;
  options.limits.maxConnectionsPerAddress = 1000;
  const int port = Start(options);
  const int before = Threads();
  {
    std::vector<std::unique_ptr<Connection>> idle;
    for (int i = 0; i < 500; ++i)
      idle.push_back(std::make_unique<Connection>(port));
    EXPECT_LE(Threads(), before + 4);
  }
  const std::string reply = Exchange(port, Request("GET", "/rvc/ws/SupportPath.asmx", ""));
  EXPECT_EQ(0u, reply.rfind("HTTP/1.1 405", 0)) << reply;
  EXPECT_LE(Threads(), before + 4);
}

// Stopping lets the request in progress finish: it is stored whole and answered.
TEST_F(HttpFrontTest, AStopLetsTheRequestInProgressFinish) {
  const int port = Start();
  test::RequestText list;
  list.records = {test::RequestText::Record("one"), test::RequestText::Record("two")};
  auto reply = std::async(std::launch::async, [&] {
    return Exchange(port, Request("POST", "/rvc/ws/usagelogging.asmx", list.Body()), true);
  });
  gated_.WaitUntilEntered();
  auto stopped = std::async(std::launch::async, [&] { front_->Stop(); });
  gated_.Release();
  stopped.get();
  serving_.join();
  const std::string text = reply.get();
  EXPECT_EQ(0u, text.rfind("HTTP/1.1 200", 0)) << text;
  EXPECT_NE(std::string::npos, text.find("<Stored>2</Stored>"));
  int records = 0;
  sqlite_->ForEachRecord({}, [&](const StoredRecord&) { ++records; });
  EXPECT_EQ(2, records);
}

// With a certificate and key the front speaks HTTPS, and a client that trusts the certificate
// gets its pages; a certificate that cannot be loaded stops the server before it listens.
TEST_F(HttpFrontTest, ServesHttpsWithTheGivenCertificate) {
  gated_.Release();
  const std::string cert = (folder_.path() / "cert.pem").string();
  const std::string key = (folder_.path() / "key.pem").string();
  const std::string make =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
      "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
      key + "' -out '" + cert + "' >/dev/null 2>&1";
  ASSERT_EQ(0, std::system(make.c_str()));

  FrontOptions options;
  options.tlsCert = cert;
  options.tlsKey = key;
  const int port = Start(options);
  EXPECT_EQ(0u, front_->Url().rfind("https://127.0.0.1:", 0));
  const std::string reply =
      HttpsExchange(port, cert,
                    "GET /rvc/ws/SupportPath.asmx HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                    "Connection: close\r\n\r\n");
  EXPECT_EQ(0u, reply.rfind("HTTP/1.1 405", 0)) << reply;

  options.tlsKey = cert;  // not a key
  EXPECT_THROW(HttpFront(options, services_, gated_, log_), std::runtime_error);
}

// The route table answers from the head: 405 names the methods the path takes, and a page
// answers HEAD as GET without its body.
TEST_F(HttpFrontTest, TellsTheMethodsAPathTakes) {
  gated_.Release();
  const int port = Start();
  testing::RawHttpClient client(port);
  ASSERT_TRUE(client.Send("GET /rvc/ws/usagelogging.asmx HTTP/1.1\r\nHost: test\r\n\r\n"));
  auto reply = client.ReadResponse();
  ASSERT_TRUE(reply);
  EXPECT_EQ(405, reply->status);
  EXPECT_EQ("POST", reply->Header("Allow"));

  ASSERT_TRUE(client.Send("HEAD /usage HTTP/1.1\r\nHost: test\r\n\r\n"));
  reply = client.ReadResponse(true);
  ASSERT_TRUE(reply);
  EXPECT_EQ(200, reply->status);
  EXPECT_EQ("", reply->body);
  EXPECT_NE("", reply->Header("Content-Length"));

  ASSERT_TRUE(client.Send(Request("POST", "/usage", "x=1")));
  reply = client.ReadResponse();
  ASSERT_TRUE(reply);
  EXPECT_EQ(405, reply->status);
  EXPECT_EQ("GET, HEAD", reply->Header("Allow"));
}

// The report gets its query decoded: percent escapes as a form sends them, and a bad value
// still gets the report's own 400.
TEST_F(HttpFrontTest, PassesTheReportItsQueryDecoded) {
  gated_.Release();
  const int port = Start();
  struct Case {
    const char* target;
    int status;
  };
  const Case cases[] = {
      {"/usage.csv?from=2026-12-01&to=2026-12-31", 200},
      {"/usage.csv?from=2026%2D12%2D01", 200},
      {"/usage.csv?from=yesterday", 400},
      {"/usage.json?from=2026-12-40", 400},
  };
  for (const Case& c : cases) {
    testing::RawHttpClient client(port);
    ASSERT_TRUE(client.Send(Request("GET", c.target, "")));
    const auto reply = client.ReadResponse();
    ASSERT_TRUE(reply) << c.target;
    EXPECT_EQ(c.status, reply->status) << c.target << "\n" << reply->body;
  }
}

// Each request served is one line of the access log: address, method, path without the query,
// status and the sizes of both bodies.
TEST_F(HttpFrontTest, LogsEachRequestServed) {
  gated_.Release();
  const int port = Start();
  testing::RawHttpClient client(port);
  ASSERT_TRUE(client.Send(Request("POST", "/rvc/ws/SupportPath.asmx", "")));
  const auto reply = client.ReadResponse();
  ASSERT_TRUE(reply);
  const std::string expected =
      "\"event\":\"request\",\"remote\":\"127.0.0.1\",\"method\":\"POST\","
      "\"path\":\"/rvc/ws/SupportPath.asmx\",\"status\":500,\"requestBytes\":0,"
      "\"replyBytes\":" +
      std::to_string(reply->body.size()) + "}";
  EXPECT_NE(std::string::npos, LogText().find(expected)) << LogText();

  testing::RawHttpClient other(port);
  ASSERT_TRUE(other.Send(Request("GET", "/usage.csv?from=2026-12-01", "")));
  ASSERT_TRUE(other.ReadResponse());
  EXPECT_NE(std::string::npos, LogText().find("\"path\":\"/usage.csv\",\"status\":200"))
      << LogText();
}

}  // namespace
}  // namespace plexon
