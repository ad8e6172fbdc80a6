/*
 * Validates FrontLimits, turns a base time and a minimum rate into a transfer deadline, and picks
 * the listen backlog from the kernel's somaxconn. TransferDeadline saturates instead of
 * overflowing, so a huge size gives a long but finite deadline.
 */
#include "http/front_limits.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <stdexcept>

namespace plexon {

void CheckLimits(const FrontLimits& limits) {
  // The first failing check throws, so only one name is reported, in the order below.
  auto require = [](bool good, const char* name) {
    if (!good) throw std::invalid_argument(std::string("front limit out of range: ") + name);
  };
  require(limits.headDeadline.count() > 0, "headDeadline");
  require(limits.bodyDeadlineBase.count() > 0, "bodyDeadlineBase");
  require(limits.minBodyBytesPerSecond > 0, "minBodyBytesPerSecond");
  require(limits.writeDeadlineBase.count() > 0, "writeDeadlineBase");
  require(limits.minWriteBytesPerSecond > 0, "minWriteBytesPerSecond");
  require(limits.idleTimeout.count() > 0, "idleTimeout");
  // Zero is allowed here and for shutdownDeadline, unlike the deadlines above.
  require(limits.lingerTime.count() >= 0, "lingerTime");
  require(limits.maxHeaderCount > 0, "maxHeaderCount");
  require(limits.maxHeadBytes > 0, "maxHeadBytes");
  require(limits.maxConnections > 0, "maxConnections");
  require(limits.maxConnectionsPerAddress > 0, "maxConnectionsPerAddress");
  require(limits.maxRequestsPerConnection > 0, "maxRequestsPerConnection");
  require(limits.shutdownDeadline.count() >= 0, "shutdownDeadline");
  require(limits.workerThreads > 0, "workerThreads");
  require(limits.ioThreads > 0, "ioThreads");
}

std::chrono::milliseconds TransferDeadline(std::chrono::milliseconds base, std::uint64_t bytes,
                                           std::uint64_t bytesPerSecond) {
  using Rep = std::chrono::milliseconds::rep;
  // Half the largest rep leaves room for the base to be added before the final clamp.
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<Rep>::max() / 2);
  const std::uint64_t rate = std::max<std::uint64_t>(bytesPerSecond, 1);
  // Whole seconds and the remainder apart, so that bytes * 1000 cannot overflow.
  const std::uint64_t extra = bytes / rate * 1000 + bytes % rate * 1000 / rate;
  const std::uint64_t total = std::min<std::uint64_t>(extra, kMax) +
                              static_cast<std::uint64_t>(std::max<Rep>(base.count(), 0));
  return std::chrono::milliseconds(static_cast<Rep>(std::min(total, kMax)));
}

int ReadSomaxconn(const std::string& path) {
  std::ifstream in(path);
  long value = 0;
  // A missing file, a non-number or a value of zero or less all give 0, so ListenBacklog falls
  // back to the floor.
  if (!(in >> value) || value <= 0) return 0;
  // Values beyond int's range are clamped rather than wrapped.
  return static_cast<int>(std::min<long>(value, std::numeric_limits<int>::max()));
}

int ListenBacklog(int floor) {
  return std::max(ReadSomaxconn(), floor);
}

}  // namespace plexon
