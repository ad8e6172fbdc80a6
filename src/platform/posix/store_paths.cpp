/*
 * Resolves where each root's configuration database lives. An override environment variable comes
 * first, then the XDG or machine state location. The home directory comes from $HOME or, failing
 * that, from the password database.
 */
#include "platform/posix/store_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/posix/system_specific.h"

namespace korvex::platform {

namespace {

const char* NonEmptyEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

}  // namespace

std::string HomeDirectory() {
  if (const char* home = NonEmptyEnvironment("HOME")) return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when the system sets no limit, and 16384 bytes is used then.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir) {
    return found->pw_dir;
  }
  return {};
}

std::string StoreDatabasePath(RegistryRoot root) {
  if (root == RegistryRoot::LocalMachine) {
    if (const char* moved = NonEmptyEnvironment("QD_LMREGISTRY_MACHINE")) return moved;
    return std::string(MachineStateDirectory()) + "/tarnell/registry.sqlite";
  }
  if (const char* moved = NonEmptyEnvironment("QD_LMREGISTRY_USER")) return moved;
  // XDG base directories must be absolute; a relative XDG_CONFIG_HOME is ignored.
  const char* config = NonEmptyEnvironment("XDG_CONFIG_HOME");
  // Example: with XDG_CONFIG_HOME=cfg the value is skipped, and HOME=/home/u gives
  // /home/u/.config/tarnell/registry.sqlite.
  if (config && config[0] == '/') return std::string(config) + "/tarnell/registry.sqlite";
  const std::string home = HomeDirectory();
  if (home.empty()) return {};
  return home + "/.config/tarnell/registry.sqlite";
}

}  // namespace korvex::platform
