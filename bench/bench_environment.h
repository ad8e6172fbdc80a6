// What every benchmark program of the library shares: a scratch directory under the system's
// temporary directory, made before main() runs (so before anything touches the configuration
// store), with the store of this run inside it (QD_LMREGISTRY_USER, QD_LMREGISTRY_MACHINE) and no
// pause between attempts to open a log file.
#pragma once

#include <cstdint>
#include <filesystem>

namespace bench {

// The scratch directory; removed with its contents when the program ends.
const std::filesystem::path& Scratch();

// Points the usage-log directory at a directory (created if needed) with a trailing separator.
void UseLogDirectory(const std::filesystem::path& directory);

// The file's size, 0 when it does not exist.
std::uintmax_t SizeOf(const std::filesystem::path& file);

// Makes the directory and its files removable again (the shadow copy may be read-only), then
// removes it.
void RemoveDirectory(const std::filesystem::path& directory);

}  // namespace bench
