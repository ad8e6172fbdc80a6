// The configuration store in the library's terms: two roots, hierarchical keys with backslash
// paths, typed named values, and the Windows status codes for every outcome. Windows keeps it in
// the registry; POSIX in one SQLite database per root (see the README's settings section).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvex::platform {

enum class RegistryRoot { CurrentUser, LocalMachine };

// Value types, numbered as the registry numbers them.
inline constexpr uint32_t kRegNone = 0;
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegExpandSz = 2;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;
inline constexpr uint32_t kRegMultiSz = 7;
inline constexpr uint32_t kRegQword = 11;

// Status codes, the registry's own.
inline constexpr int32_t kRegOk = 0;
inline constexpr int32_t kRegFileNotFound = 2;  // key or value missing
inline constexpr int32_t kRegAccessDenied = 5;  // no right to write (or delete a key with subkeys)
inline constexpr int32_t kRegLockViolation = 33;  // the store stayed locked past the busy timeout
inline constexpr int32_t kRegInvalidParameter = 87;
inline constexpr int32_t kRegBadPathName = 161;   // malformed key path
inline constexpr int32_t kRegMoreData = 234;      // buffer too small; the size says how much
inline constexpr int32_t kRegNoMoreItems = 259;   // enumeration index past the end
inline constexpr int32_t kRegBadDatabase = 1009;  // the store is damaged
inline constexpr int32_t kRegKeyDeleted = 1018;   // the open key was deleted meanwhile

// The longest key path the library builds, in characters.
inline constexpr uint32_t kMaxKeyPath = 3840;

// One open key. Not shared between threads; closed by Close or destruction.
class RegistryKey {
 public:
  RegistryKey();
  ~RegistryKey();
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // Opens an existing key; with `write`, opens or creates it (and every missing parent) for
  // reading and writing. An empty path is the root itself.
  int32_t Open(RegistryRoot root, const char16_t* path, bool write);
  bool IsOpen() const;
  void Close();

  // As RegQueryValueExW: with null data only the type and size (in bytes) are reported; with a
  // buffer too small, kRegMoreData and the size needed. Texts are stored as UTF-16 with their
  // terminator(s), as the writer gave them.
  int32_t QueryValue(const char16_t* name, uint32_t* type, void* data, uint32_t* size);
  int32_t SetValue(const char16_t* name, uint32_t type, const void* data, uint32_t size);
  int32_t DeleteValue(const char16_t* name);

  // Subkeys by index, in name order; capacity and the returned length in characters
  // (without the terminator); kRegNoMoreItems past the end.
  int32_t QuerySubkeyCount(uint32_t* count);
  int32_t EnumSubkey(uint32_t index, char16_t* name, uint32_t* length);
  // Values by index, in name order, the same way.
  int32_t EnumValue(uint32_t index, char16_t* name, uint32_t* length, uint32_t* type);
  // Deletes a direct subkey that has no subkeys of its own (kRegAccessDenied if it has).
  int32_t DeleteSubkey(const char16_t* name);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A subkey of `parent` that registers one directory: its text value `locationName` names the
// directory, `timeName` gets `time` when the entry is made.
struct DirectoryEntry {
  const char16_t* parent = nullptr;
  const char16_t* locationName = nullptr;
  std::u16string_view directory;
  const char16_t* timeName = nullptr;
  const char16_t* time = nullptr;
  // The new subkey's name, given the names of the subkeys there are.
  std::function<std::u16string(const std::vector<std::u16string>&)> nameFor;
};

struct DirectoryEntryResult {
  // The step that failed, or Done; with `status`, its registry code.
  enum class Step { OpenParent, Enumerate, CreateKey, SetLocation, SetTime, Done };
  Step step = Step::Done;
  int32_t status = kRegOk;
  bool created = false;  // a new subkey was left in the store (even when its time failed)
  std::u16string name;   // the new subkey's name, once chosen
};

// Creates the entry unless some subkey already has a text `locationName` naming the directory
// (SameDirectoryPath), as one step against every other process and thread: the check and the
// write run in one write transaction of the store (POSIX) or under one named mutex (Windows), so
// that processes registering one directory at once leave one entry.
DirectoryEntryResult CreateDirectoryEntryUnlessNamed(RegistryRoot root,
                                                     const DirectoryEntry& entry);

// What went wrong in the calling thread's last store operation beyond its status code (POSIX: the
// database's path and SQLite's words), for the caller to log. Windows has nothing to add.
struct StoreProblem {
  enum class Kind { None, Damaged, Locked, Denied, Failed };
  Kind kind = Kind::None;
  std::string path;
  std::string detail;
  int32_t timeoutMs = 0;  // Locked: how long the operation waited
};
// Takes the problem of the thread's last operation that reached the store (Kind::None when it had
// none). An operation refused before (a closed key, a bad argument) has nothing to report and
// leaves the report as it was, so a caller takes it after every operation, as StoreKey does.
StoreProblem TakeStoreProblem();

// A number that moves whenever the store may have changed, in either root, by this process or by
// another: a caller that keeps what it read, with the number taken before reading, reads again
// only once the number has moved. Costs a check of the store's change marks, not a read of keys.
uint64_t StoreChangeToken();

// The calling thread's last system error, for the "(GLE %d)" of messages (0 where there is none).
uint32_t LastSystemError();

// Whether the process runs with registry virtualisation (Windows Vista and later); false on POSIX.
bool IsRegistryVirtualized(int* majorVersion);

}  // namespace korvex::platform
