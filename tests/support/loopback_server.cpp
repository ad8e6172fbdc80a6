/*
 * Answers HTTP/1.1 requests on a loopback TCP port for tests, one connection at a time, on a
 * background thread. The constructor binds and listens, then starts Run, which accepts clients and
 * hands each to Serve. Serve loops ReadRequest, Choose and Answer over a kept-alive connection.
 * Sockets are non-blocking and every wait is a short Poll, so each loop sees the destructor's stop
 * flag within kPollMs. The mutex guards the script, handler, default reply, credentials, stop flag
 * and recorded requests, which test threads change or read while the server thread runs.
 */
#include "support/loopback_server.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <chrono>
#include <stdexcept>
#include <utility>

namespace korvex::test {

namespace {

using Socket = std::uintptr_t;
// All bits set: this is what socket() and accept() return on failure on both platforms once the
// result is cast to Socket.
constexpr Socket kNoSocket = ~Socket{0};
// How long one wait for a socket lasts before the stop flag is looked at again.
constexpr int kPollMs = 20;
// A request head or body larger than this ends the connection.
constexpr std::size_t kMaxRequestBytes = 16 * 1024 * 1024;

#if defined(_WIN32)
SOCKET Native(Socket s) {
  return static_cast<SOCKET>(s);
}
void CloseSocket(Socket s) {
  ::closesocket(Native(s));
}
bool WouldBlock() {
  return ::WSAGetLastError() == WSAEWOULDBLOCK;
}
bool SetNonBlocking(Socket s) {
  u_long on = 1;
  return ::ioctlsocket(Native(s), FIONBIO, &on) == 0;
}
// Bit 0: `a` is ready, bit 1: `b` is ready (readable, or writable with `write`).
unsigned Poll(Socket a, Socket b, bool write, int ms) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(Native(a), &set);
  if (b != kNoSocket) FD_SET(Native(b), &set);
  timeval timeout{0, ms * 1000};
  // Winsock ignores select's first argument. The one set serves as the read set or the write set,
  // as asked.
  const int n = ::select(0, write ? nullptr : &set, write ? &set : nullptr, nullptr, &timeout);
  if (n <= 0) return 0;
  return (FD_ISSET(Native(a), &set) ? 1u : 0u) |
         (b != kNoSocket && FD_ISSET(Native(b), &set) ? 2u : 0u);
}
long ReceiveSome(Socket s, char* buffer, std::size_t size) {
  return ::recv(Native(s), buffer, static_cast<int>(size), 0);
}
long SendSome(Socket s, const char* data, std::size_t size) {
  return ::send(Native(s), data, static_cast<int>(size), 0);
}
#else
int Native(Socket s) {
  return static_cast<int>(s);
}
void CloseSocket(Socket s) {
  ::close(Native(s));
}
// EINTR is counted with would-block, so the caller just polls and tries again.
bool WouldBlock() {
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}
bool SetNonBlocking(Socket s) {
  const int flags = ::fcntl(Native(s), F_GETFL, 0);
  return flags >= 0 && ::fcntl(Native(s), F_SETFL, flags | O_NONBLOCK) == 0;
}
unsigned Poll(Socket a, Socket b, bool write, int ms) {
  const short events = write ? POLLOUT : POLLIN;
  // poll skips an entry with a negative descriptor, so the second slot stays idle when b is
  // absent.
  pollfd fds[2] = {{Native(a), events, 0}, {b == kNoSocket ? -1 : Native(b), events, 0}};
  if (::poll(fds, 2, ms) <= 0) return 0;
  // An error or hang-up counts as ready: the next call reports it.
  const short ready = static_cast<short>(events | POLLERR | POLLHUP);
  return ((fds[0].revents & ready) ? 1u : 0u) | ((fds[1].revents & ready) ? 2u : 0u);
}
long ReceiveSome(Socket s, char* buffer, std::size_t size) {
  return ::recv(Native(s), buffer, size, 0);
}
long SendSome(Socket s, const char* data, std::size_t size) {
  // No SIGPIPE when the client has gone.
  return ::send(Native(s), data, size, MSG_NOSIGNAL);
}
#endif

char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// ASCII-only case-insensitive comparison, used for header names and for values such as "close".
bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

std::optional<std::string> FindHeader(const std::vector<std::string>& lines,
                                      std::string_view name) {
  for (const std::string& line : lines) {
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos && SameNoCase(Trim(line.substr(0, colon)), name)) {
      return std::string(Trim(std::string_view(line).substr(colon + 1)));
    }
  }
  return std::nullopt;
}

