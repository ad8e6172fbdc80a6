/*
 * Blocks a test until a file contains a given text, waking on inotify events for the file's folder
 * instead of sleeping between reads. WaitForText creates the Watch before its first read, then
 * alternates between reading the whole file with Holds and waiting in Watch::Changed for whatever
 * time is left. Any event in the folder, for any file, wakes the loop for another full read.
 */
#include "file_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace plexon::test {

namespace {

// Reads the whole file as raw bytes. A file that does not exist yet opens as a failed stream and
// yields an empty string, so the text is simply not found.
bool Holds(const std::filesystem::path& path, std::string_view text) {
  std::ifstream in(path, std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return content.find(text) != std::string::npos;
}

class Watch {
 public:
  // The watch is on the folder rather than the file, so it also sees the file being created or
  // renamed into place. IN_CLOEXEC keeps the descriptor out of child processes.
  explicit Watch(const std::filesystem::path& folder) : fd_(inotify_init1(IN_CLOEXEC)) {
    if (fd_ < 0 || inotify_add_watch(fd_, folder.c_str(),
                                     IN_CREATE | IN_MODIFY | IN_MOVED_TO | IN_CLOSE_WRITE) < 0)
      throw std::runtime_error("cannot watch " + folder.string());
  }
  ~Watch() {
    if (fd_ >= 0) close(fd_);
  }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // False when nothing changed in the folder within `wait`.
  bool Changed(std::chrono::milliseconds wait) {
    pollfd ready{fd_, POLLIN, 0};
    // A timeout and a poll error both report no change.
    if (poll(&ready, 1, static_cast<int>(wait.count())) <= 0) return false;
    char events[4096];
    // Reads up to 4096 bytes of queued events and discards them; only the fact that something
    // arrived matters.
    return read(fd_, events, sizeof events) > 0;
  }

 private:
  int fd_;
};

}  // namespace

bool WaitForText(const std::filesystem::path& path, std::string_view text,
                 std::chrono::seconds bound) {
  // Watching starts before the first look, so that no write falls between the two.
  Watch watch(path.parent_path());
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!Holds(path, text)) {
    // The time left is recomputed on every pass. Wake-ups caused by other files in the folder
    // therefore never push the wait past `end`.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !watch.Changed(left)) return false;
  }
  return true;
}

}  // namespace plexon::test
