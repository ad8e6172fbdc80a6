/*
 * Wraps StoreKey handles in keys that carry their own path. RegKey takes its root at construction
 * (the machine's when UseLocalMachine is set, else the current user's) and opens its handle
 * lazily. Reads reuse any open handle, writes reopen the handle for writing when needed, and
 * Append and AssignFrom close it so the next call opens the new path. DualReadRegKey opens the key
 * under HKCU first and HKLM second, and ReadWithFallback repeats a missed read under HKLM. The
 * anonymous helpers check each value's stored type, refuse other types, and map store codes onto
 * kRegStatusNotFound, kFailure or kBufferTooSmall, while StoreFailureWatch keeps a failed store
 * from reading as a missing value.
 */
#include "config/reg_key.h"

#include <new>
#include <vector>

#include "base/status_codes.h"
#include "base/text.h"
#include "logging/log.h"

namespace korvex {

using platform::RegistryRoot;

namespace {

constexpr uint32_t kKeyPathCapacity = platform::kMaxKeyPath;

// Multi-string values count as text, but the readers copy only up to the first null, so only the
// first string comes back.
bool IsTextType(uint32_t type) {
  return type == platform::kRegSz || type == platform::kRegExpandSz ||
         type == platform::kRegMultiSz;
}

// A value of another type than the reader expects is refused: it would read as a wrong value.
int32_t RefuseType(const char16_t* name, uint32_t type) {
  log::Debug(u"Value '%s' has registry type %d, which cannot be read this way", name, type);
  return kFailure;
}

// Text of a value into a growable string.
int32_t ReadStringRaw(StoreKey& handle, const char16_t* name, std::u16string& out) {
  uint32_t type = 0;
  uint32_t size = 0;
  const StoreFailureWatch watch;
  int32_t code = handle.QueryValue(name, &type, nullptr, &size);
  if (code == platform::kRegFileNotFound || code == platform::kRegBadPathName) {
    return kRegStatusNotFound;
  }
  if (code != platform::kRegOk) {
    log::Debug(u"Unable to get reqd size for value (tag '%s'); returned %d (GLE %d)", name, code,
               platform::LastSystemError());
    // The value may well exist: a store that failed is no answer that it does not.
    return watch.Failed() ? kFailure : kRegStatusNotFound;
  }
  if (!IsTextType(type)) return RefuseType(name, type);
  std::vector<char16_t> buffer;
  try {
    // Example: a 10-byte value gives 5 + 2 = 7 units, which leaves room for the terminator written
    // at index size / 2.
    buffer.assign(size / 2 + 2, u'\0');
  } catch (const std::bad_alloc&) {
    log::Error(u"Unable to allocate %d bytes getting registry value", size + 2);
    return kFailure;
  }
  code = handle.QueryValue(name, &type, buffer.data(), &size);
  if (code != platform::kRegOk) {
    log::Debug(u"Failure getting value for tag '%s' returned %d (GLE %d)", name, code,
               platform::LastSystemError());
    return kFailure;
  }
  buffer[size / 2] = u'\0';  // the stored text need not end with a null
  // The assignment copies only up to the first null.
  out = buffer.data();
  return kOk;
}

// Text of a value into a caller's buffer; a text that does not fit is refused, not cut.
int32_t ReadStringToBuffer(StoreKey& handle, const char16_t* name, char16_t* buffer,
                           uint32_t capacity) {
  uint32_t type = 0;
  uint32_t size = 0;
  int32_t code = handle.QueryValue(name, &type, nullptr, &size);
  if (code == platform::kRegBadPathName) return kRegStatusNotFound;
  if (code == platform::kRegFileNotFound) return kFailure;
  if (code != platform::kRegOk) {
    log::Debug(u"Unable to get reqd size for value (tag '%s'); returned %d (GLE %d)", name, code,
               platform::LastSystemError());
    return kFailure;
  }
  if (!IsTextType(type)) return RefuseType(name, type);
  // The room is counted in bytes, two per unit, and saturates at 0xFFFFFFFF where doubling would
  // overflow. Example: a capacity of 0x80000000 gives 0xFFFFFFFF.
  const uint32_t room = capacity > 0x7FFFFFFF ? 0xFFFFFFFF : 2 * capacity;
  if (room < size) {
    log::Error(u"Insufficient space getting value '%s' from key %d < %d", name, room, size);
    return kBufferTooSmall;
  }
  // Read aside first: the buffer stays as it was unless the whole text fits with a terminator,
  // whether or not the stored bytes carry one.
  std::vector<char16_t> text(size / 2 + 1, u'\0');
  code = handle.QueryValue(name, &type, text.data(), &size);
  if (code != platform::kRegOk) {
    log::Debug(u"Unable to get value '%s' from key returned %d (GLE %d)", name, code,
               platform::LastSystemError());
    return kFailure;
  }
  // This second check counts the actual length plus a terminator. Example: with a capacity of 5, a
  // stored "abcde" without a terminator has 10 bytes, passes the room test of 10, and is refused
  // here because 5 + 1 > 5.
  const std::size_t length = WideLength(text.data());
  if (length + 1 > capacity) {
    log::Error(u"Insufficient space getting value '%s' from key %d < %d", name, room,
               static_cast<uint32_t>(2 * (length + 1)));
    return kBufferTooSmall;
  }
  CopyCut(buffer, capacity, std::u16string_view(text.data(), length));
  return kOk;
}

// A 32-bit number; the output is 0 unless the read succeeds.
int32_t ReadDwordRaw(StoreKey& handle, const char16_t* name, uint32_t* value) {
  *value = 0;
  uint32_t type = 0;
  uint32_t number = 0;
  uint32_t size = sizeof number;
  const int32_t code = handle.QueryValue(name, &type, &number, &size);
  if (code != platform::kRegOk) {
    log::Debug(u"Unable to get value '%s' from key returned %d (GLE %d)", name, code,
               platform::LastSystemError());
    return code == platform::kRegBadPathName ? kRegStatusNotFound : kFailure;
  }
  if (type != platform::kRegDword || size != sizeof number) return RefuseType(name, type);
  *value = number;
  return kOk;
}

}  // namespace

// ---- RegKey ----

RegKey::RegKey()
    : root_(UseLocalMachine() ? RegistryRoot::LocalMachine : RegistryRoot::CurrentUser) {}

// The write flag only records an intent; no handle is opened until the first read or write.
RegKey::RegKey(const char16_t* path, bool write) : RegKey() {
  write_ = write;
  if (path) Append(path);
}

RegKey::~RegKey() = default;

const char16_t* RegKey::RootName() const {
  return root_ == RegistryRoot::LocalMachine ? u"HKLM" : u"HKCU";
}

// The handle is closed first, so the next call opens the extended path. A null subkey appends
// nothing but still adds the separator. Anything beyond the capacity, which keeps one unit for a
// terminator, is cut off rather than refused.
int32_t RegKey::Append(const char16_t* subkey) {
  Close();
  const std::u16string_view text(subkey ? subkey : u"");
  // The path is refused only when it already fills the capacity. A subkey that merely does not fit
  // is truncated by the append below.
  if (path_.size() + 1 >= kKeyPathCapacity) {
    log::Error(u"Oversized key name '%s' + '%s'", path_, subkey ? subkey : u"");
    return kFailure;
  }
  if (!path_.empty() && path_.back() != u'\\') path_.push_back(u'\\');
  path_.append(text.substr(0, kKeyPathCapacity - 1 - path_.size()));
  return kOk;
}

// Only the root and the path are copied. The write flag stays this key's own.
void RegKey::AssignFrom(const RegKey& other) {
  Close();
  root_ = other.root_;
  path_ = other.path_;
}

void RegKey::Close() {
  handle_.Close();
}

int32_t RegKey::OpenForRead() {
  // A handle already open, whether it was opened for reading or for writing, serves the read. The
  // raw platform code is returned.
  if (handle_.IsOpen()) return kOk;
  const int32_t code = handle_.Open(root_, path_.c_str(), false);
  if (code == platform::kRegFileNotFound) {
    log::Trace(u"key '%s' does not exist in %s", path_, RootName());
  } else if (code != platform::kRegOk) {
    log::Trace(u"Unable to open key %s for read", path_);
  }
  return code;
}

int32_t RegKey::OpenForWrite() {
  // A handle not known to be writable is closed and reopened for writing. Once that has happened,
  // write_ lets later writes reuse the handle.
  if (!write_) Close();
  if (!handle_.IsOpen()) {
    if (handle_.Open(root_, path_.c_str(), true) != platform::kRegOk) {
      log::Trace(u"Unable to open key %s for write", path_);
      return kFailure;
    }
    write_ = true;
  }
  return kOk;
}

int32_t RegKey::GetDword(uint32_t* value, const char16_t* name) {
  *value = 0;
  if (OpenForRead() != kOk) return kFailure;
  const int32_t status = ReadDwordRaw(handle_, name, value);
  if (status == kOk) {
    // Trace lines carry the values read, which is why secrets go through ReadRawText instead.
    log::Trace(u"get %s\\%s : '%s' = %d", RootName(), path_, name, *value);
  }
  return status;
}

int32_t RegKey::GetString(char16_t* buffer, uint32_t capacity, const char16_t* name) {
  if (OpenForRead() != kOk) return kFailure;
  const int32_t status = ReadStringToBuffer(handle_, name, buffer, capacity);
  if (status == kOk) {
    log::Trace(u"get %s\\%s : '%s' = '%s'", RootName(), path_, name,
               static_cast<const char16_t*>(buffer));
  }
  return status;
}

int32_t RegKey::GetString(const char16_t* name, std::u16string& value) {
  if (OpenForRead() != kOk) return kFailure;
  // Every failure, including a missing value, becomes kFailure here.
  if (ReadStringRaw(handle_, name, value) != kOk) return kFailure;
  log::Trace(u"get %s\\%s : '%s' = '%s'", RootName(), path_, name, value);
  return kOk;
}

int32_t RegKey::SetString(const char16_t* name, const char16_t* text) {
  if (OpenForWrite() != kOk) return kFailure;
  const char16_t* value = text ? text : u"";
  log::Debug(u"Setting %s = '%s'", name, value);
  // The byte count includes the terminator. Example: "abc" is written as 8 bytes.
  const uint32_t bytes = static_cast<uint32_t>(2 * (WideLength(value) + 1));
  const int32_t code = handle_.SetValue(name, platform::kRegSz, value, bytes);
  if (code != platform::kRegOk) {
    log::Warning(u"Failure updating %s returned %d (GLE %d)", name, code,
                 platform::LastSystemError());
    return kFailure;
  }
  log::Trace(u"set %s\\%s : '%s' = '%s'", RootName(), path_, name, value);
  return kOk;
}

int32_t RegKey::SetDword(const char16_t* name, uint32_t value) {
  if (OpenForWrite() != kOk) return kFailure;
  log::Debug(u"Setting %s = '%d'", name, value);
  const int32_t code = handle_.SetValue(name, platform::kRegDword, &value, sizeof value);
  if (code != platform::kRegOk) {
    log::Warning(u"Failure updating %s returned %d (GLE %d)", name, code,
                 platform::LastSystemError());
    return kFailure;
  }
  log::Trace(u"set %s\\%s : '%s' = %d", RootName(), path_, name, value);
  return kOk;
}

int32_t RegKey::DeleteValue(const char16_t* name) {
  if (OpenForWrite() != kOk) return kFailure;
  return handle_.DeleteValue(name) == platform::kRegOk ? kOk : kFailure;
}

bool RegKey::ValueExists(const char16_t* name) {
  // The key is opened for writing when it is not already open. The answer is true only for a text
  // value that fits 4095 units plus a terminator, so a DWORD value or a longer text reports false.
  if (!handle_.IsOpen() && OpenForWrite() != kOk) return false;
  std::vector<char16_t> buffer(4096, u'\0');
  return ReadStringToBuffer(handle_, name, buffer.data(), 4096) == kOk;
}

int32_t RegKey::GetStringOrHklm(const char16_t* name, std::u16string& value) {
  if (OpenForRead() != kOk) return kFailure;
  const int32_t first = ReadStringRaw(handle_, name, value);
  // The call returns at once when a non-empty text was read or the key is already at HKLM. A blank
  // or failed read under HKCU moves on to HKLM.
  if ((first == kOk && !value.empty()) || root_ == RegistryRoot::LocalMachine) return first;
  log::Debug(u"Checking key %s for read after HKCU miss or blank", path_);
  Close();
  // When HKLM cannot be opened, the HKCU status is returned and the handle is left closed.
  if (handle_.Open(RegistryRoot::LocalMachine, path_.c_str(), false) != platform::kRegOk) {
    return first;
  }
  // From here on the key is at HKLM, and both later reads and RootName refer to it.
  root_ = RegistryRoot::LocalMachine;
  return ReadStringRaw(handle_, name, value);
}

int32_t RegKey::DeleteKeyRecursive(const char16_t* subkey) {
  std::u16string path = path_;
  if (!path.empty()) path.push_back(u'\\');
  path += subkey ? subkey : u"";
  StoreKey key;
  // Opened for reading first, so that a missing key is reported rather than created.
  int32_t code = key.Open(root_, path.c_str(), false);
  if (code == platform::kRegOk) code = key.Open(root_, path.c_str(), true);
  if (code != platform::kRegOk) {
    log::Debug(u"DeleteKeyRecursive: Unable to open registry key '%s' returned %d (GLE %d)",
               subkey ? subkey : u"", code, platform::LastSystemError());
    return code;
  }
  // The count's return code is not checked, so a failed query leaves a count of 0 and no children
  // are visited.
  uint32_t count = 0;
  key.QuerySubkeyCount(&count);
  RegKey child;
  // The child key carries the full path of the subkey, so its recursion names grandchildren
  // relative to that path.
  child.root_ = root_;
  child.path_ = path;
  // Subkeys are visited from the last index to the first, so a deletion never shifts an index
  // still to be visited. An index that cannot be read is skipped, and the first child that fails
  // to delete stops the whole call.
  for (uint32_t index = count; index-- > 0;) {
    char16_t name[1025];
    uint32_t length = 1025;
    code = key.EnumSubkey(index, name, &length);
    if (code != platform::kRegOk) {
      log::Debug(u"DeleteKeyRecursive: Unable to enumerate registry keys returned %d (GLE %d)",
                 code, platform::LastSystemError());
      continue;
    }
    code = child.DeleteKeyRecursive(name);
    if (code != platform::kRegOk) return code;
  }
  // The subkey is closed before its parent deletes it.
  key.Close();
  StoreKey parent;
  code = parent.Open(root_, path_.c_str(), true);
  if (code == platform::kRegOk) code = parent.DeleteSubkey(subkey ? subkey : u"");
  if (code != platform::kRegOk) {
    log::Debug(u"DeleteKeyRecursive: Unable to delete key '%s' returned %d (GLE %d)",
               subkey ? subkey : u"", code, platform::LastSystemError());
  }
  return code;
}

// ---- DualReadRegKey ----

int32_t DualReadRegKey::OpenForRead() {
  if (handle_.IsOpen()) return kOk;
  const StoreFailureWatch watch;
  const int32_t user = handle_.Open(RegistryRoot::CurrentUser, path_.c_str(), false);
  if (user == platform::kRegOk) {
    // root_ records where the key was found, so the fallback and the Trace lines know which root
    // answered.
    root_ = RegistryRoot::CurrentUser;
    return kOk;
  }
  // The machine's value must not stand in for a user's value that could not be read.
  if (watch.Failed()) {
    log::Trace(u"Unable to open key %s for read", path_);
    return kFailure;
  }
  const int32_t machine = handle_.Open(RegistryRoot::LocalMachine, path_.c_str(), false);
  if (machine == platform::kRegOk) {
    root_ = RegistryRoot::LocalMachine;
    return kOk;
  }
  // Both opens failed. The two log lines tell a key missing from both roots from any other
  // failure.
  if (user == platform::kRegFileNotFound && machine == platform::kRegFileNotFound) {
    log::Trace(u"key '%s' does not exist in HKCU or HKLM", path_);
  } else {
    log::Trace(u"Unable to open key %s for read", path_);
  }
  return kFailure;
}

namespace {

// The read order of a dual-read key: where the key was found, then, after a miss under HKCU,
// the same path under HKLM.
template <class Read>
int32_t ReadWithFallback(DualReadRegKey& key, StoreKey& handle, RegistryRoot& root,
                         const std::u16string& path, Read read) {
  // The watch spans both attempts, so a store failure at any stage gives kFailure instead of the
  // read's own status. `root` is the key's own field, passed by reference, so switching to HKLM
  // here updates the key.
  const StoreFailureWatch watch;
  if (key.OpenForRead() != kOk) return kFailure;
  const int32_t status = read();
  if (watch.Failed()) return kFailure;
  if (status == kOk || root == RegistryRoot::LocalMachine) return status;
  log::Debug(u"Checking key HKLM\\%s for read after HKCU miss", path);
  handle.Close();
  // Example: the HKCU key exists without "UseSSL" and HKLM holds 1. The first read misses, the
  // handle reopens at HKLM, and the value reads as 1. If the HKLM key cannot be opened the result
  // is kFailure, not the first status.
  if (handle.Open(RegistryRoot::LocalMachine, path.c_str(), false) != platform::kRegOk) {
    return kFailure;
  }
  root = RegistryRoot::LocalMachine;
  const int32_t machine = read();
  return watch.Failed() ? kFailure : machine;
}

}  // namespace

int32_t DualReadRegKey::GetDword(uint32_t* value, const char16_t* name) {
  *value = 0;
  // ReadDwordRaw zeroes the output again on each attempt, so a failed HKCU read leaves no value
  // behind for the HKLM read.
  const int32_t status = ReadWithFallback(*this, handle_, root_, path_,
                                          [&] { return ReadDwordRaw(handle_, name, value); });
  if (status == kOk) log::Trace(u"get %s\\%s : '%s' = %d", RootName(), path_, name, *value);
  return status;
}

int32_t DualReadRegKey::GetString(char16_t* buffer, uint32_t capacity, const char16_t* name) {
  // On a miss the HKLM attempt writes into the same caller buffer, which ReadStringToBuffer
  // changes only when a whole text fits.
  const int32_t status = ReadWithFallback(*this, handle_, root_, path_, [&] {
    return ReadStringToBuffer(handle_, name, buffer, capacity);
  });
  if (status == kOk) {
    log::Trace(u"get %s\\%s : '%s' = '%s'", RootName(), path_, name,
               static_cast<const char16_t*>(buffer));
  }
  return status;
}

int32_t DualReadRegKey::GetString(const char16_t* name, std::u16string& value) {
  const int32_t status = ReadWithFallback(*this, handle_, root_, path_,
                                          [&] { return ReadStringRaw(handle_, name, value); });
  if (status == kOk) log::Trace(u"get %s\\%s : '%s' = '%s'", RootName(), path_, name, value);
  return status;
}

}  // namespace korvex
