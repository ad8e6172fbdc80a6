#include "platform/registry.h"

#include <atomic>
#include <mutex>

#include "base/no_destructor.h"
#include "base/text.h"
#include "platform/registry_testing.h"
#include "platform/win32/wide_path.h"

#ifndef REG_NOTIFY_THREAD_AGNOSTIC
#define REG_NOTIFY_THREAD_AGNOSTIC 0x10000000L
#endif

namespace korvex::platform {

struct RegistryKey::State {
  HKEY handle = nullptr;
};

namespace {

// Moves on every change StoreChangeToken() notices and after every write of this process (whose
// notification might otherwise arrive after the writer's next read).
std::atomic<uint64_t> g_changes{0};

void NoteChange() {
  g_changes.fetch_add(1, std::memory_order_acq_rel);
}

// A change notification on one root's "Software" tree, the 64-bit view (which holds the 32-bit
// one and the shared policy keys), subtree included. Whatever cannot be watched counts as changed.
class TreeWatch {
 public:
  explicit TreeWatch(HKEY root) : root_(root) {}

  // True when the tree may have changed since the previous call; the watch is armed again
  // before returning, so a change after it is seen by the next call.
  bool Changed() {
    if (armed_ && ::WaitForSingleObject(event_, 0) == WAIT_TIMEOUT) return false;
    armed_ = Arm();
    return true;
  }

 private:
  bool Arm() {
    if (!event_) event_ = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!key_ && ::RegOpenKeyExW(root_, L"Software", 0, KEY_NOTIFY | KEY_WOW64_64KEY, &key_) !=
                     ERROR_SUCCESS) {
      key_ = nullptr;
    }
    if (!event_ || !key_) return false;
    constexpr DWORD kFilter = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET;
    // Thread-agnostic (Windows 8 on) keeps the watch when the arming thread ends; before that the
    // flag is refused, and a thread's end signals the event, which only reads as a change.
    if (::RegNotifyChangeKeyValue(key_, TRUE, kFilter | REG_NOTIFY_THREAD_AGNOSTIC, event_, TRUE) ==
        ERROR_SUCCESS) {
      return true;
    }
    return ::RegNotifyChangeKeyValue(key_, TRUE, kFilter, event_, TRUE) == ERROR_SUCCESS;
  }

