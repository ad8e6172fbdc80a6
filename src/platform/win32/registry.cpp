#include "platform/registry.h"

#include "base/text.h"
#include "platform/registry_testing.h"
#include "platform/win32/wide_path.h"

namespace korvex::platform {

struct RegistryKey::State {
  HKEY handle = nullptr;
};

namespace {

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
  return static_cast<int32_t>(
      ::RegSetValueExW(state_->handle, Wide(name), 0, type, static_cast<const BYTE*>(data), size));
}

int32_t RegistryKey::DeleteValue(const char16_t* name) {
  return static_cast<int32_t>(::RegDeleteValueW(state_->handle, Wide(name)));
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
  return static_cast<int32_t>(::RegDeleteKeyW(state_->handle, Wide(name)));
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

}  // namespace korvex::testing
