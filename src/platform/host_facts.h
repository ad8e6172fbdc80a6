// Facts about the computer and the account the process runs under, in the library's terms.
// Windows asks the system; POSIX answers from the passwd database, the resolver, uname and the
// locale table of util/locale_ids.h. Errors are the system's own codes (GetLastError, errno).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvex::platform {

// The account the calling thread runs as, in the form DOMAIN\user. Windows: the SAM-compatible
// name (GetUserNameExW). POSIX: the host name up to its first dot, upper-cased as a NetBIOS name,
// a backslash, and the passwd name of the effective user. Returns 0, or the error with `name`
// empty.
uint32_t AccountName(std::u16string& name);

// The computer's fully qualified DNS name. Windows: the physical one (GetComputerNameExW).
// POSIX: the resolver's canonical name of gethostname(), when its first label is the host name
// itself (a loopback line such as "127.0.0.1 localhost myhost" would otherwise give
// "localhost"); else gethostname() as it is. Returns 0, or the error with `name` empty.
uint32_t ComputerDnsName(std::u16string& name);

// Version numbers of the operating system, numbered as Windows numbers them. POSIX reports the
// kernel release "major.minor.patch" as major, minor and service-pack major, a workstation
// (product type 1) with no suites, and `nt` false.
struct OsVersion {
  bool nt = false;  // the Windows NT family
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t productType = 0;  // 1 workstation, 2 domain controller, 3 server
  uint32_t suiteMask = 0;
  uint32_t servicePackMajor = 0;
  uint32_t servicePackMinor = 0;
};
// Windows reads the real version (RtlGetVersion), else the extended and then the basic
// GetVersionExW form (the fields the basic form lacks stay 0). False, with every field 0, when
// nothing can be read.
bool ReadOsVersion(OsVersion& version);

// Whether the system's suite mask holds every bit of `suite` (VerifyVersionInfoA with the
// suite-name test, both functions looked up at run time). nullopt when the system cannot be
// asked. POSIX has no suites: false.
std::optional<bool> SystemHasSuite(uint16_t suite);

// Processor architecture of the machine (not of the process), as Windows numbers it (0 x86,
// 5 ARM, 6 Itanium, 7 Alpha 64, 9 x64, 12 ARM64, 0xFFFF unknown). POSIX maps uname's machine
// name; a 64-bit machine Windows has no number for gives kOther64BitProcessor.
inline constexpr uint16_t kOther64BitProcessor = 0xFFFE;
uint16_t NativeProcessorArchitecture();

enum class LocaleField { Language, Country };
// The ISO 639 language or ISO 3166 country name of a locale identifier (Windows:
// GetLocaleInfoW with LOCALE_SISO639LANGNAME or LOCALE_SISO3166CTRYNAME); empty when the
// platform knows none.
std::u16string LocaleName(uint32_t localeId, LocaleField field);

// The calling thread's locale identifier. Windows: GetThreadLocale. POSIX: the first set one of
// LC_ALL, LC_MESSAGES and LANG, through LocaleIdFromName; 0x0409 when none is set or the name is
// not known.
uint32_t ThreadLocaleId();

// Security identifiers keep the Windows layout on every platform (revision byte, sub-authority
// count, six authority bytes, then the 32-bit sub-authorities in the machine's byte order).
struct SidParts {
  uint8_t authority[6] = {};
  std::vector<uint32_t> subAuthorities;
};

// The identifier of an account (DOMAIN\user or user) on the local system, allocated for the
// caller, who frees it with FreeAccountSid. Windows: LookupAccountNameW, the identifier on the
// process heap. POSIX: S-1-22-1-<uid> (the Samba form for a Unix user) of a passwd user, whose
// domain, when given, is this computer's (as AccountName writes it). Returns 0, or the error
// with `sid` null.
uint32_t AccountSid(const char16_t* account, void** sid);
void FreeAccountSid(void* sid);

// The parts of a valid identifier; false for an invalid one (Windows: IsValidSid; elsewhere:
// revision 1 and at most 15 sub-authorities).
bool ReadSid(const void* sid, SidParts& parts);

// Sets the calling thread's last error to "insufficient buffer" (Windows 122; POSIX ERANGE).
void ReportInsufficientBuffer();

}  // namespace korvex::platform