// Used for Basic proxy credentials. For example, "ab" is the bits of 0x616200, whose 6-bit groups
// 24, 22 and 8 give "YWI", padded to "YWI=".
std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  // A remainder of one byte gives two digits and "=="; a remainder of two bytes gives three digits
  // and "=".
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Where the head of a request ends (after its empty line), CR LF or bare LF; npos if not yet.
std::size_t HeadEnd(const std::string& buffer) {
  const std::size_t crlf = buffer.find("\r\n\r\n");
  const std::size_t lf = buffer.find("\n\n");
  std::size_t end = std::string::npos;
  // Both ends are searched and the earlier one wins. end is the offset just past the blank line.
  // The lf test works against npos too, since npos is the largest value.
  if (crlf != std::string::npos) end = crlf + 4;
  if (lf != std::string::npos && lf + 2 < end) end = lf + 2;
  return end;
}

}  // namespace

HttpReply HttpReply::With(int status, std::string body) {
  HttpReply reply;
  reply.status = status;
  // Only the statuses the tests use get their phrase; any other status gets a placeholder phrase.
  switch (status) {
    case 200:
      reply.reason = "OK";
      break;
    case 404:
      reply.reason = "Not Found";
      break;
    case 407:
      reply.reason = "Proxy Authentication Required";
      break;
    case 500:
      reply.reason = "Internal Server Error";
      break;
    case 502:
      reply.reason = "Bad Gateway";
      break;
    default:
      reply.reason = "Status";
      break;
  }
  reply.body = std::move(body);
  return reply;
}

std::optional<std::string> RecordedRequest::Header(std::string_view name) const {
  return FindHeader(headers, name);
}

// Port 0 lets the system choose a free port; port_ is read back from getsockname either way.
LoopbackServer::LoopbackServer(uint16_t port) : listener_(kNoSocket) {
#if defined(_WIN32)
  WSADATA data;
  if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
#endif
  // Closes the listener and undoes WSAStartup before throwing, because a constructor that throws
  // runs no destructor.
  const auto fail = [this](const char* what) {
    if (listener_ != kNoSocket) CloseSocket(listener_);
#if defined(_WIN32)
    ::WSACleanup();
#endif
    throw std::runtime_error(what);
  };
  listener_ = static_cast<Socket>(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (listener_ == kNoSocket) fail("socket failed");
#if !defined(_WIN32)
  // A chosen port may be taken again at once after an earlier server's connections.
  if (port != 0) {
    const int on = 1;
    ::setsockopt(Native(listener_), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
#endif
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::bind(Native(listener_), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    fail("bind failed");
  }
  if (::listen(Native(listener_), 16) != 0) fail("listen failed");
  socklen_t length = sizeof address;
  if (::getsockname(Native(listener_), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    fail("getsockname failed");
  }
  port_ = ntohs(address.sin_port);
  // The thread starts last, once listener_ and port_ are set, because Run uses both.
  thread_ = std::thread([this] { Run(); });
}

LoopbackServer::~LoopbackServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock, so Pause's wait cannot miss the change. The notify wakes a delayed or
    // dripping reply at once.
    stop_ = true;
  }
  stopSignal_.notify_all();
  // Joined before the listener is closed, because the server thread polls and accepts on it.
  thread_.join();
  CloseSocket(listener_);
#if defined(_WIN32)
  ::WSACleanup();
#endif
}

std::u16string LoopbackServer::Address() const {
  std::u16string text = u"127.0.0.1:";
  // The port's digits are ASCII, so each one widens directly to a UTF-16 unit.
  for (const char c : std::to_string(port_))
    text += static_cast<char16_t>(c);
  return text;
}

void LoopbackServer::Script(std::vector<HttpReply> replies) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Appended, so scripted replies are used in order across calls and across connections.
  for (HttpReply& reply : replies)
    script_.push_back(std::move(reply));
}

void LoopbackServer::SetHandler(Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handler_ = std::move(handler);
}

void LoopbackServer::SetDefaultReply(HttpReply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  defaultReply_ = std::move(reply);
}

void LoopbackServer::RequireProxyCredentials(std::string user, std::string password) {
  std::lock_guard<std::mutex> lock(mutex_);
  proxyAuthorization_ = "Basic " + Base64(user + ":" + password);
}

std::vector<RecordedRequest> LoopbackServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

bool LoopbackServer::Stopping() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stop_;
}