  HKEY root_;
  HKEY key_ = nullptr;
  HANDLE event_ = nullptr;
  bool armed_ = false;
};

HKEY RootHandle(RegistryRoot root) {
  return root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

}  // namespace

RegistryKey::RegistryKey() : state_(std::make_unique<State>()) {}

RegistryKey::~RegistryKey() {
  Close();
}

int32_t RegistryKey::Open(RegistryRoot root, const char16_t* path, bool write) {
  Close();
  if (WideLength(path) > kMaxKeyPath) return kRegBadPathName;
  LONG result;
  if (write) {
    result = ::RegCreateKeyExW(RootHandle(root), Wide(path ? path : u""), 0, nullptr,
                               REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &state_->handle,
                               nullptr);
  } else {
    result =
        ::RegOpenKeyExW(RootHandle(root), Wide(path ? path : u""), 0, KEY_READ, &state_->handle);
  }
  if (result != ERROR_SUCCESS) state_->handle = nullptr;
  if (write) NoteChange();
  return static_cast<int32_t>(result);
}

bool RegistryKey::IsOpen() const {
  return state_->handle != nullptr;
}

void RegistryKey::Close() {
  if (state_->handle) ::RegCloseKey(state_->handle);
  state_->handle = nullptr;
}

int32_t RegistryKey::QueryValue(const char16_t* name, uint32_t* type, void* data, uint32_t* size) {
  DWORD valueType = 0;
  DWORD bytes = size ? *size : 0;
  const LONG result = ::RegQueryValueExW(state_->handle, Wide(name), nullptr, &valueType,
                                         static_cast<BYTE*>(data), size ? &bytes : nullptr);
  if (type) *type = valueType;
  if (size) *size = bytes;
  return static_cast<int32_t>(result);
}

int32_t RegistryKey::SetValue(const char16_t* name, uint32_t type, const void* data,
                              uint32_t size) {
  const LONG result =
      ::RegSetValueExW(state_->handle, Wide(name), 0, type, static_cast<const BYTE*>(data), size);
  NoteChange();
  return static_cast<int32_t>(result);
}

int32_t RegistryKey::DeleteValue(const char16_t* name) {
  const LONG result = ::RegDeleteValueW(state_->handle, Wide(name));
  NoteChange();
  return static_cast<int32_t>(result);
}

int32_t RegistryKey::QuerySubkeyCount(uint32_t* count) {
  DWORD subkeys = 0;
  const LONG result =
      ::RegQueryInfoKeyW(state_->handle, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr);
  if (count) *count = subkeys;
  return static_cast<int32_t>(result);
}

int32_t RegistryKey::EnumSubkey(uint32_t index, char16_t* name, uint32_t* length) {
  DWORD chars = length ? *length : 0;
  const LONG result = ::RegEnumKeyExW(state_->handle, index, Wide(name), &chars, nullptr, nullptr,
                                      nullptr, nullptr);
  if (length) *length = chars;
  return static_cast<int32_t>(result);
}

int32_t RegistryKey::EnumValue(uint32_t index, char16_t* name, uint32_t* length, uint32_t* type) {
  DWORD chars = length ? *length : 0;
  DWORD valueType = 0;
  const LONG result = ::RegEnumValueW(state_->handle, index, Wide(name), &chars, nullptr,
                                      &valueType, nullptr, nullptr);
  if (length) *length = chars;
  if (type) *type = valueType;
  return static_cast<int32_t>(result);
}

int32_t RegistryKey::DeleteSubkey(const char16_t* name) {
  const LONG result = ::RegDeleteKeyW(state_->handle, Wide(name));
  NoteChange();
  return static_cast<int32_t>(result);
}

uint64_t StoreChangeToken() {
  // Never destroyed: a late call at exit still finds them.
  static NoDestructor<std::mutex> lock;
  static NoDestructor<TreeWatch> user(HKEY_CURRENT_USER);
  static NoDestructor<TreeWatch> machine(HKEY_LOCAL_MACHINE);
  std::lock_guard<std::mutex> guard(*lock);
  // Both are asked, so that both are armed again.
  const bool userChanged = user->Changed();
  const bool machineChanged = machine->Changed();
  if (userChanged || machineChanged) NoteChange();
  return g_changes.load(std::memory_order_acquire);
}

uint32_t LastSystemError() {
  return ::GetLastError();
}

bool IsRegistryVirtualized(int* majorVersion) {
  // GetVersion reports what the process is manifested for; the registry virtualisation only
  // exists from version 6 on.
  const DWORD version = ::GetVersion();
  const int major = static_cast<int>(LOBYTE(LOWORD(version)));
  if (majorVersion) *majorVersion = major;
  if (major < 6) return false;
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD enabled = 0;
  DWORD size = sizeof enabled;
  if (!::GetTokenInformation(token, TokenVirtualizationEnabled, &enabled, sizeof enabled, &size)) {
    enabled = 0;
  }
  ::CloseHandle(token);
  return enabled != 0;
}

StoreProblem TakeStoreProblem() {
  return {};
}

}  // namespace korvex::platform

namespace korvex::testing {

// The Windows registry keeps no connection of ours.
void ResetRegistryStore() {}

bool DeleteKeyFromOutside(platform::RegistryRoot root, const char16_t* path) {
  return ::RegDeleteKeyW(platform::RootHandle(root), platform::Wide(path ? path : u"")) ==
         ERROR_SUCCESS;
}

bool SetStringFromOutside(platform::RegistryRoot root, const char16_t* path, const char16_t* name,
                          const char16_t* text) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(platform::RootHandle(root), platform::Wide(path ? path : u""), 0,
                      KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
    return false;
  }
  const std::u16string value(text ? text : u"");
  const LSTATUS status = ::RegSetValueExW(key, platform::Wide(name ? name : u""), 0, REG_SZ,
                                          reinterpret_cast<const BYTE*>(value.c_str()),
                                          static_cast<DWORD>(2 * (value.size() + 1)));
  ::RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

}  // namespace korvex::testing
