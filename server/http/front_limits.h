// How much the asynchronous HTTP front grants a client: deadlines, sizes, counts and threads.
// Every default suits a public server; tests shrink them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace plexon {

struct FrontLimits {
  // A request head must arrive whole within this time of its first byte. Set once, never
  // extended per byte: a client trickling bytes cannot keep a connection longer.
  std::chrono::milliseconds headDeadline{10'000};
  // A body gets this much time plus its size at the minimum rate, from the end of its head. The
  // size is the declared Content-Length; for a chunked body, the bytes received so far, so that
  // the client must keep up the rate once the base time is spent.
  std::chrono::milliseconds bodyDeadlineBase{10'000};
  std::uint64_t minBodyBytesPerSecond = 64 * 1024;
  // A reply likewise: this much plus its size at the minimum rate, so that a client that does not
  // read cannot hold the connection.
  std::chrono::milliseconds writeDeadlineBase{10'000};
  std::uint64_t minWriteBytesPerSecond = 64 * 1024;
  // How long a connection may wait for the first byte of its next (or first) request.
  std::chrono::milliseconds idleTimeout{15'000};
  // After a reply that ends the connection, what the client still sends is read and dropped for
  // up to this long (never parsed), so that its unread bytes do not turn the close into a reset
  // that loses the reply.
  std::chrono::milliseconds lingerTime{2'000};
  // A head of more fields or more bytes (request line and fields) gets 431 and the close.
  std::size_t maxHeaderCount = 100;
  std::uint32_t maxHeadBytes = 16 * 1024;
  // A larger declared body gets 413 before it is read; a larger chunked body gets 413 when it
  // passes the limit. Either way the connection is closed.
  std::uint64_t maxBodyBytes = 16u << 20;
  // Open connections in total (never more than the open-file limit allows) and per client
  // address; a connection over either gets 503 and the close.
  std::size_t maxConnections = 10'000;
  std::size_t maxConnectionsPerAddress = 64;
  // The listen backlog is the larger of this and the system's somaxconn.
  int listenBacklogFloor = 1024;
  // Requests served on one connection; the last reply says "Connection: close".
  std::size_t maxRequestsPerConnection = 1'000;
  // After Stop, requests in progress get this long to finish; then every connection is closed.
  std::chrono::milliseconds shutdownDeadline{10'000};
  // Handlers run on the workers, never on the I/O threads: a slow or idle connection holds no
  // worker, only a socket and its buffers.
  int workerThreads = 4;
  int ioThreads = 1;
};

// Throws std::invalid_argument naming the first limit that cannot work (a zero thread count,
// deadline or rate).
void CheckLimits(const FrontLimits& limits);

// base + bytes at bytesPerSecond, saturated rather than overflowing.
std::chrono::milliseconds TransferDeadline(std::chrono::milliseconds base, std::uint64_t bytes,
                                           std::uint64_t bytesPerSecond);

// net.core.somaxconn from `path`, or 0 when it cannot be read.
int ReadSomaxconn(const std::string& path = "/proc/sys/net/core/somaxconn");

// The backlog to listen with: the larger of somaxconn and the floor (the kernel caps it at
// somaxconn anyway, so a raised somaxconn takes effect without a new build).
int ListenBacklog(int floor);

}  // namespace plexon
