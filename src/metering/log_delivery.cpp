#include "metering/log_delivery.h"

#include <tarnell/usage_log.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <optional>
#include <string_view>

#include "base/integer_text.h"
#include "base/status_codes.h"
#include "base/text.h"
#include "config/reg_key.h"
#include "config/store_key.h"
#include "config/store_state.h"
#include "diagnostics/built_in_logger.h"
#include "logging/current_logger.h"
#include "logging/log.h"
#include "metering/log_delivery_testing.h"
#include "metering/send_logs_flag.h"
#include "metering/time_text.h"
#include "platform/command_line.h"
#include "platform/file.h"
#include "platform/process_start.h"
#include "util/export_guard.h"
#include "util/modules.h"

namespace korvex {

using platform::RegistryRoot;

namespace {

constexpr uint32_t kKeyNameCapacity = 257;   // names of up to 256 characters
constexpr uint32_t kLocationCapacity = 261;  // "Location", in characters
constexpr uint32_t kTimeCapacity = 512;      // "Time3": 1024 bytes
constexpr std::size_t kDiagnosticPathCapacity = 1024;
constexpr std::size_t kTransmitterPathCapacity = 261;
constexpr int32_t kInvalidData = 13;  // a value of another type than text

// The directory this process registered last, kept with what it was registered under.
KeptUnderState<std::u16string> g_registered;

std::atomic<int64_t> g_lastDateCheck{0};
std::atomic<bool> g_transmitterStarting{false};
// The exit code of the last transmitter this process waited for; kNoTransmitterExit before.
constexpr int32_t kNoTransmitterExit = INT32_MIN;
std::atomic<int32_t> g_transmitterExit{kNoTransmitterExit};

RegistryRoot ChosenRoot() {
  return RegKey::UseLocalMachine() ? RegistryRoot::LocalMachine : RegistryRoot::CurrentUser;
}

std::u16string EntryPath(std::u16string_view name) {
  std::u16string path(kLastSentKey);
  path.push_back(u'\\');
  path.append(name);
  return path;
}

std::u16string DecimalText(int64_t number) {
  const std::string digits = std::to_string(number);
  return std::u16string(digits.begin(), digits.end());
}

// A text value into a buffer of `capacity` units, always terminated; the registry's code, with
// kInvalidData for a value that is not text.
int32_t ReadText(StoreKey& key, const char16_t* name, char16_t* buffer, uint32_t capacity) {
  buffer[0] = u'\0';
  uint32_t type = 0;
  uint32_t size = 2 * (capacity - 1);  // room is kept for a terminator the value may lack
  const int32_t code = key.QueryValue(name, &type, buffer, &size);
  if (code != platform::kRegOk) return code;
  if (type != platform::kRegSz && type != platform::kRegExpandSz) {
    buffer[0] = u'\0';
    return kInvalidData;
  }
  buffer[std::min(size / 2, capacity - 1)] = u'\0';
  return platform::kRegOk;
}

// The number at the start of a key name, as the C runtime's conversion reads it: optional sign,
// and with the automatic base "0x" for hexadecimal and a leading "0" for octal. Not a number: 0.
// The magnitude stops at the largest 32-bit value, with either sign.
int64_t LeadingNumber(std::u16string_view text, bool automaticBase) {
  const int32_t value =
      ReadInteger<int32_t>(text, automaticBase ? IntegerBase::Automatic : IntegerBase::Decimal)
          .value;
  return std::max(value, -std::numeric_limits<int32_t>::max());
}

// A delivery time: decimal digits only. Anything else, or a number beyond 64 bits, is damaged.
std::optional<uint64_t> ParseDeliveryTime(std::u16string_view text) {
  return ReadWholeDecimal<uint64_t>(text);
}

int32_t StoreText(StoreKey& key, const char16_t* name, const char16_t* text) {
  const uint32_t bytes = static_cast<uint32_t>(2 * (WideLength(text) + 1));
  return key.SetValue(name, platform::kRegSz, text, bytes);
}

// An entry's "Location"; nothing, logged at Error, when it cannot be read.
std::optional<std::u16string> ReadLocation(StoreKey& entry) {
  char16_t location[kLocationCapacity];
  const int32_t code = ReadText(entry, u"Location", location, kLocationCapacity);
  if (code != platform::kRegOk) {
    log::Error(u"Unable to get path from key returned %d (GLE %d)", code,
               platform::LastSystemError());
    return std::nullopt;
  }
  return std::u16string(location);
}

// Opens every entry below "LastSent" at the root for reading and hands it, with its name, to
// `visit`, in index order; an entry that cannot be named or opened is logged and skipped. Returns
// how opening "LastSent" itself went. Reading only works for every account and never creates it.
template <class Visit>
int32_t ForEachEntry(RegistryRoot root, Visit visit) {
  StoreKey lastSent;
  const int32_t opened = lastSent.Open(root, kLastSentKey, false);
  if (opened != platform::kRegOk) return opened;
  uint32_t count = 0;
  lastSent.QuerySubkeyCount(&count);
  for (uint32_t index = 0; index < count; ++index) {
    char16_t name[kKeyNameCapacity];
    uint32_t length = kKeyNameCapacity;
    int32_t code = lastSent.EnumSubkey(index, name, &length);
    if (code != platform::kRegOk) {
      log::Error(u"Unable to enumerate registry keys returned %d (GLE %d)", code,
                 platform::LastSystemError());
      continue;
    }
    const char16_t* keyName = name;
    auto key = std::make_unique<StoreKey>();
    code = key->Open(root, EntryPath(keyName).c_str(), false);
    if (code != platform::kRegOk) {
      log::Error(u"Unable to open registry key '%s' returned %d (GLE %d)", keyName, code,
                 platform::LastSystemError());
      continue;
    }
    visit(keyName, std::move(key));
  }
  return platform::kRegOk;
}

// The name of a new entry: one more than the largest number the names start with.
std::u16string NextEntryName(const std::vector<std::u16string>& names) {
  int64_t largest = 0;
  for (const std::u16string& name : names)
    largest = std::max(largest, LeadingNumber(name, true));
  return DecimalText(largest + 1);
}

}  // namespace

std::vector<LastSentEntry> LoadLastSentEntries() {
  std::vector<LastSentEntry> entries;
  const int32_t opened =
      ForEachEntry(ChosenRoot(), [&](const char16_t* keyName, std::unique_ptr<StoreKey> key) {
        log::Info(u"Adding key '%s' to vector", keyName);
        entries.push_back(LastSentEntry{keyName, LeadingNumber(keyName, false), std::move(key)});
      });
  if (opened != platform::kRegOk && opened != platform::kRegFileNotFound) {
    log::Error(u"Unable to open registry key '%s' returned %d (GLE %d)", kLastSentKey, opened,
               platform::LastSystemError());
  }
  return entries;
}

bool HasEntryForLocation(std::vector<LastSentEntry>& entries, const char16_t* path) {
  const std::u16string_view wanted(path ? path : u"");
  for (LastSentEntry& entry : entries) {
    const std::optional<std::u16string> location = ReadLocation(*entry.key);
    if (location && platform::SameDirectoryPath(*location, wanted)) return true;
  }
  return false;
}

bool IsEntryDue(LastSentEntry& entry, int64_t threshold) {
  char16_t text[kTimeCapacity];
  const int32_t code = ReadText(*entry.key, u"Time3", text, kTimeCapacity);
  if (code != platform::kRegOk) {
    log::Error(u"Failure checking last sent time returned %d (GLE %d)", code,
               platform::LastSystemError());
    return true;
  }
  // A damaged time counts as due, like an unreadable one: a delivery attempt rather than silence.
  const std::optional<uint64_t> parsed = ParseDeliveryTime(text);
  if (!parsed) {
    const char16_t* shown = text;
    log::Error(u"Last sent time '%s' of key '%s' is not a number", shown, entry.name);
    return true;
  }
  const int64_t value = static_cast<int64_t>(*parsed);
  log::Debug(u"Comparing threshold time %I64d to key time %I64d", threshold, value);
  if (value == 0) return false;
  return value < threshold || value > threshold + kFutureTolerance;
}

std::vector<RegisteredDirectory> RegisteredDirectories() {
  std::vector<RegisteredDirectory> directories;
  for (const RegistryRoot root : {RegistryRoot::LocalMachine, RegistryRoot::CurrentUser}) {
    ForEachEntry(root, [&](const char16_t* keyName, std::unique_ptr<StoreKey> entry) {
      const std::optional<std::u16string> location = ReadLocation(*entry);
      if (!location) return;
      const bool known = std::any_of(
          directories.begin(), directories.end(), [&](const RegisteredDirectory& directory) {
            return platform::SameDirectoryPath(directory.location, *location);
          });
      if (!known) directories.push_back(RegisteredDirectory{*location, keyName});
    });
  }
  return directories;
}

int32_t RecordDelivery(std::u16string_view directory, int64_t time) {
  const std::u16string text = DecimalText(time);
  int32_t result = kOk;
  for (const RegistryRoot root : {RegistryRoot::LocalMachine, RegistryRoot::CurrentUser}) {
    std::vector<std::u16string> matching;
    ForEachEntry(root, [&](const char16_t* keyName, std::unique_ptr<StoreKey> entry) {
      const std::optional<std::u16string> location = ReadLocation(*entry);
      if (location && platform::SameDirectoryPath(*location, directory)) {
        matching.emplace_back(keyName);
      }
    });
    for (const std::u16string& name : matching) {
      StoreKey entry;
      int32_t code = entry.Open(root, EntryPath(name).c_str(), true);
      if (code == platform::kRegOk) code = StoreText(entry, u"Time3", text.c_str());
      if (code != platform::kRegOk) {
        log::Error(u"Failure updating last sent time returned %d (GLE %d)", code,
                   platform::LastSystemError());
        result = kFailure;
        continue;
      }
      log::Debug(u"Updating key %s to time %s", name, text);
    }
  }
  return result;
}

int32_t DeleteEntriesForLocation(const char16_t* path) {
  if (RegKey::UseLocalMachine()) return kOk;
  const std::u16string_view wanted(path ? path : u"");
  std::vector<std::u16string> matching;
  ForEachEntry(RegistryRoot::CurrentUser,
               [&](const char16_t* keyName, std::unique_ptr<StoreKey> entry) {
                 const std::optional<std::u16string> location = ReadLocation(*entry);
                 if (location && platform::SameDirectoryPath(*location, wanted)) {
                   matching.emplace_back(keyName);
                 }
               });
  // Deleted after the enumeration, which a deletion would shift.
  RegKey lastSent(kLastSentKey, true);
  for (const std::u16string& name : matching) {
    log::Debug(u"Deleting key '%s'", name);
    lastSent.DeleteKeyRecursive(name.c_str());
  }
  return kOk;
}

int32_t AddPath(const char16_t* directory) {
  const char16_t* path = directory ? directory : u"";
  log::Trace(u"Adding path '%s'", path);
  std::size_t count = 0;
  bool found = false;
  {
    std::vector<LastSentEntry> entries = LoadLastSentEntries();
    count = entries.size();
    found = HasEntryForLocation(entries, path);
  }
  // The same directory registered with and without a trailing separator: the form without it
  // goes. A path without a trailing separator removes nothing (not its parent's entry).
  const std::u16string_view text(path);
  if (!RegKey::UseLocalMachine() && count > 1 && text.size() > 1 &&
      platform::IsPathSeparator(text.back())) {
    DeleteEntriesForLocation(std::u16string(text.substr(0, text.size() - 1)).c_str());
  }
  if (found) return kOk;

  // Another process may register the directory between the check above and here; the store's
  // own check-and-create decides, so the directory gets one entry however many race for it.
  using Step = platform::DirectoryEntryResult::Step;
  const platform::DirectoryEntry request{kLastSentKey, u"Location", text,
                                         u"Time3",     u"1",        &NextEntryName};
  platform::DirectoryEntryResult result;
  result.step = Step::OpenParent;
  result.status = platform::kRegFileNotFound;
  if (RegKey::UseLocalMachine()) {
    result = RegisterDirectoryEntry(RegistryRoot::LocalMachine, request);
  }
  if (result.step == Step::OpenParent) {
    result = RegisterDirectoryEntry(RegistryRoot::CurrentUser, request);
  }
  const int32_t code = result.status;
  switch (result.step) {
    case Step::OpenParent:
      log::Error(u"AddPath: Unable to open registry key '%s' for write returned %d (GLE=%d)",
                 kLastSentKey, code, platform::LastSystemError());
      return kFailure;
    case Step::Enumerate:
      log::Error(u"Unable to enumerate registry keys returned %d (GLE %d)", code,
                 platform::LastSystemError());
      return kFailure;
    case Step::CreateKey:
      log::Error(u"Unable to create LastSent registry key '%s' returned %d (GLE %d)", result.name,
                 code, platform::LastSystemError());
      return kFailure;
    case Step::SetLocation:
      log::Error(u"Failure storing the location of LastSent key '%s' returned %d (GLE %d)",
                 result.name, code, platform::LastSystemError());
      return kFailure;
    case Step::SetTime:
    case Step::Done:
      break;
  }
  if (!result.created && result.step == Step::Done) return kOk;  // registered meanwhile
  const char16_t* never = u"1";
  log::Debug(u"Updating key  to time %s", never);
  if (result.step == Step::SetTime) {
    log::Error(u"Failure updating last sent time returned %d (GLE %d)", code,
               platform::LastSystemError());
  }
  // An entry without its time is still registered; one the store took back is not.
  return result.created ? kOk : kFailure;
}

int32_t AddPathUnlessRegistered(const char16_t* directory, uint64_t storeToken) {
  const std::u16string_view path(directory ? directory : u"");
  // The root choice decides where the entries are looked for.
  const StoreState state = StoreState::Now(storeToken);
  if (g_registered.Find(state, [&](const std::u16string& kept) { return kept == path; })) {
    return kOk;
  }
  const int32_t result = AddPath(directory);
  // A failed registration is tried again on the next call, as before.
  if (result == kOk) g_registered.Keep(state, [&](std::u16string& kept) { kept = path; });
  return result;
}

bool LogsDueByDate() {
  const int64_t now = CurrentUnixTime();
  const int64_t last = g_lastDateCheck.load(std::memory_order_relaxed);
  // A clock set back is no reason to stop checking until it has caught up again.
  if (now >= last && now - last < kDateCheckInterval) return false;
  g_lastDateCheck.store(now, std::memory_order_relaxed);

  std::vector<LastSentEntry> entries = LoadLastSentEntries();
  const int64_t threshold = now - kDeliveryAge;
  bool due = false;
  if (!entries.empty()) {
    for (LastSentEntry& entry : entries) {
      if (IsEntryDue(entry, threshold)) {
        due = true;
        break;
      }
    }
    log::Debug(u"Needs to be sent %d", static_cast<int32_t>(due));
  }
  log::Debug(u"Reg Logs Need To Be Sent %d", static_cast<int32_t>(due));
  return due;
}

std::vector<platform::ProgramArgument> TransmitterArguments() {
  std::vector<platform::ProgramArgument> arguments;
  if (GetBuiltInLogger()) {
    char16_t logPath[kDiagnosticPathCapacity];
    if (GetDiagnosticLogPath(logPath, kDiagnosticPathCapacity)) {
      arguments.push_back(platform::ProgramArgument::OptionWithQuotedValue(u"-l", logPath));
    }
  }
  const int32_t severity = GetMostVerboseSeverity();
  if (severity <= 0) arguments.push_back(u"-v" + DecimalText(-severity));
  return arguments;
}

int32_t StartLogTransmitter(bool wait) {
  if (g_transmitterStarting.exchange(true, std::memory_order_acq_rel)) {
    log::Info(u"Logrelay not started, already running");
    return kFailure;
  }
  struct Release {
    ~Release() { g_transmitterStarting.store(false, std::memory_order_release); }
  } release;

  log::Trace(u"Send Logs: need to send = %d", static_cast<int32_t>(SendLogsRequested()));
  char16_t path[kTransmitterPathCapacity];
  if (FindBesideProcessOrLibrary(path, kTransmitterPathCapacity, kTransmitterFileName) != kOk) {
    log::Fatal(u"Failed to find transmitter");
    return kFailure;
  }
  std::vector<platform::ProgramArgument> arguments{std::u16string(kTransmitterFileName)};
  for (platform::ProgramArgument& argument : TransmitterArguments())
    arguments.push_back(std::move(argument));
  const char16_t* program = path;
  log::Info(u"spawning '%s'", program);
  log::Info(u"Args: '%s'", ComposeCommandLine(arguments));
  uint32_t error = 0;
  int32_t exitCode = kNoTransmitterExit;
  if (!platform::StartProgram(
          path, arguments, wait, &error, [] { SetSendLogsRequested(false); }, &exitCode)) {
    log::Fatal(u"Failed to spawn (%d) '%s'", error, program);
    return kFailure;
  }
  if (wait) {
    log::Info(u"Transmitter ended with %d", exitCode);
    g_transmitterExit.store(exitCode, std::memory_order_relaxed);
  }
  return kOk;
}

std::optional<int32_t> LastTransmitterExitCode() {
  const int32_t code = g_transmitterExit.load(std::memory_order_relaxed);
  if (code == kNoTransmitterExit) return std::nullopt;
  return code;
}

namespace testing {

void ResetLogDelivery() {
  g_lastDateCheck.store(0, std::memory_order_relaxed);
  g_transmitterStarting.store(false, std::memory_order_release);
}

}  // namespace testing
}  // namespace korvex
