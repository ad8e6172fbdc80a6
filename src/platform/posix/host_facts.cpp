#include "platform/host_facts.h"

#include <netdb.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "base/locale_ids.h"
#include "base/no_destructor.h"
#include "base/text.h"

namespace korvex::platform {

namespace {

// The layout that AccountSid writes and ReadSid reads: byte 0 is the revision, byte 1 the
// sub-authority count, bytes 2 to 7 the authority, then four bytes for each sub-authority.
constexpr uint8_t kSidRevision = 1;
constexpr uint8_t kMaxSubAuthorities = 15;
constexpr std::size_t kSidHeader = 8;  // revision, count, six authority bytes
// The Samba form of a Unix user's identifier: S-1-22-1-<uid>.
constexpr uint8_t kUnixUserAuthority = 22;
constexpr uint32_t kUnixUserKind = 1;

// A failing call can leave errno at 0, and the fallback keeps that failure from reading as
// success.
uint32_t ErrorOr(int error, int fallback) {
  return static_cast<uint32_t>(error != 0 ? error : fallback);
}

// gethostname(), terminated even where the name filled the buffer.
uint32_t LocalHostName(std::string& name) {
  // The buffer is one byte longer than gethostname may fill and starts zeroed, so the text stays
  // terminated even when a name is cut at 256 bytes.
  char buffer[256 + 1] = {};
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return ErrorOr(errno, EINVAL);
  name = buffer;
  return name.empty() ? static_cast<uint32_t>(ENOENT) : 0;
}

// A name without a dot comes back whole, because find gives npos and substr then takes everything.
std::string_view FirstLabel(std::string_view name) {
  return name.substr(0, name.find('.'));
}

// This computer's account domain: the host name up to its first dot, upper-cased.
uint32_t AccountDomain(std::u16string& domain) {
  std::string host;
  if (const uint32_t error = LocalHostName(host)) return error;
  // For example, the host name box7.lan gives the domain BOX7.
  domain = Utf8ToUtf16(FirstLabel(host));
  for (char16_t& unit : domain)
    unit = ToUpper(unit);
  return 0;
}

struct PasswdUser {
  std::string name;
  uid_t uid = 0;
};

// The last successful answer of a name-service lookup and the question it answered: every product
// run asks for the same user and host names, and the name service (files, or a directory or DNS
// server) is asked again only when the question changes. Never destroyed: runs may complete while
// the process exits.
template <class Question, class Answer>
class LastAnswer {
 public:
  // `lookup(answer)` returns 0 or an error, which is not kept.
  template <class Lookup>
  uint32_t Find(const Question& question, Answer& answer, Lookup lookup) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      // Only one question is kept, and a different question replaces the earlier pair once its own
      // lookup succeeds.
      if (kept_ && kept_->first == question) {
        answer = kept_->second;
        return 0;
      }
    }
    // The lock is not held during the lookup, so two threads asking a new question at once may
    // both query the name service; the later success overwrites the kept pair.
    const uint32_t error = lookup(answer);
    // A failure is not kept, so the next call with the same question asks again.
    if (error == 0) {
      std::lock_guard<std::mutex> guard(lock_);
      kept_.emplace(question, answer);
    }
    return error;
  }

 private:
  std::mutex lock_;
  std::optional<std::pair<Question, Answer>> kept_;
};

template <class Question, class Answer>
LastAnswer<Question, Answer>& Kept() {
  // There is one instance per type pair: uid to user for AccountName, user name to user for
  // AccountSid, and host to canonical name for ComputerDnsName.
  static NoDestructor<LastAnswer<Question, Answer>> kept;
  return *kept;
}

// Runs a reentrant passwd lookup with a buffer that grows while the entry does not fit, and keeps
// the user's name and number. Returns 0, or the error (ENOENT when there is no such entry).
template <class Lookup>
uint32_t FindPasswdUser(Lookup lookup, PasswdUser& user) {
  const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // The buffer starts at the system's size hint, or at 1024 bytes when sysconf gives no positive
  // hint.
  std::string buffer(hint > 0 ? static_cast<std::size_t>(hint) : 1024, '\0');
  constexpr std::size_t kLargest = 1 << 20;
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    const int error = lookup(&entry, buffer.data(), buffer.size(), &found);
    // Each ERANGE doubles the buffer while it is below 1 MiB. Starting from 1024 bytes that allows
    // at most ten doublings, and an ERANGE at 1 MiB is returned as the error.
    if (error == ERANGE && buffer.size() < kLargest) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0) return static_cast<uint32_t>(error);
    // A successful call that found no entry means there is no such user.
    if (!found || !found->pw_name) return static_cast<uint32_t>(ENOENT);
    user.name = found->pw_name;
    user.uid = found->pw_uid;
    return 0;
  }
}

