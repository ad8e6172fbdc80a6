/*
 * Gathers facts about the host: the account and computer names, the system version and suites, the
 * machine's processor architecture, locale codes and account SIDs. Functions that older systems
 * may lack are looked up by name in modules already loaded, and the callers fall back or answer
 * nothing when they are absent. SizedText runs each name query twice, first for the size and then
 * for the text. AccountSid allocates from the process heap, and the SID it returns must be given
 * back through FreeAccountSid.
 */
#include "platform/host_facts.h"

#include <windows.h>
// security.h needs windows.h first, and SECURITY_WIN32 to choose the user-mode declarations.
#define SECURITY_WIN32
#include <security.h>

#include "platform/win32/wide_path.h"

namespace korvex::platform {

namespace {

// A function of a loaded system module, looked up by name; null when the system lacks it.
template <class Function>
Function Lookup(const wchar_t* module, const char* name) {
  const HMODULE handle = ::GetModuleHandleW(module);
  // GetModuleHandleW only finds modules already loaded; nothing is loaded here.
  if (!handle) return nullptr;
  // Through a function type without parameters, which converts to any other without warning.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(handle, name)));
}

// Text from a call that first reports the size it needs (terminator included) with
// ERROR_MORE_DATA, then fills the buffer and reports the length written.
template <class Call>
uint32_t SizedText(Call call, std::u16string& text) {
  text.clear();
  ULONG size = 0;
  // A call that succeeds with no buffer has answered nothing usable.
  if (call(nullptr, &size)) return ERROR_INVALID_DATA;  // an answer without room for it
  const DWORD error = ::GetLastError();
  // A size of 0, or a failure that left no error code, is reported as ERROR_INVALID_DATA.
  if (error != ERROR_MORE_DATA || size == 0) return error != 0 ? error : ERROR_INVALID_DATA;
  std::u16string buffer(size, u'\0');
  ULONG length = size;
  if (!call(Wide(buffer.data()), &length)) return ::GetLastError();
  // The length written excludes the terminator: for "abcde", size 6 and length 5 keep five
  // characters; a length not below size leaves empty text.
  buffer.resize(length < size ? length : 0);
  text = std::move(buffer);
  return 0;
}

}  // namespace

uint32_t AccountName(std::u16string& name) {
  return SizedText(
      [](wchar_t* buffer, ULONG* size) {
        // NameSamCompatible gives the domain-backslash-user form.
        return ::GetUserNameExW(NameSamCompatible, buffer, size) != FALSE;
      },
      name);
}

uint32_t ComputerDnsName(std::u16string& name) {
  return SizedText(
      [](wchar_t* buffer, ULONG* size) {
        // The lambda's ULONG size is passed through a DWORD and back.
        DWORD length = *size;
        const bool done =
            ::GetComputerNameExW(ComputerNamePhysicalDnsFullyQualified, buffer, &length) != FALSE;
        *size = length;
        return done;
      },
      name);
}

bool ReadOsVersion(OsVersion& version) {
  version = {};
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof info;
  // GetVersionExW answers what the host process is manifested for (6.2 on every later system
  // for an unmanifested one); RtlGetVersion answers the truth.
  using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOEXW*);
  const auto rtlGetVersion = Lookup<RtlGetVersionFunction>(L"ntdll.dll", "RtlGetVersion");
  // RtlGetVersion reports success as 0.
  bool extended = rtlGetVersion && rtlGetVersion(&info) == 0;
  if (!extended) {
    // Each fallback starts from a cleared structure.
    info = {};
    info.dwOSVersionInfoSize = sizeof info;
    extended = ::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info)) != FALSE;
  }
  if (!extended) {
    info = {};
    // The plain structure size serves systems that reject the extended one; extended stays false,
    // so the product and service-pack fields stay zero.
    info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
    if (!::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) return false;
  }
  version.nt = info.dwPlatformId == VER_PLATFORM_WIN32_NT;
  version.major = info.dwMajorVersion;
  version.minor = info.dwMinorVersion;
  if (extended) {
    version.productType = info.wProductType;
    version.suiteMask = info.wSuiteMask;
    version.servicePackMajor = info.wServicePackMajor;
    version.servicePackMinor = info.wServicePackMinor;
  }
  return true;
}

