// An HTTP/1.1 server on 127.0.0.1 and an ephemeral port for transport tests. One background
// thread takes connections one at a time and serves several requests on each (keep-alive); it
// records every request and answers from a script, in order, then with a default reply. It can
// also stand in for a proxy that wants Basic credentials, or compute replies from the requests
// through a handler. The destructor stops it within a
// fraction of a second, whatever a client is doing, so it never hangs a test.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace korvex::test {

struct HttpReply {
  int status = 500;
  std::string reason = "Internal Server Error";
  // Header lines without line ends; a Content-Length is added unless one is given here.
  std::vector<std::string> headers;
  std::string body;
  // Close the connection right after the headers, no body sent.
  bool closeAfterHeaders = false;
  // Send only this many body bytes, then close (a reply cut short).
  std::optional<std::size_t> truncateAfter;
  // Wait this long before answering.
  int delayMs = 0;
  // Send the body one byte at a time, this long apart.
  int dripMs = 0;
  // Reset the connection without sending anything (after any delay).
  bool closeWithoutReply = false;
  // Close the connection after this reply ("Connection: close").
  bool closeAfterReply = false;

  // A reply with the usual reason phrase for the status.
  static HttpReply With(int status, std::string body = {});
};

struct RecordedRequest {
  std::string method;
  // The path, or the absolute URL a client sends to a proxy ("host:port" for CONNECT).
  std::string target;
  // The header lines as received, in order, without line ends.
  std::vector<std::string> headers;
  std::string body;
  // Which connection it came on: 1 for the first the server took, and so on.
  int connection = 0;

  // The value of the first header of that name (case-insensitive), trimmed.
  std::optional<std::string> Header(std::string_view name) const;
};

class LoopbackServer {
 public:
  // Computes the reply to a request; runs on the server's thread, without the server's lock.
  using Handler = std::function<HttpReply(const RecordedRequest&)>;

  // Listens on `port` (0: any free one) and starts serving; throws std::runtime_error when no
  // socket can be had.
  explicit LoopbackServer(uint16_t port = 0);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  uint16_t Port() const { return port_; }
  // "127.0.0.1:port", as a proxy setting names the server.
  std::u16string Address() const;

  // The next requests get these replies, the first request the first reply, and so on, after
  // any replies still queued.
  void Script(std::vector<HttpReply> replies);
  // Answers the requests the script leaves, instead of the default reply.
  void SetHandler(Handler handler);
  // What every request gets once the script is used up and there is no handler (at first: 500
  // with an empty body).
  void SetDefaultReply(HttpReply reply);
  // Acts as a proxy that answers 407 unless the request carries these Basic credentials.
  void RequireProxyCredentials(std::string user, std::string password);

  std::vector<RecordedRequest> Requests() const;

 private:
  void Run();
  void Serve(std::uintptr_t client, int connection);
  bool ReadRequest(std::uintptr_t client, std::string& buffer, RecordedRequest& request);
  bool Receive(std::uintptr_t client, std::string& buffer, bool idle);
  HttpReply Choose(const RecordedRequest& request);
  // False when the connection is to be closed.
  bool Answer(std::uintptr_t client, const HttpReply& reply, bool clientCloses);
  bool SendAll(std::uintptr_t client, std::string_view bytes);
  // Waits unless the server stops first; false when it stops.
  bool Pause(int milliseconds);
  bool Stopping();

  std::uintptr_t listener_;
  int connections_ = 0;
  uint16_t port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable stopSignal_;
  bool stop_ = false;
  std::vector<HttpReply> script_;
  std::size_t nextReply_ = 0;
  HttpReply defaultReply_;
  Handler handler_;
  std::optional<std::string> proxyAuthorization_;
  std::vector<RecordedRequest> requests_;

  std::thread thread_;
};

}  // namespace korvex::test
