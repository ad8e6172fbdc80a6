// A client for hostile HTTP exchanges: plain sockets, bytes exactly as given, no HTTP library
// that would fix a malformed request on the way out.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plexon::testing {

struct RawResponse {
  int status = 0;
  std::string head;  // status line and fields, up to the blank line
  std::string body;
  // The first field of that name (case-insensitive), empty when there is none.
  std::string Header(std::string_view name) const;
};

// Splits bytes the server sent into its responses (bodies by Content-Length); what follows the
// last whole one is left out.
std::vector<RawResponse> ParseResponses(std::string_view bytes);

class RawHttpClient {
 public:
  // Connects to 127.0.0.1:port from the address `source` (any port of it). Reads wait at most
  // 15 s, a bound for a broken server only: every test waits for the server to act. Throws
  // std::runtime_error when the connection fails.
  // With `connectNow` false, only the socket is made (its descriptor taken) until Connect.
  explicit RawHttpClient(int port, const std::string& source = "127.0.0.1", bool connectNow = true);
  ~RawHttpClient();
  RawHttpClient(const RawHttpClient&) = delete;
  RawHttpClient& operator=(const RawHttpClient&) = delete;

  void Connect();

  // False when the server has closed (or reset) the connection.
  bool Send(std::string_view bytes);

  struct Ending {
    std::string bytes;    // everything received until then
    bool closed = false;  // the server closed (end of stream or reset); false: timed out
  };
  // Reads until the server closes the connection.
  Ending ReadToEnd();

  // Reads one whole response (a body by Content-Length; none to a HEAD request when `head`);
  // nullopt when the connection ends first.
  std::optional<RawResponse> ReadResponse(bool head = false);

  // Reads exactly `count` bytes, or fewer when the connection ends.
  std::string ReadBytes(std::size_t count);

 private:
  // Appends what one receive brings to pending_; false at the end of the stream, a reset or the
  // timeout.
  bool Receive();

  int fd_ = -1;
  int port_ = 0;
  std::string pending_;
  bool closed_ = false;  // the end of the stream or a reset; not the timeout
};

}  // namespace plexon::testing
