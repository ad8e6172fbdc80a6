/* Facts about the computer and the account the library runs under: user and host names, the
   hashed host and user identifiers that travel in every usage record, the account's security
   identifier, the operating-system version, the processor architecture and the ISO names of a
   locale.

   Text is UTF-16 in the caller's buffers; every capacity counts characters including the
   terminator. An operation that takes a buffer first stores an empty text in it (except
   GetHostLanguage and GetHostCountry for an unknown locale), so a failure leaves it empty.

   Host and user identifiers ("SIDs")
   ----------------------------------
   Both are the standard Base64 (28 characters, "=" padded) of SHA-1 applied 17 times, first to
   the UTF-16LE bytes of a normalised name, then each time to the 20-byte digest before it. They
   need a buffer of at least 42 characters; a smaller one gives an empty text. The names are
   normalised so that spellings of one host or one account give one identifier:
   - host: the name up to its first "." ("PC1.Sales.Local" -> "PC1"), lower-cased ("pc1");
   - user: the first 260 characters of the name, then the text after the first backslash
     ("CORP\Alice" -> "Alice"), lower-cased ("alice").
   Lower-casing is Unicode's simple lower-case mapping of each UTF-16 unit, whatever the C locale
   of the process, so both platforms and every host give the same identifier for a name.

   Where the answers come from
   ---------------------------
                  Windows                                    Linux
   user name      GetUserNameExW(NameSamCompatible)          HOST\user: the host name up to its
                                                             first dot, upper-cased; the passwd
                                                             name of the effective user
   host name      see GetHostName below                      the same chain; the DNS name is the
                                                             resolver's canonical name of
                                                             gethostname() when its first label
                                                             is the host name, else gethostname()
   OS version     RtlGetVersion (the real version, whatever  the kernel release "a.b.c" as
                  the host process is manifested for), else  "a.b.1.0.c.0" (a workstation with no
                  GetVersionExW                              suites, patch level as service pack)
   architecture   GetNativeSystemInfo, else GetSystemInfo    uname's machine
   locale names   GetLocaleInfoW                             a table of the common Windows
                                                             locales
   terminal       the suite mask: terminal services present  never
   server         and not in single-user mode
   account SID    LookupAccountNameW                         S-1-22-1-<uid> (the Samba form of a
                                                             Unix user)

   The C++ class is exported as built by the library's compiler (MinGW-w64 g++ on Windows), so a
   host built with another C++ compiler uses the flat LicenseClient_* functions instead. */
#ifndef TARNELL_KORVEX_HOST_INFO_H
#define TARNELL_KORVEX_HOST_INFO_H

#include "korvex_types.h"

#if defined(__cplusplus)

namespace Tarnell {
namespace PlexonServer {
namespace Client {

/* Static operations only. Unless noted, an operation returns the caller's buffer on success and
   null on failure. A null buffer or a capacity of 0 stores nothing and gives null, except that
   the operations marked "never null" return the buffer as given. */
class LC_EXPORT HostInfo {
 public:
  enum ARCHITECTURE : int32_t { ARCHITECTURE_32BIT = 0, ARCHITECTURE_64BIT = 1 };

  /* -1 until IsRunningWindowsTerminalServer has answered once, then 0 or 1; never reset. */
  static int32_t m_runningTS;

  /* Copies nothing: the class has no instance data. */
  HostInfo& operator=(const HostInfo& other);