// Waits up to the given time but wakes as soon as stop is set. True only when the full time passed
// without a stop.
bool LoopbackServer::Pause(int milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  return !stopSignal_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                               [this] { return stop_; });
}

void LoopbackServer::Run() {
  while (!Stopping()) {
    // Only one client is served at a time. A new connection waits in the listen backlog of 16
    // until Serve returns.
    if (!(Poll(listener_, kNoSocket, false, kPollMs) & 1u)) continue;
    const auto client = static_cast<Socket>(::accept(Native(listener_), nullptr, nullptr));
    if (client == kNoSocket) continue;
    // Connections are numbered from 1 in the order they were served. A socket that cannot be made
    // non-blocking is closed without being served or numbered.
    if (SetNonBlocking(client)) Serve(client, ++connections_);
    CloseSocket(client);
  }
}

void LoopbackServer::Serve(Socket client, int connection) {
  std::string buffer;
  while (!Stopping()) {
    RecordedRequest request;
    if (!ReadRequest(client, buffer, request)) return;
    request.connection = connection;
    const std::optional<std::string> wish = request.Header("Connection");
    const bool clientCloses = wish && SameNoCase(*wish, "close");
    // The reply is chosen before the request is recorded, so a handler sees the earlier requests
    // but not this one.
    const HttpReply reply = Choose(request);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(std::move(request));
    }
    // Ends the connection when the reply closed it, when sending failed, or when the client asked
    // to close.
    if (!Answer(client, reply, clientCloses) || clientCloses) return;
  }
}

// Takes in what the client sent; false when the connection ended, the server stops or - while
// no request is under way - another client is waiting, so that an idle kept-alive connection
// never blocks a new one.
bool LoopbackServer::Receive(Socket client, std::string& buffer, bool idle) {
  for (;;) {
    if (Stopping()) return false;
    // The listener is watched only while idle: bit 2 set means a new client is waiting, and this
    // connection gives way to it.
    const unsigned ready = Poll(client, idle ? listener_ : kNoSocket, false, kPollMs);
    if (ready & 1u) {
      char chunk[16384];
      const long n = ReceiveSome(client, chunk, sizeof chunk);
      if (n > 0) {
        buffer.append(chunk, static_cast<std::size_t>(n));
        // False once the buffered bytes pass kMaxRequestBytes, which ends the connection.
        return buffer.size() <= kMaxRequestBytes;
      }
      // Zero is the client's orderly close. A would-block just polls again.
      if (n == 0 || !WouldBlock()) return false;
    } else if (ready & 2u) {
      return false;
    }
  }
}