std::optional<bool> SystemHasSuite(uint16_t suite) {
  using SetMaskFunction = ULONGLONG(WINAPI*)(ULONGLONG, DWORD, BYTE);
  using VerifyFunction = BOOL(WINAPI*)(OSVERSIONINFOEXA*, DWORD, DWORDLONG);
  const auto setMask = Lookup<SetMaskFunction>(L"ntdll.dll", "VerSetConditionMask");
  const auto verify = Lookup<VerifyFunction>(L"KERNEL32.DLL", "VerifyVersionInfoA");
  // Either lookup missing gives nullopt, telling "unknown" apart from "absent".
  if (!setMask || !verify) return std::nullopt;
  OSVERSIONINFOEXA info{};
  info.dwOSVersionInfoSize = sizeof info;
  info.wSuiteMask = suite;
  // With VER_AND the answer is true only when every bit of suite is present.
  const ULONGLONG mask = setMask(0, VER_SUITENAME, VER_AND);
  return verify(&info, VER_SUITENAME, mask) != FALSE;
}

uint16_t NativeProcessorArchitecture() {
  // A 32-bit process on a 64-bit system must see the machine's architecture, not its own.
  using NativeInfoFunction = void(WINAPI*)(SYSTEM_INFO*);
  SYSTEM_INFO info{};
  // Older systems lack GetNativeSystemInfo; they fall back to the process's own view.
  if (const auto native = Lookup<NativeInfoFunction>(L"kernel32.dll", "GetNativeSystemInfo")) {
    native(&info);
  } else {
    ::GetSystemInfo(&info);
  }
  return info.wProcessorArchitecture;
}

std::u16string LocaleName(uint32_t localeId, LocaleField field) {
  const LCTYPE type =
      field == LocaleField::Language ? LOCALE_SISO639LANGNAME : LOCALE_SISO3166CTRYNAME;
  // The size includes the terminator; 0 means an unknown locale or field.
  const int size = ::GetLocaleInfoW(localeId, type, nullptr, 0);
  if (size <= 0) return {};
  std::u16string text(static_cast<std::size_t>(size), u'\0');
  const int written = ::GetLocaleInfoW(localeId, type, Wide(text.data()), size);
  if (written <= 0) return {};
  // Drops the terminator: "en" is written as 3 units and kept as 2.
  text.resize(static_cast<std::size_t>(written - 1));
  return text;
}

uint32_t ThreadLocaleId() {
  return ::GetThreadLocale();
}

uint32_t AccountSid(const char16_t* account, void** sid) {
  *sid = nullptr;
  if (!account) return ERROR_INVALID_PARAMETER;
  DWORD sidSize = 0;
  DWORD domainSize = 0;
  SID_NAME_USE use;
  ::LookupAccountNameW(nullptr, Wide(account), nullptr, &sidSize, nullptr, &domainSize, &use);
  // A zero size means the lookup failed for another reason, such as an unknown account.
  if (sidSize == 0) return ::GetLastError();
  void* buffer = ::HeapAlloc(::GetProcessHeap(), HEAP_ZERO_MEMORY, sidSize);
  if (!buffer) return ERROR_NOT_ENOUGH_MEMORY;
  // One unit more than asked for; the size passed is the whole buffer.
  std::u16string domain(domainSize + 1, u'\0');
  domainSize = static_cast<DWORD>(domain.size());
  if (!::LookupAccountNameW(nullptr, Wide(account), buffer, &sidSize, Wide(domain.data()),
                            &domainSize, &use)) {
    const DWORD error = ::GetLastError();
    ::HeapFree(::GetProcessHeap(), 0, buffer);
    // A failure without an error code is reported as ERROR_NONE_MAPPED.
    return error != 0 ? error : ERROR_NONE_MAPPED;
  }
  *sid = buffer;
  return 0;
}

void FreeAccountSid(void* sid) {
  if (sid) ::HeapFree(::GetProcessHeap(), 0, sid);
}

bool ReadSid(const void* sid, SidParts& parts) {
  const PSID id = const_cast<void*>(sid);
  // A null or malformed SID gives false with parts untouched.
  if (!id || !::IsValidSid(id)) return false;
  const SID_IDENTIFIER_AUTHORITY* authority = ::GetSidIdentifierAuthority(id);
  for (std::size_t i = 0; i < sizeof parts.authority; ++i)
    parts.authority[i] = authority->Value[i];
  const UCHAR count = *::GetSidSubAuthorityCount(id);
  // Sized from the SID's own count, so earlier contents of parts are replaced.
  parts.subAuthorities.resize(count);
  for (UCHAR i = 0; i < count; ++i)
    parts.subAuthorities[i] = *::GetSidSubAuthority(id, i);
  return true;
}

void ReportInsufficientBuffer() {
  ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
}

}  // namespace korvex::platform
