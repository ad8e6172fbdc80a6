// Where the configuration store keeps each root's database on POSIX, in one place for every file
// that lives beside it (the database itself, its journal, the protection key file).
#pragma once

#include <string>

#include "platform/registry.h"

namespace korvex::platform {

// The database path of a root, as the native bytes the system calls take:
//   current user:  $QD_LMREGISTRY_USER, else $XDG_CONFIG_HOME/tarnell/registry.sqlite
//                  ($XDG_CONFIG_HOME defaults to ~/.config; a relative value is ignored)
//   local machine: $QD_LMREGISTRY_MACHINE, else <machine state folder>/tarnell/registry.sqlite
//                  (MachineStateDirectory(): /var/lib on Linux)
// Empty when the current user has no home directory to put it in.
std::string StoreDatabasePath(RegistryRoot root);

// The current account's home directory: $HOME, else the password database's entry; empty when
// neither gives one.
std::string HomeDirectory();

// The key file of the protected values written to a root: the database path with this appended.
inline constexpr const char* kStoreKeyFileSuffix = ".key";

}  // namespace korvex::platform
