// HostInfo: the names and identifiers of the computer and the account, in the order, with the
// limits and the messages every caller relies on. The facts themselves come from the platform.
#include <tarnell/host_info.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "base/checked_format.h"
#include "base/no_destructor.h"
#include "base/status_codes.h"
#include "base/text.h"
#include "base/wide.h"
#include "config/store_key.h"
#include "logging/log.h"
#include "platform/environment.h"
#include "platform/host_facts.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "util/encodings.h"
#include "util/export_guard.h"

namespace Client = Tarnell::PlexonServer::Client;
using Client::HostInfo;
using korvex::CopyCut;
using korvex::FromPublic;
using korvex::Guarded;
using korvex::kFailure;
using korvex::kOk;
namespace platform = korvex::platform;

// Minus one means the system has not been asked yet; after the first call of
// IsRunningWindowsTerminalServer it holds 0 or 1 for the rest of the process.
int32_t HostInfo::m_runningTS = -1;

namespace {

// Hash rounds per name; the same count is used on a cache miss and for a null name, so a kept
// answer matches a freshly hashed one.
constexpr int kSidIterations = 17;
// SidByHash refuses smaller buffers and leaves them empty.
constexpr uint32_t kMinSidCapacity = 42;
// GetUserSID cuts a longer user name to this many units before it strips the domain, so the hashed
// text is bounded.
constexpr std::size_t kUserNameForSid = 260;
constexpr uint32_t kUserNameWork = 512;
// Room for the textual SID without sub-authorities; GetTextualSid adds kSidTextPerSubAuthority per
// sub-authority, so five sub-authorities need 28 + 5 * 12 = 88 units.
constexpr uint32_t kBaseSidText = 28;
constexpr uint32_t kSidTextPerSubAuthority = 12;

// Suite bits of the version information.
constexpr uint16_t kSuiteTerminal = 0x0010;
constexpr uint16_t kSuiteSingleUserTerminal = 0x0100;

// Processor architectures of 64-bit machines.
constexpr uint16_t kProcessorItanium = 6;
constexpr uint16_t kProcessorAlpha64 = 7;
constexpr uint16_t kProcessorX64 = 9;
constexpr uint16_t kProcessorArm64 = 12;

// Goes through the current services, so the test overrides can replace the platform's answer; 0
// means success.
uint32_t AccountName(std::u16string& name) {
  return platform::CurrentServices().hostFacts.accountName(name);
}

// The identifiers hashed so far, by name: every run of a process hashes the same host and user
// names again, 17 rounds each. The hash is a function of the name alone, so an answer holds for
// the process's life; the number kept is bounded, since a server meters the runs of many users.
class HashedNames {
 public:
  // Returns a copy, so the caller holds the text after the lock is released and even if Keep
  // clears the map meanwhile.
  std::optional<std::u16string> Find(std::u16string_view name) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = kept_.find(std::u16string(name));
    if (found == kept_.end()) return std::nullopt;
    return found->second;
  }
  void Keep(std::u16string_view name, std::u16string_view sid) {
    std::lock_guard<std::mutex> guard(lock_);
    // Reaching the bound drops every kept answer at once rather than evicting one; the new name is
    // then the only entry, and later misses simply hash again.
    if (kept_.size() >= kMost) kept_.clear();
    // Overwriting is harmless, since two threads that hashed the same name produce the same text.
    kept_.insert_or_assign(std::u16string(name), std::u16string(sid));
  }

 private:
  static constexpr std::size_t kMost = 256;
  std::mutex lock_;
  std::unordered_map<std::u16string, std::u16string> kept_;
};

HashedNames& Hashed() {
  // Never destroyed, so members called during process shutdown still find a live cache.
  static korvex::NoDestructor<HashedNames> hashed;
  return *hashed;
}

uint32_t ComputerDnsName(std::u16string& name) {
  return platform::CurrentServices().hostFacts.computerDnsName(name);
}

// Clamps a size for the "%d" log arguments, which take a 32-bit signed value.
int32_t ToInt(std::size_t value) {
  return value > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(value);
}

// The outcome of one environment source of GetHostName.
enum class EnvironmentHost { Missing, TooLong, Found };

