#include "process_status.h"

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <string_view>
#include <thread>

namespace plexon::bench {

std::int64_t ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  }
  return -1;
}

namespace {

// Descriptors of the process, or only its sockets.
int CountDescriptors(pid_t pid, bool socketsOnly) {
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd/";
  DIR* directory = opendir(folder.c_str());
  if (!directory) return -1;
  int count = 0;
  char target[64];
  while (const dirent* entry = readdir(directory)) {
    if (entry->d_name[0] == '.') continue;
    if (!socketsOnly) {
      ++count;
      continue;
    }
    const ssize_t length = readlink((folder + entry->d_name).c_str(), target, sizeof target - 1);
    if (length > 0 &&
        std::string_view(target, static_cast<std::size_t>(length)).starts_with("socket:"))
      ++count;
  }
  closedir(directory);
  return count;
}

}  // namespace

int OpenDescriptors(pid_t pid) {
  return CountDescriptors(pid, false);
}

int OpenSockets(pid_t pid) {
  return CountDescriptors(pid, true);
}

int WaitForSockets(pid_t pid, int target, std::chrono::milliseconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  int count = OpenSockets(pid);
  while (count > target && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    count = OpenSockets(pid);
  }
  return count;
}

}  // namespace plexon::bench