// Pairs a uname machine prefix with the architecture code that NativeProcessorArchitecture returns
// for it.
struct Machine {
  const char* name;
  uint16_t architecture;
};

// uname machine names, by prefix where a family shares one.
constexpr Machine kMachines[] = {
    {"x86_64", 9},
    {"amd64", 9},
    {"aarch64", 12},
    {"arm64", 12},
    {"ia64", 6},
    {"alpha", 7},
    {"i386", 0},
    {"i486", 0},
    {"i586", 0},
    {"i686", 0},
    {"x86", 0},
    {"arm", 5},
    {"ppc64", kOther64BitProcessor},
    {"s390x", kOther64BitProcessor},
    {"riscv64", kOther64BitProcessor},
    {"sparc64", kOther64BitProcessor},
    {"mips64", kOther64BitProcessor},
    {"loongarch64", kOther64BitProcessor},
};

// The leading decimal number of the text at `at`, advancing past it and one following dot.
uint32_t NextNumber(const char*& at) {
  // Every step clamps the value at 0x7FFFFFFF, so a long run of digits cannot overflow and the
  // result stays within the signed 32-bit range.
  uint64_t value = 0;
  while (*at >= '0' && *at <= '9') {
    value = value * 10 + static_cast<uint64_t>(*at++ - '0');
    if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;
  }
  // Only one dot is skipped. Any other character stops the parse there, and later calls return 0.
  if (*at == '.') ++at;
  return static_cast<uint32_t>(value);
}

}  // namespace

uint32_t AccountName(std::u16string& name) {
  name.clear();
  std::u16string domain;
  if (const uint32_t error = AccountDomain(domain)) return error;
  const uid_t uid = ::geteuid();
  PasswdUser user;
  // Cached by uid, so repeated calls read the passwd database once for each effective user.
  const uint32_t error = Kept<uid_t, PasswdUser>().Find(uid, user, [uid](PasswdUser& answer) {
    return FindPasswdUser(
        [uid](passwd* entry, char* buffer, std::size_t size, passwd** found) {
          return ::getpwuid_r(uid, entry, buffer, size, found);
        },
        answer);
  });
  if (error != 0) return error;
  name = domain + u"\\" + Utf8ToUtf16(user.name);
  return 0;
}

uint32_t ComputerDnsName(std::u16string& name) {
  name.clear();
  std::string host;
  if (const uint32_t error = LocalHostName(host)) return error;
  std::string canonical;
  // The lookup's result is ignored. When getaddrinfo fails, canonical stays empty and the plain
  // host name is returned.
  Kept<std::string, std::string>().Find(host, canonical, [&host](std::string& answer) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return 1u;
    if (found && found->ai_canonname) answer = found->ai_canonname;
    ::freeaddrinfo(found);
    return 0u;
  });
  // The canonical name is used only when its first label matches the host's, ignoring case. For
  // example, box7 resolving to BOX7.lan gives BOX7.lan, while a canonical name with a different
  // first label falls back to box7.
  const bool sameHost = !canonical.empty() && EqualsNoCase(Utf8ToUtf16(FirstLabel(canonical)),
                                                           Utf8ToUtf16(FirstLabel(host)));
  name = Utf8ToUtf16(sameHost ? canonical : host);
  return 0;
}

bool ReadOsVersion(OsVersion& version) {
  version = {};
  utsname system{};
  if (::uname(&system) != 0) return false;
  const char* at = system.release;
  // For example, the release 5.15.3-generic gives 5, 15 and 3, while the release 6.1 gives 0 for
  // the third field because the parse stops at the end.
  version.major = NextNumber(at);
  version.minor = NextNumber(at);
  version.servicePackMajor = NextNumber(at);
  version.productType = 1;
  return true;
}

