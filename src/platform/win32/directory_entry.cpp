// CreateDirectoryEntryUnlessNamed on Windows: the registry has no transaction the library can
// use, so the check and the write run under one named mutex that every process of the session
// takes for them.
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/win32/wide_path.h"

namespace korvex::platform {

namespace {

constexpr uint32_t kNameCapacity = 257;  // key names of up to 256 characters

// Holds the registration mutex for its life; `status` is kRegOk once it is held.
class RegistrationLock {
 public:
  RegistrationLock() {
    mutex_ = ::CreateMutexW(nullptr, FALSE, L"Local\\tarnell.LastSentRegistration");
    if (!mutex_) {
      status_ = static_cast<int32_t>(::GetLastError());
      return;
    }
    const auto wait = static_cast<DWORD>(CurrentServices().storeLockWait.count());
    switch (::WaitForSingleObject(mutex_, wait)) {
      case WAIT_OBJECT_0:
      // A holder that ended without releasing it left each registry write whole; the check
      // below sees whatever it wrote.
      case WAIT_ABANDONED:
        held_ = true;
        status_ = kRegOk;
        break;
      case WAIT_TIMEOUT:
        status_ = kRegLockViolation;
        break;
      default:
        status_ = static_cast<int32_t>(::GetLastError());
        break;
    }
  }
  ~RegistrationLock() {
    if (held_) ::ReleaseMutex(mutex_);
    if (mutex_) ::CloseHandle(mutex_);
  }
  RegistrationLock(const RegistrationLock&) = delete;
  RegistrationLock& operator=(const RegistrationLock&) = delete;

  int32_t status() const { return status_; }

 private:
  HANDLE mutex_ = nullptr;
  bool held_ = false;
  int32_t status_ = kRegLockViolation;
};

std::u16string ChildPath(const char16_t* parent, const std::u16string& name) {
  std::u16string path(parent ? parent : u"");
  path.push_back(u'\\');
  return path + name;
}

// Whether the subkey's location value is text naming the directory.
bool NamesDirectory(RegistryRoot root, const std::u16string& path, const DirectoryEntry& entry) {
  RegistryKey key;
  if (key.Open(root, path.c_str(), false) != kRegOk) return false;
  uint32_t type = 0;
  uint32_t size = 0;
  if (key.QueryValue(entry.locationName, &type, nullptr, &size) != kRegOk) return false;
  if (type != kRegSz && type != kRegExpandSz) return false;
  std::vector<char16_t> text(size / 2 + 1, u'\0');
  size = static_cast<uint32_t>(2 * (text.size() - 1));
  if (key.QueryValue(entry.locationName, &type, text.data(), &size) != kRegOk) return false;
  return SameDirectoryPath(text.data(), entry.directory);
}

int32_t SetText(RegistryKey& key, const char16_t* name, const std::u16string& text) {
  return key.SetValue(name, kRegSz, text.c_str(), static_cast<uint32_t>(2 * (text.size() + 1)));
}

}  // namespace

DirectoryEntryResult CreateDirectoryEntryUnlessNamed(RegistryRoot root,
                                                     const DirectoryEntry& entry) {
  using Step = DirectoryEntryResult::Step;
  DirectoryEntryResult result;
  result.step = Step::OpenParent;
  const RegistrationLock lock;
  result.status = lock.status();
  if (result.status != kRegOk) return result;

  RegistryKey parent;
  result.status = parent.Open(root, entry.parent, true);
  if (result.status != kRegOk) return result;
  result.step = Step::Enumerate;
  uint32_t count = 0;
  parent.QuerySubkeyCount(&count);
  std::vector<std::u16string> names;
  for (uint32_t index = 0; index < count; ++index) {
    char16_t name[kNameCapacity];
    uint32_t length = kNameCapacity;
    result.status = parent.EnumSubkey(index, name, &length);
    if (result.status != kRegOk) return result;
    names.emplace_back(name, length);
  }
  for (const std::u16string& name : names) {
    if (NamesDirectory(root, ChildPath(entry.parent, name), entry)) {
      result.step = Step::Done;
      return result;
    }
  }

  result.step = Step::CreateKey;
  result.name = entry.nameFor(names);
  if (result.name.empty()) {
    result.status = kRegInvalidParameter;
    return result;
  }
  RegistryKey made;
  result.status = made.Open(root, ChildPath(entry.parent, result.name).c_str(), true);
  if (result.status != kRegOk) return result;
  result.step = Step::SetLocation;
  result.status = SetText(made, entry.locationName, std::u16string(entry.directory));
  if (result.status != kRegOk) return result;
  result.created = true;
  result.step = Step::SetTime;
  result.status = SetText(made, entry.timeName, entry.time ? entry.time : u"");
  if (result.status != kRegOk) return result;
  result.step = Step::Done;
  return result;
}

}  // namespace korvex::platform