  /* The account's domain-qualified name, DOMAIN\user. A name that does not fit gives null; a
     failure of the system call gives the buffer with an empty text. */
  static LC_WCHAR* GetUserNameW(LC_WCHAR* buffer, uint32_t capacity);
  /* GetUserNameW without the domain: the text after the first backslash, or the whole name.
     Never null: returns the buffer, empty when the name did not fit. */
  static LC_WCHAR* GetShortUserName(LC_WCHAR* buffer, uint32_t capacity);
  /* The host name, from the first source that has one:
     1. on a terminal server, the environment variable CLIENTNAME (the client's name);
     2. the computer's fully qualified DNS name;
     3. the environment variable COMPUTERNAME;
     4. "Unknown.Hostname" (the buffer is returned).
     A DNS name that does not fit, or an environment value longer than the capacity, gives null
     without trying the next source; a value exactly as long as the capacity is cut to
     capacity - 1 characters. */
  static LC_WCHAR* GetHostName(LC_WCHAR* buffer, uint32_t capacity);
  /* The host identifier of a host name (see above). Null for a null or empty name; the buffer,
     empty, when the identifier could not be made (a capacity below 42). */
  static LC_WCHAR* GetHostSID(const LC_WCHAR* hostName, LC_WCHAR* buffer, uint32_t capacity);
  /* The user identifier of a user name (see above), with the same results. */
  static LC_WCHAR* GetUserSID(const LC_WCHAR* userName, LC_WCHAR* buffer, uint32_t capacity);
  /* The current account's security identifier as text, such as "S-1-5-21-1-2-3-1001". */
  static LC_WCHAR* GetUserSIDString(LC_WCHAR* buffer, uint32_t capacity);
  /* The identifier of a name exactly as given (no normalisation): 0, or 0x8000 for a null
     name or a capacity below 42. */
  static int32_t SidByHash(const LC_WCHAR* name, LC_WCHAR* buffer, uint32_t capacity);
  /* The security identifier of an account on the local system into *sid: 0, or 0x8000 with
   *sid null. The caller releases it with FreeSid. */
  static int32_t SidFromAccount(void** sid, const LC_WCHAR* accountName);
  /* Releases an identifier from SidFromAccount; null is allowed. */
  static void FreeSid(void* sid);
  /* The text of a security identifier, "S-1-<authority>-<sub-authority>...", the authority in
     decimal, or as "0x" and twelve hexadecimal digits when its first two bytes are not both
     zero. *size is the buffer's capacity. Null when the identifier is invalid; null with *size
     set to the capacity needed (28 + 12 per sub-authority) when the buffer is null or smaller
     (then the thread's last error is "insufficient buffer"). */
  static LC_WCHAR* GetTextualSid(const void* sid, LC_WCHAR* buffer, uint32_t* size);
  /* "major.minor.productType.suiteMask.servicePackMajor.servicePackMinor", such as
     "6.1.1.256.1.0"; at most 45 characters, cut to the capacity. Never null. */
  static LC_WCHAR* GetOSVersion(LC_WCHAR* buffer, uint32_t capacity);
  /* 64-bit for an x64, ARM64, Itanium or Alpha 64 machine, also in a 32-bit process. */
  static ARCHITECTURE GetHostArchitecture();
  /* The ISO 639 language ("en") and ISO 3166 country ("US") names of a locale identifier
     (0x0409), cut to the capacity. An unknown locale leaves the buffer untouched. Never null:
     return the buffer. */
  static LC_WCHAR* GetHostLanguage(uint32_t localeId, LC_WCHAR* buffer, uint32_t capacity);
  static LC_WCHAR* GetHostCountry(uint32_t localeId, LC_WCHAR* buffer, uint32_t capacity);
  /* Whether the computer is a terminal server (multi-session); asked once per process. */
  static bool IsRunningWindowsTerminalServer();
};

}  // namespace Client
}  // namespace PlexonServer
}  // namespace Tarnell

#endif

/* The most used facts with status codes (<tarnell/status.h>). Each returns -126 for a null buffer
   or a capacity of 0 or less; otherwise it empties the buffer and returns 0 when the operation
   answered (possibly with an empty text, as for an identifier asked with a capacity below 42),
   or 0x8000 when it failed. Capacities are signed, as in the other exports. */

/* HostInfo::GetHostName. */
LC_API int32_t LC_CALL LicenseClient_GetComputerName(LC_WCHAR* buffer, int32_t capacity);
/* HostInfo::GetHostArchitecture: 0 for a 32-bit, 1 for a 64-bit host. */
LC_API int32_t LC_CALL LicenseClient_GetComputerArchitecture(void);
/* HostInfo::GetOSVersion. */
LC_API int32_t LC_CALL LicenseClient_GetOSVersion(LC_WCHAR* buffer, int32_t capacity);
/* HostInfo::GetHostSID of the given host name; 0x8000 for a null or empty name. */
LC_API int32_t LC_CALL LicenseClient_GetComputerSID(const LC_WCHAR* hostName, LC_WCHAR* buffer,
                                                    int32_t capacity);
/* HostInfo::GetUserNameW. */
LC_API int32_t LC_CALL LicenseClient_GetComputerUserName(LC_WCHAR* buffer, int32_t capacity);
/* HostInfo::GetUserSID of the given user name; 0x8000 for a null or empty name. */
LC_API int32_t LC_CALL LicenseClient_GetComputerUserSID(const LC_WCHAR* userName, LC_WCHAR* buffer,
                                                        int32_t capacity);

#endif