// Every suite is reported as absent, never as unknown, because the optional always holds false.
std::optional<bool> SystemHasSuite(uint16_t) {
  return false;
}

uint16_t NativeProcessorArchitecture() {
  utsname system{};
  if (::uname(&system) != 0) return 0xFFFF;
  const std::string_view machine = system.machine;
  // The first prefix match in table order wins, so x86_64 has to come before x86 and arm64 before
  // arm; a machine such as armv7l matches arm. No match, like a failing uname, gives 0xFFFF.
  for (const Machine& known : kMachines) {
    if (machine.starts_with(known.name)) return known.architecture;
  }
  return 0xFFFF;
}

std::u16string LocaleName(uint32_t localeId, LocaleField field) {
  const LocaleNames* locale = FindLocale(localeId);
  // An id that FindLocale does not know gives an empty string for either field.
  if (!locale) return {};
  return field == LocaleField::Language ? locale->language : locale->country;
}

uint32_t ThreadLocaleId() {
  constexpr uint32_t kDefault = 0x0409;
  // The first variable that is set and non-empty decides. If its value is not a known locale name,
  // the default is returned without looking at the later variables.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (!value || !*value) continue;
    const uint32_t id = LocaleIdFromName(Utf8ToUtf16(value));
    return id != 0 ? id : kDefault;
  }
  return kDefault;
}

uint32_t AccountSid(const char16_t* account, void** sid) {
  *sid = nullptr;
  if (!account) return static_cast<uint32_t>(EINVAL);
  std::u16string_view user(account);
  if (const std::size_t slash = user.find(u'\\'); slash != std::u16string_view::npos) {
    std::u16string domain;
    if (const uint32_t error = AccountDomain(domain)) return error;
    if (!EqualsNoCase(user.substr(0, slash), domain)) return static_cast<uint32_t>(ENOENT);
    user.remove_prefix(slash + 1);
  }
  if (user.empty()) return static_cast<uint32_t>(ENOENT);
  const std::string userName = Utf16ToUtf8(user);
  PasswdUser found;
  const uint32_t error =
      Kept<std::string, PasswdUser>().Find(userName, found, [&userName](PasswdUser& answer) {
        return FindPasswdUser(
            [&userName](passwd* entry, char* buffer, std::size_t size, passwd** result) {
              return ::getpwnam_r(userName.c_str(), entry, buffer, size, result);
            },
            answer);
      });
  if (error != 0) return error;

  const uint32_t subAuthorities[] = {kUnixUserKind, static_cast<uint32_t>(found.uid)};
  // The block is 8 header bytes plus two 4-byte sub-authorities, 16 bytes in all.
  const std::size_t size = kSidHeader + sizeof subAuthorities;
  auto* bytes = static_cast<uint8_t*>(std::calloc(1, size));
  if (!bytes) return static_cast<uint32_t>(ENOMEM);
  bytes[0] = kSidRevision;
  bytes[1] = static_cast<uint8_t>(std::size(subAuthorities));
  bytes[7] = kUnixUserAuthority;
  std::memcpy(bytes + kSidHeader, subAuthorities, sizeof subAuthorities);
  *sid = bytes;
  return 0;
}

void FreeAccountSid(void* sid) {
  std::free(sid);
}

bool ReadSid(const void* sid, SidParts& parts) {
  if (!sid) return false;
  const auto* bytes = static_cast<const uint8_t*>(sid);
  // Only the revision and the count are checked, and the count alone decides how many 4-byte
  // values after the header are read.
  if (bytes[0] != kSidRevision || bytes[1] > kMaxSubAuthorities) return false;
  std::memcpy(parts.authority, bytes + 2, sizeof parts.authority);
  parts.subAuthorities.resize(bytes[1]);
  for (std::size_t i = 0; i < parts.subAuthorities.size(); ++i) {
    std::memcpy(&parts.subAuthorities[i], bytes + kSidHeader + 4 * i, sizeof(uint32_t));
  }
  return true;
}

void ReportInsufficientBuffer() {
  // A buffer that proved too small is reported through errno as ERANGE.
  errno = ERANGE;
}

}  // namespace korvex::platform