// The buffer can already hold bytes of a pipelined next request. Only this request's head and body
// are erased, so the rest serves the next call.
bool LoopbackServer::ReadRequest(Socket client, std::string& buffer, RecordedRequest& request) {
  std::size_t headEnd;
  while ((headEnd = HeadEnd(buffer)) == std::string::npos) {
    // The listener is watched only while no byte of a request has arrived.
    if (!Receive(client, buffer, buffer.empty())) return false;
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Splits on LF, drops a trailing CR and skips empty lines, so the closing blank line adds
  // nothing.
  while (start < headEnd) {
    std::size_t end = buffer.find('\n', start);
    std::string line = buffer.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
  }
  if (lines.empty()) return false;
  const std::string& requestLine = lines.front();
  const std::size_t first = requestLine.find(' ');
  // "GET /log HTTP/1.1" gives method "GET" and target "/log". A request line with fewer than two
  // spaces ends the connection.
  const std::size_t second = requestLine.find(' ', first + 1);
  if (first == std::string::npos || second == std::string::npos) return false;
  request.method = requestLine.substr(0, first);
  request.target = requestLine.substr(first + 1, second - first - 1);
  request.headers.assign(lines.begin() + 1, lines.end());

  std::size_t length = 0;
  // No Content-Length means an empty body. A value that does not start with digits makes stoul
  // throw, which ends the connection.
  if (const auto value = request.Header("Content-Length")) {
    try {
      length = std::stoul(*value);
    } catch (const std::exception&) {
      return false;
    }
  }
  if (length > kMaxRequestBytes) return false;
  // The interim reply goes out before the body is read, so a client that waits for it sends the
  // body.
  if (const auto expect = request.Header("Expect"); expect && SameNoCase(*expect, "100-continue")) {
    if (!SendAll(client, "HTTP/1.1 100 Continue\r\n\r\n")) return false;
  }
  while (buffer.size() - headEnd < length) {
    if (!Receive(client, buffer, false)) return false;
  }
  request.body = buffer.substr(headEnd, length);
  buffer.erase(0, headEnd + length);
  return true;
}

HttpReply LoopbackServer::Choose(const RecordedRequest& request) {
  Handler handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A request without the header compares as nullopt, which differs from the wanted value, so it
    // is challenged too. The challenge comes before the script and does not use up a scripted
    // reply.
    if (proxyAuthorization_ && request.Header("Proxy-Authorization") != proxyAuthorization_) {
      HttpReply challenge = HttpReply::With(407, "proxy credentials wanted");
      challenge.headers.push_back("Proxy-Authenticate: Basic realm=\"loopback\"");
      return challenge;
    }
    // Precedence: scripted replies in order, then the handler, then the default reply.
    if (nextReply_ < script_.size()) return script_[nextReply_++];
    if (!handler_) return defaultReply_;
    handler = handler_;
  }
  // Outside the lock: a handler may well ask the server for its requests.
  return handler(request);
}

// True only when the connection stays open for another request. Every reply that closes returns
// false.
bool LoopbackServer::Answer(Socket client, const HttpReply& reply, bool clientCloses) {
  if (reply.delayMs > 0 && !Pause(reply.delayMs)) return false;
  if (reply.closeWithoutReply) {
    // An abortive close (a reset), as a connection that breaks: a plain close without a byte
    // reads as an empty reply to some transports.
    linger abort{};
    abort.l_onoff = 1;
    abort.l_linger = 0;
    ::setsockopt(Native(client), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort),
                 sizeof abort);
    return false;
  }
  // Any reply that ends early or asks to close announces Connection: close.
  const bool closes = clientCloses || reply.closeAfterReply || reply.closeAfterHeaders ||
                      reply.truncateAfter.has_value();
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
  for (const std::string& line : reply.headers)
    head += line + "\r\n";
  // A Content-Length among the reply's own headers is kept, so a test can announce a length other
  // than the body's.
  if (!FindHeader(reply.headers, "Content-Length")) {
    head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  }
  if (closes) head += "Connection: close\r\n";
  head += "\r\n";
  if (reply.closeAfterHeaders) {
    // Only the head is sent, then the connection is dropped; a send failure changes nothing, as
    // the connection ends either way.
    SendAll(client, head);
    return false;
  }
  if (reply.truncateAfter) {
    if (!SendAll(client, head)) return false;
    // With truncateAfter 5 and a 12-byte body, the head announces 12 bytes and only 5 follow
    // before the close. A count past the body sends all of it.
    SendAll(client, std::string_view(reply.body).substr(0, *reply.truncateAfter));
    return false;
  }
  if (reply.dripMs > 0) {
    if (!SendAll(client, head)) return false;
    // One byte per send, each followed by a pause of dripMs; a stop during the pause ends the
    // connection.
    for (const char byte : reply.body) {
      if (!SendAll(client, std::string_view(&byte, 1)) || !Pause(reply.dripMs)) return false;
    }
    return !closes;
  }
  // Head and body in one send: sent apart, the body would wait behind Nagle's rule for the
  // client's delayed acknowledgement of the head (40 ms on Linux) on every reply.
  return SendAll(client, head + reply.body) && !closes;
}

// Sends every byte, waiting for the socket to take more whenever its buffer is full. False when
// the peer fails or the server stops.
bool LoopbackServer::SendAll(Socket client, std::string_view bytes) {
  while (!bytes.empty()) {
    if (Stopping()) return false;
    const long n = SendSome(client, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && WouldBlock()) {
      // The poll result is not needed: the loop tries the send again either way.
      Poll(client, kNoSocket, true, kPollMs);
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace korvex::test
