/*
 * Raises the soft open-descriptor limit toward the hard limit, or toward fs.nr_open when the hard
 * limit is unlimited, and reports the resulting limits and how many descriptors are left for
 * connections once `reserved` are set aside.
 */
#include "http/open_file_limit.h"

#include <sys/resource.h>

#include <algorithm>
#include <fstream>

namespace plexon {

namespace {

// The kernel's ceiling for RLIMIT_NOFILE when the hard limit says unlimited.
std::uint64_t NrOpen() {
  std::ifstream in("/proc/sys/fs/nr_open");
  std::uint64_t value = 0;
  // An unreadable file or a zero falls back to the fixed 1u << 20.
  if (in >> value && value > 0) return value;
  return 1u << 20;
}

}  // namespace

OpenFileLimit RaiseOpenFileLimit(std::uint64_t reserved) {
  OpenFileLimit result;
  rlimit limit{};
  // On failure every field keeps its zero default, so `connections` reports 0 and `raised` stays
  // false.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return result;
  const std::uint64_t target =
      limit.rlim_max == RLIM_INFINITY ? NrOpen() : static_cast<std::uint64_t>(limit.rlim_max);
  // A soft limit that is already unlimited is left alone.
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < target) {
    rlimit raised = limit;
    raised.rlim_cur = static_cast<rlim_t>(target);
    // If setrlimit refuses, `limit` keeps the old values, so the report shows what is really in
    // force.
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
      limit = raised;
      result.raised = true;
    }
  }
  result.soft =
      limit.rlim_cur == RLIM_INFINITY ? NrOpen() : static_cast<std::uint64_t>(limit.rlim_cur);
  result.hard =
      limit.rlim_max == RLIM_INFINITY ? NrOpen() : static_cast<std::uint64_t>(limit.rlim_max);
  // For example, soft 1024 with the default 64 reserved gives 960. A soft limit at or below
  // `reserved` gives 0 instead of wrapping around.
  result.connections = result.soft > reserved ? result.soft - reserved : 0;
  return result;
}

std::string DescribeOpenFileLimit(const OpenFileLimit& limit) {
  return "open files " + std::to_string(limit.soft) + " (hard " + std::to_string(limit.hard) +
         "): room for " + std::to_string(limit.connections) + " connections";
}

}  // namespace plexon