// Reads the variable into the buffer under the length rule: a value longer than the capacity is
// refused, a value as long as the capacity loses its last character to the terminator. An empty
// value counts as missing.
EnvironmentHost HostFromEnvironment(const char16_t* variable, char16_t* out, uint32_t capacity,
                                    std::u16string& value) {
  if (!platform::GetEnvironmentText(variable, value) || value.empty()) {
    return EnvironmentHost::Missing;
  }
  if (value.size() > capacity) return EnvironmentHost::TooLong;
  CopyCut(out, capacity, value);
  return EnvironmentHost::Found;
}

// The normalised forms that are hashed, lower-cased unit by unit.
std::u16string Lowered(std::u16string_view text) {
  std::u16string lowered(text);
  for (char16_t& unit : lowered)
    unit = korvex::ToLower(unit);
  return lowered;
}

// A buffer counts as given only with room for at least the terminator.
bool Given(const char16_t* out, uint32_t capacity) {
  return out && capacity > 0;
}

// A member's guard: an exception is logged and answered with `failure`, and a caller's buffer is
// left empty, so that no exception reaches the host and no partial text is left behind.
template <class Body, class Result = std::invoke_result_t<Body>>
Result GuardedMember(const char16_t* where, LC_WCHAR* buffer, uint32_t capacity,
                     std::type_identity_t<Result> failure, Body&& body) noexcept {
  // The type_identity_t on `failure` keeps Result deduced from the body alone, so nullptr can
  // stand for a null LC_WCHAR* answer.
  return korvex::GuardedOr(where, std::forward<Body>(body), [&]() noexcept {
    if (Given(FromPublic(buffer), capacity)) FromPublic(buffer)[0] = u'\0';
    return failure;
  });
}

}  // namespace

// Assignment copies nothing and keeps the target as it is.
HostInfo& HostInfo::operator=(const HostInfo&) {
  return *this;
}

LC_WCHAR* HostInfo::GetUserNameW(LC_WCHAR* buffer, uint32_t capacity) {
  return GuardedMember(u"HostInfo::GetUserNameW", buffer, capacity, nullptr, [&]() -> LC_WCHAR* {
    char16_t* out = FromPublic(buffer);
    if (!Given(out, capacity)) return nullptr;
    out[0] = u'\0';
    std::u16string name;
    // An account lookup error returns the buffer with empty text rather than null, unlike a name
    // that is too long.
    if (const uint32_t error = AccountName(name); error != 0) {
      korvex::log::Error(u"Unable to get user name (GLE=%d)", static_cast<int32_t>(error));
      return buffer;
    }
    // The name plus its terminator must fit; a name of exactly `capacity` units is refused here,
    // not cut.
    if (name.size() + 1 > capacity) {
      korvex::log::Error(u"GetUserName: UserName is too long(%d)", ToInt(name.size() + 1));
      return nullptr;
    }
    CopyCut(out, capacity, name);
    korvex::log::Info(u"GetUserName: GetUserName: '%s'", name);
    return buffer;
  });
}

// Strips any domain prefix from the account name, keeping only the part after the first backslash.
LC_WCHAR* HostInfo::GetShortUserName(LC_WCHAR* buffer, uint32_t capacity) {
  // Never null, also after an exception.
  return GuardedMember(u"HostInfo::GetShortUserName", buffer, capacity, buffer, [&] {
    // A failed lookup still returns the buffer, so callers read empty or partial text instead of a
    // null pointer.
    if (!GetUserNameW(buffer, capacity)) return buffer;
    char16_t* text = FromPublic(buffer);
    const std::u16string_view name(text);
    const std::size_t slash = name.find(u'\\');
    if (slash != std::u16string_view::npos) {
      const std::size_t rest = name.size() - slash - 1;
      // Moves the part after the backslash and its terminator to the front in place; memmove
      // because source and target overlap, e.g. "DOM\User1" becomes "User1".
      std::memmove(text, text + slash + 1, (rest + 1) * sizeof(char16_t));
    }
    return buffer;
  });
}

