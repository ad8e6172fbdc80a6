/*
 * Talks HTTP over a bare TCP socket so tests can send malformed or partial requests and inspect
 * exactly what comes back. Received bytes gather in pending_. ReadResponse, ReadBytes and
 * ReadToEnd take from its front, and Receive refills it, so bytes of a pipelined next response
 * stay for the next call. ParseResponses splits an already captured byte stream with the same head
 * and Content-Length rules.
 */
#include "raw_http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace plexon::testing {

namespace {

// ASCII-only lower-casing: bytes outside A to Z, UTF-8 included, compare as they are.
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

// The head's length including the blank line, or npos while incomplete.
std::size_t HeadEnd(std::string_view bytes) {
  const auto end = bytes.find("\r\n\r\n");
  return end == std::string_view::npos ? end : end + 4;
}

RawResponse ParseHead(std::string_view head) {
  RawResponse response;
  // The head passed in ends with the blank line, so its last four bytes are dropped. In "HTTP/1.1
  // 404 Not Found", bytes 9 to 11 are "404". A head of 12 bytes or fewer leaves status at 0.
  response.head = std::string(head.substr(0, head.size() - 4));
  if (head.size() > 12) response.status = std::atoi(std::string(head.substr(9, 3)).c_str());
  return response;
}

std::size_t BodyLength(const RawResponse& response) {
  const std::string length = response.Header("Content-Length");
  // No Content-Length means an empty body; std::stoull throws on a value that is not a number.
  return length.empty() ? 0 : static_cast<std::size_t>(std::stoull(length));
}

}  // namespace

std::string RawResponse::Header(std::string_view name) const {
  std::string_view rest = head;
  while (!rest.empty()) {
    const auto newline = rest.find("\r\n");
    const std::string_view line = rest.substr(0, newline);
    // A last line without CRLF is still examined.
    rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 2);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || !SameName(line.substr(0, colon), name)) continue;
    std::string_view value = line.substr(colon + 1);
    // Only leading spaces are stripped; tabs and trailing spaces stay in the value.
    while (!value.empty() && value.front() == ' ')
      value.remove_prefix(1);
    return std::string(value);
  }
  return {};
}

std::vector<RawResponse> ParseResponses(std::string_view bytes) {
  std::vector<RawResponse> responses;
  for (;;) {
    const std::size_t headEnd = HeadEnd(bytes);
    if (headEnd == std::string_view::npos) return responses;
    RawResponse response = ParseHead(bytes.substr(0, headEnd));
    const std::size_t length = BodyLength(response);
    // A response whose body has not fully arrived ends the parse. For example, a head plus 3 of 10
    // announced body bytes returns only the responses before it.
    if (bytes.size() < headEnd + length) return responses;
    response.body = std::string(bytes.substr(headEnd, length));
    responses.push_back(std::move(response));
    bytes.remove_prefix(headEnd + length);
  }
}

RawHttpClient::RawHttpClient(int port, const std::string& source, bool connectNow) : port_(port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) throw std::runtime_error("socket: " + std::string(std::strerror(errno)));
  sockaddr_in local{};
  local.sin_family = AF_INET;
  // sin_port stays 0, so only the source address is fixed and the system picks the port.
  inet_pton(AF_INET, source.c_str(), &local.sin_addr);
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    ::close(fd_);
    throw std::runtime_error("bind " + source + ": " + std::strerror(errno));
  }
  // After 15 s without progress, recv and send fail. Receive then returns false but leaves closed_
  // unset, which is how ReadToEnd tells a timeout from a close.
  timeval wait{15, 0};
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  int on = 1;
  // Disables Nagle's algorithm so each small Send leaves at once rather than being coalesced with
  // the next.
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (!connectNow) return;
  try {
    // The destructor does not run when a constructor throws, so the descriptor is closed here
    // before rethrowing.
    Connect();
  } catch (...) {
    ::close(fd_);
    throw;
  }
}

void RawHttpClient::Connect() {
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<std::uint16_t>(port_));
  inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0)
    throw std::runtime_error("connect: " + std::string(std::strerror(errno)));
}

RawHttpClient::~RawHttpClient() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawHttpClient::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE; a
    // partial send loops on the rest.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool RawHttpClient::Receive() {
  char chunk[16384];
  for (;;) {
    const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got == 0 || (got < 0 && errno == ECONNRESET)) closed_ = true;
    if (got <= 0) return false;
    pending_.append(chunk, static_cast<std::size_t>(got));
    return true;
  }
}

RawHttpClient::Ending RawHttpClient::ReadToEnd() {
  for (;;) {
    if (Receive()) continue;
    Ending ending;
    // std::exchange leaves pending_ empty, so a later read starts from nothing.
    ending.bytes = std::exchange(pending_, {});
    ending.closed = closed_;
    return ending;
  }
}

std::optional<RawResponse> RawHttpClient::ReadResponse(bool head) {
  std::size_t headEnd = HeadEnd(pending_);
  while (headEnd == std::string::npos) {
    if (!Receive()) return std::nullopt;
    headEnd = HeadEnd(pending_);
  }
  RawResponse response = ParseHead(std::string_view(pending_).substr(0, headEnd));
  // A response to HEAD announces a Content-Length for a body it does not send, so none is awaited.
  const std::size_t length = head ? 0 : BodyLength(response);
  while (pending_.size() < headEnd + length) {
    if (!Receive()) return std::nullopt;
  }
  response.body = pending_.substr(headEnd, length);
  // Bytes past this response stay in pending_ for the next read.
  pending_.erase(0, headEnd + length);
  return response;
}

std::string RawHttpClient::ReadBytes(std::size_t count) {
  while (pending_.size() < count) {
    if (!Receive()) break;
  }
  // When the connection ends early, whatever arrived is returned, possibly empty.
  std::string bytes = pending_.substr(0, std::min(count, pending_.size()));
  pending_.erase(0, bytes.size());
  return bytes;
}

}  // namespace plexon::testing
