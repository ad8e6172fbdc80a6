/*
 * A namespace-scope object, built before main and destroyed after it, creates a randomly named
 * scratch directory and points the user and machine configuration-store paths into it. It also
 * replaces the platform pause with a no-op and installs the built-in logger. The helpers below
 * read that directory, aim the usage log at a folder, and read sizes or remove folders while
 * ignoring errors.
 */
#include "bench_environment.h"

#include <stdlib.h>

#include <random>
#include <string>
#include <system_error>

#include "diagnostics/built_in_logger.h"
#include "metering/log_directory.h"
#include "platform/services.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

void NoPause(std::uint32_t) {}

class Environment {
 public:
  Environment() {
    std::random_device random;
    const fs::path base = fs::temp_directory_path();
    do {
      path_ = base / ("korvex-bench-" + std::to_string(random()));
    } while (!fs::create_directory(path_));
    setenv("QD_LMREGISTRY_USER", (path_ / "user" / "registry.sqlite").string().c_str(), 1);
    setenv("QD_LMREGISTRY_MACHINE", (path_ / "machine" / "registry.sqlite").string().c_str(), 1);
    korvex::platform::Services services = korvex::platform::CurrentServices();
    services.pause = &NoPause;
    korvex::platform::testing::ReplaceServices(services);
    // As in the shared library: the built-in logger is current, its severities off.
    korvex::SetUpBuiltInLogger();
  }
  ~Environment() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

const Environment g_environment;

}  // namespace

const std::filesystem::path& Scratch() {
  return g_environment.path();
}

void UseLogDirectory(const std::filesystem::path& directory) {
  fs::create_directories(directory);
  // Appending an empty path adds the trailing separator, so /tmp/a/logs becomes /tmp/a/logs/.
  const std::u16string text = (directory / "").u16string();
  korvex::SetLogDirectory(text.c_str());
}

std::uintmax_t SizeOf(const std::filesystem::path& file) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(file, error);
  // A missing or unreadable file reports 0, the same as an empty one.
  return error ? 0 : size;
}

void RemoveDirectory(const std::filesystem::path& directory) {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(directory, ignored)) {
    // Only the direct entries get owner permissions, since directory_iterator does not recurse;
    // failures are ignored.
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(directory, ignored);
}

}  // namespace bench