// Tries the sources in a fixed order: CLIENTNAME on a terminal server, then the computer's DNS
// name, then COMPUTERNAME, and finally a fixed placeholder, so a given buffer never comes back
// empty unless a source is too long.
LC_WCHAR* HostInfo::GetHostName(LC_WCHAR* buffer, uint32_t capacity) {
  return GuardedMember(u"HostInfo::GetHostName", buffer, capacity, nullptr, [&]() -> LC_WCHAR* {
    char16_t* out = FromPublic(buffer);
    if (!Given(out, capacity)) return nullptr;
    out[0] = u'\0';
    std::u16string value;

    // On a terminal server the client's computer name is preferred, so each session is metered
    // under the machine its user sits at.
    if (IsRunningWindowsTerminalServer()) {
      switch (HostFromEnvironment(u"CLIENTNAME", out, capacity, value)) {
        case EnvironmentHost::TooLong:
          korvex::log::Error(
              u"GetHostName: from CLIENTNAME (Terminal Server) is too long(%d): '%s'",
              ToInt(value.size()), value);
          return nullptr;
        case EnvironmentHost::Found:
          korvex::log::Info(u"GetHostName: from CLIENTNAME (Terminal Server): '%s'", out);
          return buffer;
        case EnvironmentHost::Missing:
          break;
      }
    }

    // An error or an empty DNS name falls through to COMPUTERNAME, but a name that does not fit
    // ends the search with null.
    if (const uint32_t error = ComputerDnsName(value); error != 0) {
      korvex::log::Error(u"Unable to get host name via GetComputerName (GLE=%d)",
                         static_cast<int32_t>(error));
    } else if (value.size() + 1 > capacity) {
      korvex::log::Error(u"GetHostName: GetComputerName is too long(%d)", ToInt(value.size() + 1));
      return nullptr;
    } else if (!value.empty()) {
      CopyCut(out, capacity, value);
      korvex::log::Info(u"GetHostName: GetComputerName: '%s'", out);
      return buffer;
    }

    switch (HostFromEnvironment(u"COMPUTERNAME", out, capacity, value)) {
      case EnvironmentHost::TooLong:
        korvex::log::Error(u"GetHostName: from COMPUTERNAME is too long(%d): '%s'",
                           ToInt(value.size()), value);
        return nullptr;
      case EnvironmentHost::Found:
        korvex::log::Info(u"GetHostName: from COMPUTERNAME: '%s'", out);
        return buffer;
      case EnvironmentHost::Missing:
        break;
    }
    // Reached only when every source is missing or empty.
    CopyCut(out, capacity, u"Unknown.Hostname");
    korvex::log::Error(u"Unknown hostname in GetHostName");
    return buffer;
  });
}

LC_WCHAR* HostInfo::GetHostSID(const LC_WCHAR* hostName, LC_WCHAR* buffer, uint32_t capacity) {
  return GuardedMember(u"HostInfo::GetHostSID", buffer, capacity, nullptr, [&]() -> LC_WCHAR* {
    char16_t* out = FromPublic(buffer);
    if (!Given(out, capacity)) return nullptr;
    out[0] = u'\0';
    const char16_t* host = FromPublic(hostName);
    if (!host || !*host) {
      korvex::log::Error(u"No host name when looking for SID");
      return nullptr;
    }
    const std::u16string_view full(host);
    // Keeps the text before the first dot, e.g. "Build-7.lan" becomes "Build-7", which is then
    // lowered to "build-7", so differently qualified or cased forms of one host hash alike.
    const std::u16string reduced(full.substr(0, full.find(u'.')));
    korvex::log::Info(u"Getting Host SID for full host '%s'", host);
    korvex::log::Info(u"Getting Host SID for reduced host '%s'", reduced);
    // A failure leaves the buffer empty, and that is the answer.
    SidByHash(korvex::ToPublic(Lowered(reduced).c_str()), buffer, capacity);
    return buffer;
  });
}

LC_WCHAR* HostInfo::GetUserSID(const LC_WCHAR* userName, LC_WCHAR* buffer, uint32_t capacity) {
  return GuardedMember(u"HostInfo::GetUserSID", buffer, capacity, nullptr, [&]() -> LC_WCHAR* {
    char16_t* out = FromPublic(buffer);
    if (!Given(out, capacity)) return nullptr;
    out[0] = u'\0';
    const char16_t* user = FromPublic(userName);
    if (!user || !*user) {
      korvex::log::Error(u"No user name when looking for SID");
      return nullptr;
    }
    korvex::log::Info(u"Getting User SID for'%s'", user);
    // WideLength bounds the view by the terminator so the 260-unit cut can apply before the domain
    // is removed.
    std::u16string_view name(user, korvex::WideLength(user));
    name = name.substr(0, kUserNameForSid);
    if (const std::size_t slash = name.find(u'\\'); slash != std::u16string_view::npos) {
      // Only the part after the first backslash within the cut remains, e.g. "DOM\User1" hashes as
      // "user1".
      name.remove_prefix(slash + 1);
    }
    SidByHash(korvex::ToPublic(Lowered(name).c_str()), buffer, capacity);
    return buffer;
  });
}

