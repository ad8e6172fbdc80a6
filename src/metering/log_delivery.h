// Delivery of the usage logs: the per-directory delivery times under "LastSent", the date rule
// that decides when delivery is due, and the start of the log transmitter, the separate program
// that does the delivery.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/store_key.h"
#include "platform/process_start.h"
#include "platform/registry.h"

namespace korvex {

// The transmitter's file name, looked for beside the host executable, then beside the library.
#if defined(_WIN32)
inline constexpr const char16_t* kTransmitterFileName = u"Tarnell.logrelay.exe";
#else
inline constexpr const char16_t* kTransmitterFileName = u"Tarnell.logrelay";
#endif

// The key of the delivery times below the base key; one numbered subkey per usage-log directory.
inline constexpr const char16_t* kLastSentKey = u"Software\\Tarnell\\Licensing\\1.1\\LastSent";

// Seconds between two date checks of one process; the age after which a directory's logs are
// due; how far ahead of the age threshold a delivery time may lie before it counts as damaged.
inline constexpr int64_t kDateCheckInterval = 3600;
inline constexpr int64_t kDeliveryAge = 86400;
inline constexpr int64_t kFutureTolerance = 345600;

// One entry of "LastSent", open for reading until the list is released.
struct LastSentEntry {
  std::u16string name;
  int64_t number = 0;  // the decimal value of the name
  std::unique_ptr<StoreKey> key;
};

// Opens every entry at the chosen root; a missing key gives an empty list.
std::vector<LastSentEntry> LoadLastSentEntries();
// Whether an entry's "Location" names the path's directory: the same text, ignoring letter case
// where the platform's file names do (Windows), exactly where they do not (POSIX).
bool HasEntryForLocation(std::vector<LastSentEntry>& entries, const char16_t* path);
// Whether the entry's delivery time lies before the threshold (or far in the future, or cannot
// be read, or is not a decimal number: a damaged entry asks for delivery); a time of 0 is never
// due.
bool IsEntryDue(LastSentEntry& entry, int64_t threshold);
// Under the current user's root only: deletes every entry whose "Location" names the path's
// directory, by the rule above. Returns 0.
int32_t DeleteEntriesForLocation(const char16_t* path);

// A usage-log directory registered under "LastSent" at either root.
struct RegisteredDirectory {
  std::u16string location;
  std::u16string name;  // the name of its first entry
};
// Every registered directory of both roots (the machine's first), each once; entries whose
// "Location" cannot be read are logged and left out.
std::vector<RegisteredDirectory> RegisteredDirectories();
// After a delivery from the directory: sets "Time3" of every entry of either root whose
// "Location" names it to `time` (seconds since 1970). 0, or 0x8000 when an entry could not be
// written (logged).
int32_t RecordDelivery(std::u16string_view directory, int64_t time);

// Registers a usage-log directory; 0, or 0x8000 when its entry cannot be created.
int32_t AddPath(const char16_t* directory);
// AddPath, passed over when this process registered the same directory at the same root and the
// store has not changed since (`storeToken`: platform::StoreChangeToken(), taken before the
// caller's reads). An entry removed meanwhile, by the transmitter or an administrator, changes
// the store, so the next call registers the directory again.
int32_t AddPathUnlessRegistered(const char16_t* directory, uint64_t storeToken);
// The date rule: true when some directory's logs are due. Runs at most once an hour per process.
bool LogsDueByDate();
// Starts the transmitter, waiting for its end with `wait`; 0, or 0x8000 when it is already being
// started, cannot be found or cannot be started.
int32_t StartLogTransmitter(bool wait);
// The exit code of the last transmitter this process started and waited for; nothing before.
std::optional<int32_t> LastTransmitterExitCode();
// The transmitter's arguments after its name: "-l" with the diagnostic log's path in quotes
// behind it when the built-in logger writes to a file (the program reads "-l<path>"), "-v<n>"
// when a severity is enabled.
std::vector<platform::ProgramArgument> TransmitterArguments();

}  // namespace korvex
