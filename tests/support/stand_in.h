// Things other than a regular file put where the library expects one of its files, and a way to
// run an operation that must come back even when it meets one.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/hang_limit.h"

namespace korvex::test {

enum class StandIn {
  Directory,
  Fifo,        // POSIX only: opened for reading it waits for a writer, for writing for a reader
  LinkToZero,  // POSIX only: a symbolic link to /dev/zero, which never ends
  LinkToNull,  // POSIX only: a symbolic link to /dev/null, which takes everything
  LinkToFifo,  // POSIX only
};

// The kinds this system can make: a directory everywhere, the others on POSIX.
std::vector<StandIn> StandIns();
const char* StandInName(StandIn kind);
// Puts the stand-in under the path, which must not exist; false when it cannot be made.
bool PutStandIn(const std::filesystem::path& path, StandIn kind);
// Whether the path still holds the stand-in as it was made (for a FIFO: nothing was left in it).
bool StandInUntouched(const std::filesystem::path& path, StandIn kind);

// Runs `work` on a thread of its own and waits for it up to the hang limit. False when it has not
// come back by then: the thread is left behind, so `work` must own what it uses.
inline bool ComesBack(std::function<void()> work) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  std::thread([done, work = std::move(work)] {
    work();
    done->set_value();
  }).detach();
  return finished.wait_for(kHangLimit) == std::future_status::ready;
}

}  // namespace korvex::test