// Answers repeated names from the cache; only a successful hash is kept, so a failed one is tried
// again next time.
int32_t HostInfo::SidByHash(const LC_WCHAR* name, LC_WCHAR* buffer, uint32_t capacity) {
  return GuardedMember(u"HostInfo::SidByHash", buffer, capacity, kFailure, [&] {
    char16_t* out = FromPublic(buffer);
    if (!Given(out, capacity)) return kFailure;
    if (capacity < kMinSidCapacity) {
      out[0] = u'\0';
      return kFailure;
    }
    const char16_t* text = FromPublic(name);
    if (!text) return korvex::HashToBase64(out, capacity, text, kSidIterations);
    if (const std::optional<std::u16string> kept = Hashed().Find(text);
        kept && kept->size() < capacity) {
      CopyCut(out, capacity, *kept);
      return kOk;
    }
    const int32_t status = korvex::HashToBase64(out, capacity, text, kSidIterations);
    if (status == kOk) Hashed().Keep(text, out);
    return status;
  });
}

// On success *sid holds a SID from the platform that the caller must release with FreeSid; on
// every failure after the null checks it is null.
int32_t HostInfo::SidFromAccount(void** sid, const LC_WCHAR* accountName) {
  return Guarded(u"HostInfo::SidFromAccount", kFailure, [&] {
    if (!accountName) {
      korvex::log::Error(u"No account name when looking for SID");
      return kFailure;
    }
    if (!sid) return kFailure;
    *sid = nullptr;
    // This inner catch logs the exception's own text; the outer guard still catches anything
    // thrown while logging.
    try {
      void* found = nullptr;
      if (const uint32_t error = platform::AccountSid(FromPublic(accountName), &found);
          error != 0) {
        korvex::log::Debug(u"LookupAccountName() failed. (GLE=%d)", static_cast<int32_t>(error));
        return kFailure;
      }
      *sid = found;
      return kOk;
    } catch (const std::exception& e) {
      // The lookup's own message; anything else, or a failure to write it, goes to the guard.
      korvex::log::Error(u"exception getting SID '%s'", korvex::Utf8ToUtf16(e.what()));
      return kFailure;
    }
  });
}

void HostInfo::FreeSid(void* sid) {
  Guarded(u"HostInfo::FreeSid", [&] { platform::FreeAccountSid(sid); });
}

// Follows the size-query pattern: a null buffer or a too-small *size gets the required size
// written back and a null answer, so callers ask once for the size and again with a buffer.
LC_WCHAR* HostInfo::GetTextualSid(const void* sid, LC_WCHAR* buffer, uint32_t* size) {
  char16_t* out = FromPublic(buffer);
  // Worked out before the body runs so that the failure path can clear the buffer without touching
  // a null pointer or zero size.
  const bool given = out && size && *size > 0;
  return korvex::GuardedOr(
      u"HostInfo::GetTextualSid",
      [&]() -> LC_WCHAR* {
        if (given) out[0] = u'\0';
        platform::SidParts parts;
        if (!sid || !platform::ReadSid(sid, parts)) {
          korvex::log::Error(u"Trying to get text for invalid SID");
          return nullptr;
        }
        const uint32_t required =
            kBaseSidText +
            kSidTextPerSubAuthority * static_cast<uint32_t>(parts.subAuthorities.size());
        if (!size) return nullptr;
        if (!out) {
          *size = required;
          return nullptr;
        }
        if (*size < required) {
          *size = required;
          // Marks the platform's last error as an insufficient buffer, as callers of the
          // size-query pattern check for.
          platform::ReportInsufficientBuffer();
          return nullptr;
        }
        const uint8_t* a = parts.authority;
        char16_t part[32];
        korvex::FormatTo(part, std::size(part), u"S-%lu-", 1u);
        std::u16string text = part;
        // A top-level authority with either of its two high bytes set is written as twelve hex
        // digits; otherwise the low four bytes are read big-endian as one decimal number, e.g.
        // bytes 0,0,0,0,1,2 give 258.
        if (a[0] != 0 || a[1] != 0) {
          korvex::FormatTo(part, std::size(part), u"0x%02hx%02hx%02hx%02hx%02hx%02hx", a[0], a[1],
                           a[2], a[3], a[4], a[5]);
        } else {
          const uint32_t value = (static_cast<uint32_t>(a[2]) << 24) |
                                 (static_cast<uint32_t>(a[3]) << 16) |
                                 (static_cast<uint32_t>(a[4]) << 8) | a[5];
          korvex::FormatTo(part, std::size(part), u"%lu", value);
        }
        text += part;
        for (const uint32_t subAuthority : parts.subAuthorities) {
          korvex::FormatTo(part, std::size(part), u"-%lu", subAuthority);
          text += part;
        }
        // The required size was checked above, so the cut here only guards against sizing that
        // disagrees with the formatted text.
        CopyCut(out, *size, text);
        return buffer;
      },
      [&]() noexcept -> LC_WCHAR* {
        if (given) out[0] = u'\0';
        return nullptr;
      });
}

