// The process's open-file limit, raised as far as it may go: every connection is a descriptor,
// and the default soft limit (often 1024) would cap the front far below its connection limit.
#pragma once

#include <cstdint>
#include <string>

namespace plexon {

struct OpenFileLimit {
  std::uint64_t soft = 0;  // after raising
  std::uint64_t hard = 0;
  // Connections the soft limit leaves room for, after the reserved descriptors.
  std::uint64_t connections = 0;
  bool raised = false;  // whether the soft limit was changed
};

// Raises RLIMIT_NOFILE's soft limit to its hard limit (or to fs.nr_open when the hard limit is
// unlimited) and reports what it allows; `reserved` descriptors are kept for the store, the log
// and listening sockets.
OpenFileLimit RaiseOpenFileLimit(std::uint64_t reserved = 64);

// One line for the program's log: "open files 1048576 (hard 1048576): room for 1048512
// connections".
std::string DescribeOpenFileLimit(const OpenFileLimit& limit);

}  // namespace plexon
