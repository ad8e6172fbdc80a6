/*
 * Gives each test a fresh directory under the system temporary directory and removes it with its
 * contents on destruction. Small helpers convert paths to UTF-16 and read or write whole files as
 * raw bytes.
 */
#include "support/temp_dir.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/process.h"

namespace korvex::test {

namespace {
std::atomic<int> g_counter{0};
}

TempDir::TempDir() {
  // The process id, clock ticks and a process-wide counter together keep names apart across
  // processes and across TempDirs made in the same tick, for example "korvex-test-1234-<ticks>-0"
  // and then "...-1".
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  std::ostringstream name;
  name << "korvex-test-" << platform::CurrentProcessId() << "-" << stamp << "-" << g_counter++;
  path_ = std::filesystem::temp_directory_path() / name.str();
  // Without an error_code this throws when the directory cannot be made.
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Errors are ignored so that the destructor never throws.
  std::filesystem::remove_all(path_, ignored);
}

std::u16string ToText(const std::filesystem::path& path) {
  return path.u16string();
}

std::u16string TempDir::Text(const std::string& relative) const {
  // An empty relative path gives the directory itself rather than a path with a trailing
  // separator.
  return ToText(relative.empty() ? path_ : path_ / relative);
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A stream that failed to open yields no characters, so an unreadable file reads as "".
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace korvex::test