// Looks up the current account's SID and renders it as text, refusing buffers too small for it
// before writing anything.
LC_WCHAR* HostInfo::GetUserSIDString(LC_WCHAR* buffer, uint32_t capacity) {
  const auto text = [&]() -> LC_WCHAR* {
    char16_t name[kUserNameWork];
    // The name goes into a local work buffer, so the caller's buffer is never used for it.
    if (!GetUserNameW(korvex::ToPublic(name), kUserNameWork)) return nullptr;
    char16_t* out = FromPublic(buffer);
    if (!Given(out, capacity)) return nullptr;
    out[0] = u'\0';
    if (name[0] == u'\0') {
      korvex::log::Error(u"No user name when looking for SID");
      return nullptr;
    }
    korvex::log::Info(u"Getting User SID for'%s'", name);
    void* sid = nullptr;
    if (SidFromAccount(&sid, korvex::ToPublic(name)) != kOk) {
      korvex::log::Error(u"GetUserSIDString() failed.");
      return nullptr;
    }
    // Freed on every path from here, also when something throws.
    const struct Owned {
      void* held;
      ~Owned() { FreeSid(held); }
    } owned{sid};
    uint32_t required = 0;
    // A null buffer asks only for the size; `required` stays 0 if the SID cannot be read.
    GetTextualSid(sid, nullptr, &required);
    // One extra unit of room is demanded beyond the size GetTextualSid reports.
    if (required + 1 > capacity) {
      korvex::log::Error(u"GetUserSID: SID is too long(%d)", static_cast<int32_t>(required + 1));
      return nullptr;
    }
    uint32_t size = capacity;
    return GetTextualSid(sid, buffer, &size);
  };
  return GuardedMember(u"HostInfo::GetUserSIDString", buffer, capacity, nullptr, text);
}

// Writes six dot-joined numbers, the six-number form that IsOSVersionText accepts; an unreadable
// version gives "0.0.0.0.0.0".
LC_WCHAR* HostInfo::GetOSVersion(LC_WCHAR* buffer, uint32_t capacity) {
  // Never null, also after an exception.
  return GuardedMember(u"HostInfo::GetOSVersion", buffer, capacity, buffer, [&] {
    char16_t* out = FromPublic(buffer);
    if (!Given(out, capacity)) return buffer;
    out[0] = u'\0';
    platform::OsVersion version;
    platform::ReadOsVersion(version);  // unreadable: every number 0
    korvex::FormatTo(out, capacity, u"%d.%d.%d.%d.%d.%d", static_cast<int32_t>(version.major),
                     static_cast<int32_t>(version.minor), static_cast<int32_t>(version.productType),
                     static_cast<int32_t>(version.suiteMask),
                     static_cast<int32_t>(version.servicePackMajor),
                     static_cast<int32_t>(version.servicePackMinor));
    return buffer;
  });
}

HostInfo::ARCHITECTURE HostInfo::GetHostArchitecture() {
  // An exception reports the 32-bit answer.
  return Guarded(u"HostInfo::GetHostArchitecture", ARCHITECTURE_32BIT, [] {
    switch (platform::NativeProcessorArchitecture()) {
      case kProcessorItanium:
      case kProcessorAlpha64:
      case kProcessorX64:
      case kProcessorArm64:
      // Any other processor the platform marks as 64-bit also counts.
      case platform::kOther64BitProcessor:
        return ARCHITECTURE_64BIT;
      default:
        return ARCHITECTURE_32BIT;
    }
  });
}

