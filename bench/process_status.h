// What /proc says about another process: its resident memory, its open descriptors and sockets,
// and a wait until its sockets fall back to a figure (its connections closed).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>

namespace plexon::bench {

// VmRSS in KiB; -1 when it cannot be read.
std::int64_t ResidentKiB(pid_t pid);

// Entries of /proc/<pid>/fd; -1 when it cannot be read.
int OpenDescriptors(pid_t pid);

// Descriptors that are sockets (the listener and the connections); -1 when it cannot be read.
// Other descriptors are no measure of connections: the store's SQLite connections come and go
// with the load.
int OpenSockets(pid_t pid);

// Polls until the process has at most `target` sockets or `bound` has passed; returns the last
// count.
int WaitForSockets(pid_t pid, int target, std::chrono::milliseconds bound);

}  // namespace plexon::bench