namespace {

LC_WCHAR* LocaleNameInto(uint32_t localeId, platform::LocaleField field, LC_WCHAR* buffer,
                         uint32_t capacity) {
  // An empty name stands for an unknown locale or field.
  const std::u16string name = platform::LocaleName(localeId, field);
  if (name.empty()) return buffer;  // unknown: the buffer is left as it was
  if (Given(FromPublic(buffer), capacity)) CopyCut(FromPublic(buffer), capacity, name);
  return buffer;
}

}  // namespace

LC_WCHAR* HostInfo::GetHostLanguage(uint32_t localeId, LC_WCHAR* buffer, uint32_t capacity) {
  // As for an unknown locale, the buffer is left as it was.
  return Guarded(u"HostInfo::GetHostLanguage", buffer, [&] {
    return LocaleNameInto(localeId, platform::LocaleField::Language, buffer, capacity);
  });
}

LC_WCHAR* HostInfo::GetHostCountry(uint32_t localeId, LC_WCHAR* buffer, uint32_t capacity) {
  return Guarded(u"HostInfo::GetHostCountry", buffer, [&] {
    return LocaleNameInto(localeId, platform::LocaleField::Country, buffer, capacity);
  });
}

namespace {

// Asks the system once: 0 or 1, with the messages of each way of asking.
int32_t DetectTerminalServer(const platform::OsVersion& version) {
  // Terminal services exist only on the NT family, so other systems answer 0 without further
  // checks.
  if (!version.nt) {
    korvex::log::Info(u"Not NT so no terminal server");
    return 0;
  }
  // NT4 records the installed suites as a multi-string registry value, not in the version
  // information.
  if (version.major == 4) {
    korvex::log::Info(u"Checking for terminal server on NT4");
    korvex::StoreKey key;
    if (key.Open(platform::RegistryRoot::LocalMachine,
                 u"System\\CurrentControlSet\\Control\\ProductOptions", false) != 0) {
      return 0;
    }
    uint32_t type = 0;
    // The first query passes no buffer and only reads the value's type and byte size.
    uint32_t bytes = 0;
    if (key.QueryValue(u"ProductSuite", &type, nullptr, &bytes) != 0 ||
        type != platform::kRegMultiSz || bytes < sizeof(char16_t)) {
      return 0;
    }
    // Two extra terminators, so that a value stored without its own still ends.
    std::u16string suites(bytes / sizeof(char16_t) + 2, u'\0');
    // Every failure while reading counts as "not a terminal server".
    if (key.QueryValue(u"ProductSuite", &type, suites.data(), &bytes) != 0) return 0;
    // Walks the null-separated strings until the empty string that ends the list.
    for (const char16_t* each = suites.c_str(); *each; each += korvex::WideLength(each) + 1) {
      if (std::u16string_view(each) == u"Terminal Server") {
        korvex::log::Info(u"Running terminal server on NT4");
        return 1;
      }
    }
    return 0;
  }
  if (version.major >= 5) {
    korvex::log::Info(u"Checking for terminal server on 2K");
    const std::optional<bool> terminal = platform::SystemHasSuite(kSuiteTerminal);
    // A system that cannot answer the suite question counts as not a terminal server.
    if (!terminal) return 0;
    // Every system since XP reports terminal services, also with one session at a time; only
    // without the single-user suite is it a terminal (application) server.
    const std::optional<bool> singleUser = platform::SystemHasSuite(kSuiteSingleUserTerminal);
    // An unanswered single-user query counts as not single-user, so the terminal answer alone
    // decides.
    const int32_t answer = *terminal && !singleUser.value_or(false) ? 1 : 0;
    korvex::log::Info(u"Running terminal server on 2K = %d", answer);
    return answer;
  }
  return 0;
}

}  // namespace

// The answer is cached in m_runningTS after the first call, so the registry and suite checks run
// once per process.
bool HostInfo::IsRunningWindowsTerminalServer() {
  return Guarded(u"HostInfo::IsRunningWindowsTerminalServer", false, [] {
    // The exported member is a plain integer; atomic accesses make concurrent first calls, which
    // store the same answer, a defined race.
    std::atomic_ref<int32_t> state(m_runningTS);
    const int32_t known = state.load(std::memory_order_relaxed);
    if (known != -1) return known != 0;
    platform::OsVersion version;
    platform::ReadOsVersion(version);
    // Storing 0 before detecting means a detection that throws, or any call made while it runs,
    // sees 0, and the guard's false answer is never retried.
    state.store(0, std::memory_order_relaxed);
    const int32_t answer = DetectTerminalServer(version);
    state.store(answer, std::memory_order_relaxed);
    return answer != 0;
  });
}
