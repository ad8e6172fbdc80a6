// HostInfo and its exports: the host and user identifiers of normalised names, the user-name and
// host-name sources with their limits, the terminal-server question, security identifiers as
// text, the OS version, the architecture, locale names, and every refused buffer. Where the
// platform itself differs (where an account name comes from), a test says so and checks each
// target's own answer.
#include <tarnell/host_info.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <new>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "base/locale_ids.h"
#include "base/status_codes.h"
#include "base/text.h"
#include "base/wide.h"
#include "platform/host_facts.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "support/capture_logger.h"
#include "support/scoped_environment.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>
#endif

namespace korvex {
namespace {

using Tarnell::PlexonServer::Client::HostInfo;

// Severities the capture logger records. Texts and Messages report lines by these values, so a
// test that expects an Error line asks for kError and a trace line for kTrace.
constexpr int32_t kError = -1;
constexpr int32_t kInfo = -3;
constexpr int32_t kDebug = -4;
constexpr int32_t kTrace = -5;

// Identifiers computed independently with Python:
//   d = name.encode("utf-16-le"); 17 times d = hashlib.sha1(d).digest(); base64.b64encode(d)
constexpr char16_t kSidAlice[] = u"jRYFRSdcc1hzJYfoX62zjFqlQ50=";
// Each identifier is 28 characters, the length SidByHash is checked to produce. That is why every
// member and export here is given a capacity of 42 or more when a full identifier is expected.
constexpr char16_t kSidPc1[] = u"FbJUCWNakDNowyB+5KvS/cHVP70=";
constexpr char16_t kSidHost[] = u"F4NVRq1N6IhXB99BRABJJVX09BM=";
constexpr char16_t kSidSubAlice[] = u"OVWHjGz9bPcaz+pJC34WvSIpOLc=";  // "sub\alice"
constexpr char16_t kSidElise[] = u"kDbwYATVF/39869lcSNHM75RaLA=";     // "\u00e9lise"
constexpr char16_t kSidA255[] = u"AOmhYuokcsKcDLO4kgYUHphoGXk=";      // 255 x "a"
constexpr char16_t kSidB260[] = u"sP0NtYyrbB1jCWwo04YM6iSXG3U=";      // 260 x "b"

// A caller's buffer, filled with stale text so that every test sees what a call stored.
struct Buffer {
  // The array is larger than any capacity the tests pass (at most 600 in SidText, otherwise 512 or
  // less), so a call can never write past it.
  char16_t text[600];
  // Pre-filling with "stale" tells apart a refusal that leaves the buffer untouched (still
  // "stale") from one that empties it ("").
  Buffer() { CopyCut(text, u"stale"); }
  // The members answer this same pointer on success, so tests compare their result with w() to
  // tell success from a null failure.
  LC_WCHAR* w() { return ToPublic(text); }
  std::u16string str() const { return text; }
};

const LC_WCHAR* W(const char16_t* text) {
  return ToPublic(text);
}
// The pointer refers to the string's own storage, so it is valid only while that string lives.
// Callers pass case fields or literals that outlast the call.
const LC_WCHAR* W(const std::u16string& text) {
  return ToPublic(text.c_str());
}

// Used for SCOPED_TRACE and failure output, which take narrow text.
std::string Narrow(const std::u16string& text) {
  return Utf16ToUtf8(text);
}

// Platform facts answered by the test for as long as the object lives.
class ScopedHostFacts {
 public:
  // The lambda captures the parameter by reference, so it is valid only while this constructor
  // runs. It moves the facts into the services' hostFacts slot.
  explicit ScopedHostFacts(platform::HostFactServices facts)
      : services_([&facts](platform::Services& s) { s.hostFacts = std::move(facts); }) {}

 private:
  platform::testing::ScopedServices services_;
};

// A fact that always succeeds with code 0 and the given text. The text is captured by value, so
// the answer outlives the caller's string.
std::function<uint32_t(std::u16string&)> Answer(std::u16string text) {
  return [text](std::u16string& out) {
    out = text;
    return 0u;
  };
}

// A fact that empties its output and returns the code. The members report the code as
// "(GLE=code)", e.g. Fail(1722) gives "Unable to get user name (GLE=1722)".
std::function<uint32_t(std::u16string&)> Fail(uint32_t error) {
  return [error](std::u16string& out) {
    out.clear();
    return error;
  };
}

// The terminal-server answer for the life of the object (the member is public and exported).
class ScopedTerminalServer {
 public:
  // The previous value is saved before overwriting, so nested scopes unwind in reverse order. For
  // example, the fixture's 0 is restored after a test's own ScopedTerminalServer(1) ends.
  explicit ScopedTerminalServer(int32_t value) : saved_(HostInfo::m_runningTS) {
    HostInfo::m_runningTS = value;
  }
  ~ScopedTerminalServer() { HostInfo::m_runningTS = saved_; }
  // Copying is deleted so that no two objects restore the same saved value.
  ScopedTerminalServer(const ScopedTerminalServer&) = delete;
  ScopedTerminalServer& operator=(const ScopedTerminalServer&) = delete;

 private:
  int32_t saved_;
};

// ---- Host and user identifiers ----

TEST(HostInfoSidTest, SpellingsOfOneNameGiveOneIdentifier) {
  // host selects the GetHostSID/GetComputerSID pair; otherwise the user pair is called.
  struct Case {
    bool host;
    const char16_t* name;
    const char16_t* sid;
  };
  // User names lose everything up to the first backslash and are lowered. Host names keep the text
  // before the first dot, and case does not matter. For example, "PC1.Sales.Local" reduces to
  // "PC1" and matches "pc1"; "Pc1." also matches.
  const Case cases[] = {
      {false, u"alice", kSidAlice},
      {false, u"CORP\\Alice", kSidAlice},
      {false, u"ALICE", kSidAlice},
      {false, u"corp\\Sub\\Alice", kSidSubAlice},  // only the first backslash counts
      {false, u"\u00c9lise", kSidElise},           // capitals beyond ASCII are lowered too
      {true, u"pc1", kSidPc1},
      {true, u"PC1.Sales.Local", kSidPc1},
      {true, u"Pc1.", kSidPc1},
      {true, u"Host.A.B", kSidHost},
      {true, u"HOST", kSidHost},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.name));
    Buffer member;
    Buffer exported;
    if (c.host) {
      // The member answers its buffer and the export answers kOk, and both must store the same
      // identifier.
      EXPECT_EQ(HostInfo::GetHostSID(W(c.name), member.w(), 42), member.w());
      EXPECT_EQ(LicenseClient_GetComputerSID(W(c.name), exported.w(), 42), kOk);
    } else {
      EXPECT_EQ(HostInfo::GetUserSID(W(c.name), member.w(), 42), member.w());
      EXPECT_EQ(LicenseClient_GetComputerUserSID(W(c.name), exported.w(), 42), kOk);
    }
    EXPECT_EQ(member.str(), c.sid);
    EXPECT_EQ(exported.str(), c.sid);
  }
}

TEST(HostInfoSidTest, UserNamesAreCutTo260CharactersBeforeTheDomainIsRemoved) {
  struct Case {
    const char* what;
    std::u16string name;
    const char16_t* sid;
  };
  // The 260-character cut comes first. In the second case, 5 characters of "CORP\" leave 255 "a"
  // after the domain goes, giving kSidA255. In the third case, the backslash sits at index 260 and
  // is cut away, so 260 "B" lowered give kSidB260.
  const Case cases[] = {
      {"no domain", std::u16string(300, u'b'), kSidB260},
      {"domain inside the first 260", u"CORP\\" + std::u16string(300, u'a'), kSidA255},
      {"backslash past the first 260", std::u16string(260, u'B') + u"\\x", kSidB260},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Buffer out;
    ASSERT_EQ(LicenseClient_GetComputerUserSID(W(c.name), out.w(), 42), kOk);
    EXPECT_EQ(out.str(), c.sid);
  }
}

TEST(HostInfoSidTest, ACapacityBelow42GivesAnEmptyIdentifier) {
  struct Case {
    int32_t capacity;
    const char16_t* host;
    const char16_t* user;
  };
  // A capacity of 41 or 1 still answers kOk but stores an empty identifier. Only 42, room for 28
  // characters, is shown to fill it.
  const Case cases[] = {{41, u"", u""}, {42, kSidPc1, kSidAlice}, {1, u"", u""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    Buffer host;
    Buffer user;
    EXPECT_EQ(LicenseClient_GetComputerSID(W(u"PC1.Sales.Local"), host.w(), c.capacity), kOk);
    EXPECT_EQ(LicenseClient_GetComputerUserSID(W(u"CORP\\Alice"), user.w(), c.capacity), kOk);
    EXPECT_EQ(host.str(), c.host);
    EXPECT_EQ(user.str(), c.user);
  }
}

// SidByHash neither lowers nor strips, so "Alice" differs from "alice". A capacity of 41, a null
// name or a null buffer answers kFailure.
TEST(HostInfoSidTest, SidByHashHashesTheNameAsGiven) {
  Buffer out;
  EXPECT_EQ(HostInfo::SidByHash(W(u"alice"), out.w(), 42), kOk);
  EXPECT_EQ(out.str(), kSidAlice);
  EXPECT_EQ(HostInfo::SidByHash(W(u"Alice"), out.w(), 42), kOk);
  EXPECT_NE(out.str(), kSidAlice);
  EXPECT_EQ(out.str().size(), 28u);

  Buffer small;
  EXPECT_EQ(HostInfo::SidByHash(W(u"alice"), small.w(), 41), kFailure);
  EXPECT_EQ(small.str(), u"");
  EXPECT_EQ(HostInfo::SidByHash(nullptr, small.w(), 42), kFailure);
  EXPECT_EQ(HostInfo::SidByHash(W(u"alice"), nullptr, 42), kFailure);
}

TEST(HostInfoSidTest, MissingNamesAreRefusedWithTheirMessage) {
  struct Case {
    const char* what;
    bool host;
    const LC_WCHAR* name;
    const char16_t* message;
  };
  // Null and empty names are treated alike, each with one Error message naming the kind of name.
  const Case cases[] = {
      {"null host", true, nullptr, u"No host name when looking for SID"},
      {"empty host", true, W(u""), u"No host name when looking for SID"},
      {"null user", false, nullptr, u"No user name when looking for SID"},
      {"empty user", false, W(u""), u"No user name when looking for SID"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::CaptureLogger log;
    Buffer member;
    Buffer exported;
    if (c.host) {
      EXPECT_EQ(HostInfo::GetHostSID(c.name, member.w(), 64), nullptr);
      EXPECT_EQ(LicenseClient_GetComputerSID(c.name, exported.w(), 64), kFailure);
    } else {
      EXPECT_EQ(HostInfo::GetUserSID(c.name, member.w(), 64), nullptr);
      EXPECT_EQ(LicenseClient_GetComputerUserSID(c.name, exported.w(), 64), kFailure);
    }
    EXPECT_EQ(member.str(), u"");
    EXPECT_EQ(exported.str(), u"");
    // The member and the export each log the message once, so the capture holds it twice.
    EXPECT_EQ(log.Texts(kError), (std::vector<std::u16string>{c.message, c.message}));
  }
}

TEST(HostInfoSidTest, TheNamesBeingHashedAreLogged) {
  test::CaptureLogger log;
  Buffer out;
  // The host call logs both the full name and the reduced name it hashes. The user call logs only
  // the name as given.
  HostInfo::GetHostSID(W(u"PC1.Sales.Local"), out.w(), 42);
  HostInfo::GetUserSID(W(u"CORP\\Alice"), out.w(), 42);
  EXPECT_EQ(log.Texts(kInfo), (std::vector<std::u16string>{
                                  u"Getting Host SID for full host 'PC1.Sales.Local'",
                                  u"Getting Host SID for reduced host 'PC1'",
                                  u"Getting User SID for'CORP\\Alice'",
                              }));
}

// ---- Exports: refused buffers ----

TEST(HostInfoExportsTest, ANullBufferOrACapacityBelow1IsRefused) {
  // Each export is wrapped to one (buffer, capacity) signature. The SID exports get a fixed valid
  // name so that only the buffer arguments vary.
  struct Export {
    const char16_t* name;
    std::function<int32_t(LC_WCHAR*, int32_t)> call;
  };
  const Export exports[] = {
      {u"GetComputerName",
       [](LC_WCHAR* b, int32_t c) { return LicenseClient_GetComputerName(b, c); }},
      {u"GetOSVersion", [](LC_WCHAR* b, int32_t c) { return LicenseClient_GetOSVersion(b, c); }},
      {u"GetComputerSID",
       [](LC_WCHAR* b, int32_t c) { return LicenseClient_GetComputerSID(W(u"pc1"), b, c); }},
      {u"GetComputerUserName",
       [](LC_WCHAR* b, int32_t c) { return LicenseClient_GetComputerUserName(b, c); }},
      {u"GetComputerUserSID",
       [](LC_WCHAR* b, int32_t c) { return LicenseClient_GetComputerUserSID(W(u"alice"), b, c); }},
  };
  for (const Export& e : exports) {
    for (const bool nullBuffer : {true, false}) {
      for (const int32_t capacity : {0, -1, 64}) {
        // Skips the one valid combination, a real buffer with capacity 64. Each export is thus
        // called five times: a null buffer with 0, -1 and 64, and a real buffer with 0 and -1.
        if (!nullBuffer && capacity > 0) continue;
        SCOPED_TRACE(Narrow(e.name) + (nullBuffer ? " null buffer" : " buffer") + ", capacity " +
                     std::to_string(capacity));
        test::CaptureLogger log;
        Buffer out;
        EXPECT_EQ(e.call(nullBuffer ? nullptr : out.w(), capacity), kBadArgument);
        // These refusals leave the buffer untouched, unlike the other failures, which empty it.
        EXPECT_EQ(out.str(), u"stale");
        const std::vector<test::CapturedMessage> messages = log.Messages();
        // Exactly two lines: a Trace with the export's name, then a Debug line. The null-buffer
        // case gives the same undersize message as a small capacity.
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0].severity, kTrace);
        EXPECT_EQ(messages[0].text, e.name);
        EXPECT_EQ(messages[1].severity, kDebug);
        EXPECT_EQ(messages[1].text, u"Return buffer undersize");
      }
    }
  }
}

TEST(HostInfoExportsTest, TheArchitectureExportTracesAndAnswersDirectly) {
  test::CaptureLogger log;
  // The export has no buffer, so it logs only its Trace line and returns the member's value as an
  // integer.
  EXPECT_EQ(LicenseClient_GetComputerArchitecture(),
            static_cast<int32_t>(HostInfo::GetHostArchitecture()));
  EXPECT_EQ(log.Texts(kTrace), std::vector<std::u16string>{u"GetComputerArchitecture"});
}

TEST(HostInfoExportsTest, CopyAssignmentCopiesNothingAndReturnsTheObject) {
  HostInfo a;
  const HostInfo b;
  // Assignment returns a reference to the left operand.
  EXPECT_EQ(&(a = b), &a);
}

// ---- User name ----

TEST(HostInfoUserNameTest, ANameFitsWithItsTerminatorOrIsRefused) {
  // "HOST\bob" is 8 characters. Capacity 9 holds it with its terminator. At 8 it is refused, and
  // the logged length 9 counts the terminator.
  ScopedHostFacts facts({.accountName = Answer(u"HOST\\bob")});
  test::CaptureLogger log;
  Buffer fits;
  EXPECT_EQ(HostInfo::GetUserNameW(fits.w(), 9), fits.w());
  EXPECT_EQ(fits.str(), u"HOST\\bob");
  EXPECT_TRUE(log.Contains(kInfo, u"GetUserName: GetUserName: 'HOST\\bob'"));

  Buffer tooSmall;
  EXPECT_EQ(HostInfo::GetUserNameW(tooSmall.w(), 8), nullptr);
  EXPECT_EQ(tooSmall.str(), u"");
  EXPECT_EQ(log.Texts(kError),
            std::vector<std::u16string>{u"GetUserName: UserName is too long(9)"});

  Buffer exported;
  // The export turns the member's null into kFailure and still leaves the buffer empty.
  EXPECT_EQ(LicenseClient_GetComputerUserName(exported.w(), 8), kFailure);
  EXPECT_EQ(exported.str(), u"");
  EXPECT_EQ(LicenseClient_GetComputerUserName(exported.w(), 9), kOk);
  EXPECT_EQ(exported.str(), u"HOST\\bob");
}

TEST(HostInfoUserNameTest, ASystemFailureGivesAnEmptyNameNotAFailure) {
  ScopedHostFacts facts({.accountName = Fail(1722)});
  test::CaptureLogger log;
  Buffer member;
  // A platform failure is logged with its code, but the member answers its buffer (empty) and the
  // export kOk, so callers cannot tell it from an empty name.
  EXPECT_EQ(HostInfo::GetUserNameW(member.w(), 64), member.w());
  EXPECT_EQ(member.str(), u"");
  EXPECT_EQ(log.Texts(kError), std::vector<std::u16string>{u"Unable to get user name (GLE=1722)"});
  Buffer exported;
  EXPECT_EQ(LicenseClient_GetComputerUserName(exported.w(), 64), kOk);
  EXPECT_EQ(exported.str(), u"");
}

TEST(HostInfoUserNameTest, TheShortNameIsTheTextAfterTheFirstBackslash) {
  struct Case {
    const char16_t* account;
    uint32_t capacity;
    const char16_t* shortName;
  };
  // Only the first backslash splits, so "CORP\sub\bob" keeps "sub\bob". The whole account name
  // must fit before it is split: "CORP\Alice" is 10 characters, fits in 11, but gives "" in 10,
  // though "Alice" alone would fit.
  const Case cases[] = {
      {u"CORP\\Alice", 64, u"Alice"},
      {u"alice", 64, u"alice"},
      {u"CORP\\sub\\bob", 64, u"sub\\bob"},
      {u"\\lead", 64, u"lead"},
      {u"CORP\\Alice", 11, u"Alice"},
      {u"CORP\\Alice", 10, u""},  // the whole name must fit first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.account) + " in " + std::to_string(c.capacity));
    // Each case installs its own facts, restored when the iteration ends.
    ScopedHostFacts facts({.accountName = Answer(c.account)});
    Buffer out;
    EXPECT_EQ(HostInfo::GetShortUserName(out.w(), c.capacity), out.w());
    EXPECT_EQ(out.str(), c.shortName);
  }
}

TEST(HostInfoUserNameTest, TheAccountNameIsDomainBackslashUser) {
  Buffer name;
  // No facts are installed, so this reads the real account of the running process.
  ASSERT_EQ(LicenseClient_GetComputerUserName(name.w(), 300), kOk);
  const std::u16string account = name.str();
  const std::size_t slash = account.find(u'\\');
  ASSERT_NE(slash, std::u16string::npos) << Narrow(account);
  Buffer shortName;
  HostInfo::GetShortUserName(shortName.w(), 300);
  EXPECT_EQ(shortName.str(), account.substr(slash + 1));
#if defined(_WIN32)
  // Windows: the SAM-compatible name; its user part is the logon name.
  wchar_t user[257];
  // The size is in characters, terminator included, and GetUserNameW updates it.
  DWORD size = 257;
  ASSERT_TRUE(::GetUserNameW(user, &size));
  // Compared without case, since the account's user part and the logon name may differ in case.
  EXPECT_TRUE(EqualsNoCase(account.substr(slash + 1), reinterpret_cast<const char16_t*>(user)));
#else
  // Linux: the host name up to its first dot, upper-cased, and the effective user's passwd name.
  char host[257] = {};
  // Passing 256 into a zeroed 257-byte array keeps the text terminated even if gethostname
  // truncates it.
  ASSERT_EQ(::gethostname(host, 256), 0);
  // With no dot, find answers npos and substr keeps the whole name.
  std::u16string domain = Utf8ToUtf16(std::string(host).substr(0, std::string(host).find('.')));
  ToUpperInPlace(domain.data());
  // The effective user's entry, matching what the account name is expected to carry.
  const passwd* entry = ::getpwuid(::geteuid());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(account, domain + u"\\" + Utf8ToUtf16(entry->pw_name));
#endif
}

// ---- Host name ----

class HostNameTest : public ::testing::Test {
 protected:
  // No terminal server and no environment names unless a test sets them.
  ScopedTerminalServer noTerminalServer{0};
  // Both variables are unset, so each test starts with no environment source. A test's own
  // ScopedEnvironment, declared later, is restored first.
  test::ScopedEnvironment clientName{"CLIENTNAME", std::nullopt};
  test::ScopedEnvironment computerName{"COMPUTERNAME", std::nullopt};
  test::CaptureLogger log;
};

// COMPUTERNAME is set, but the DNS answer wins and nothing is logged as an error.
TEST_F(HostNameTest, TheDnsNameComesFirst) {
  test::ScopedEnvironment name("COMPUTERNAME", "BUILD7");
  ScopedHostFacts facts({.computerDnsName = Answer(u"pc1.sales.local")});
  Buffer out;
  EXPECT_EQ(HostInfo::GetHostName(out.w(), 64), out.w());
  EXPECT_EQ(out.str(), u"pc1.sales.local");
  EXPECT_EQ(log.Texts(kInfo),
            std::vector<std::u16string>{u"GetHostName: GetComputerName: 'pc1.sales.local'"});
  EXPECT_TRUE(log.Texts(kError).empty());
}

TEST_F(HostNameTest, ADnsNameThatDoesNotFitEndsTheChain) {
  test::ScopedEnvironment name("COMPUTERNAME", "BUILD7");
  // "pc1.sales" is 9 characters, so capacity 10 holds it. At 9 it is refused with "too long(10)",
  // and the shorter COMPUTERNAME is not tried.
  ScopedHostFacts facts({.computerDnsName = Answer(u"pc1.sales")});  // 9 characters
  Buffer fits;
  EXPECT_EQ(HostInfo::GetHostName(fits.w(), 10), fits.w());
  EXPECT_EQ(fits.str(), u"pc1.sales");
  Buffer out;
  EXPECT_EQ(HostInfo::GetHostName(out.w(), 9), nullptr);
  EXPECT_EQ(out.str(), u"");
  EXPECT_EQ(log.Texts(kError),
            std::vector<std::u16string>{u"GetHostName: GetComputerName is too long(10)"});
  Buffer exported;
  EXPECT_EQ(LicenseClient_GetComputerName(exported.w(), 9), kFailure);
  EXPECT_EQ(exported.str(), u"");
}

// An exception inside a platform call (here an allocation failure thrown by the test's stand-in)
// stops at the member that made the call: one Error line, the member's failure value (null, or
// the buffer for an operation that never answers null), an empty buffer; the exports answer
// 0x8000.
TEST_F(HostNameTest, AnExceptionInAPlatformCallStopsAtTheMember) {
  // Every fact the members ask throws, so each member's own catch is exercised.
  const auto throws = [](std::u16string&) -> uint32_t { throw std::bad_alloc(); };
  ScopedHostFacts facts({.accountName = throws, .computerDnsName = throws});
  struct Case {
    const char* what;
    std::function<LC_WCHAR*(Buffer&)> call;
    bool answersNull;
    std::u16string where;
  };
  // GetShortUserName reports the exception as caught in GetUserNameW yet still answers its buffer,
  // so answersNull is false for it.
  const Case cases[] = {
      {"user name", [](Buffer& b) { return HostInfo::GetUserNameW(b.w(), 64); }, true,
       u"HostInfo::GetUserNameW"},
      {"short user name", [](Buffer& b) { return HostInfo::GetShortUserName(b.w(), 64); }, false,
       u"HostInfo::GetUserNameW"},
      {"host name", [](Buffer& b) { return HostInfo::GetHostName(b.w(), 64); }, true,
       u"HostInfo::GetHostName"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.Clear();
    Buffer out;
    EXPECT_EQ(c.call(out), c.answersNull ? nullptr : out.w());
    EXPECT_EQ(out.str(), u"");
    const std::vector<std::u16string> errors = log.Texts(kError);
    ASSERT_EQ(errors.size(), 1u);
    // rfind from position 0 is a starts-with check. Only the prefix is fixed; the rest carries the
    // exception's own message.
    EXPECT_EQ(errors[0].rfind(u"exception in " + c.where + u": ", 0), 0u) << Narrow(errors[0]);
  }
  Buffer user;
  EXPECT_EQ(LicenseClient_GetComputerUserName(user.w(), 64), kFailure);
  EXPECT_EQ(user.str(), u"");
  Buffer host;
  EXPECT_EQ(LicenseClient_GetComputerName(host.w(), 64), kFailure);
  EXPECT_EQ(host.str(), u"");
}

TEST_F(HostNameTest, WithoutADnsNameTheEnvironmentNameIsUsed) {
  // After the DNS failure is logged, COMPUTERNAME supplies the name, and an Info line names that
  // source.
  test::ScopedEnvironment name("COMPUTERNAME", "BUILD7");
  ScopedHostFacts facts({.computerDnsName = Fail(1234)});
  Buffer out;
  EXPECT_EQ(HostInfo::GetHostName(out.w(), 64), out.w());
  EXPECT_EQ(out.str(), u"BUILD7");
  EXPECT_EQ(log.Texts(kError),
            std::vector<std::u16string>{u"Unable to get host name via GetComputerName (GLE=1234)"});
  EXPECT_EQ(log.Texts(kInfo),
            std::vector<std::u16string>{u"GetHostName: from COMPUTERNAME: 'BUILD7'"});
}

TEST_F(HostNameTest, AnEnvironmentNameAsLongAsTheCapacityIsCutOneLongerIsRefused) {
  struct Case {
    const char* variable;
    int32_t terminalServer;
    std::vector<std::u16string> errors;
  };
  // For COMPUTERNAME the DNS failure is logged before the refusal. For CLIENTNAME on a terminal
  // server, the DNS fact is never reached, so only the refusal appears.
  const Case cases[] = {
      {"COMPUTERNAME",
       0,
       {u"Unable to get host name via GetComputerName (GLE=1234)",
        u"GetHostName: from COMPUTERNAME is too long(9): 'ABCDEFGHI'"}},
      // The client name is asked first; refusing it ends the chain before the other sources.
      {"CLIENTNAME",
       1,
       {u"GetHostName: from CLIENTNAME (Terminal Server) is too long(9): 'ABCDEFGHI'"}},
  };
  ScopedHostFacts facts({.computerDnsName = Fail(1234)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable);
    // Per-case scope, so the fixture's 0 is back after each case.
    ScopedTerminalServer terminal(c.terminalServer);
    {
      // With capacity 8, an 8-character value is cut to 7, "ABCDEFG", and accepted. A 9-character
      // value is refused with "too long(9)" and no later source is tried.
      test::ScopedEnvironment name(c.variable, "ABCDEFGH");  // exactly the capacity, 8
      Buffer out;
      EXPECT_EQ(HostInfo::GetHostName(out.w(), 8), out.w());
      EXPECT_EQ(out.str(), u"ABCDEFG");
    }
    {
      test::ScopedEnvironment name(c.variable, "ABCDEFGHI");  // one more
      log.Clear();
      Buffer out;
      EXPECT_EQ(HostInfo::GetHostName(out.w(), 8), nullptr);
      EXPECT_EQ(out.str(), u"");
      EXPECT_EQ(log.Texts(kError), c.errors);
      Buffer exported;
      EXPECT_EQ(LicenseClient_GetComputerName(exported.w(), 8), kFailure);
      EXPECT_EQ(exported.str(), u"");
    }
  }
}

TEST_F(HostNameTest, OnATerminalServerTheClientNameComesFirst) {
  ScopedTerminalServer terminal(1);
  test::ScopedEnvironment client("CLIENTNAME", "THINCLIENT7");
  // Counts DNS requests to show the client name is taken before DNS is asked at all.
  int dnsAsked = 0;
  ScopedHostFacts facts({.computerDnsName = [&](std::u16string& name) {
    ++dnsAsked;
    name = u"pc1.sales.local";
    return 0u;
  }});
  Buffer out;
  EXPECT_EQ(HostInfo::GetHostName(out.w(), 64), out.w());
  EXPECT_EQ(out.str(), u"THINCLIENT7");
  EXPECT_EQ(dnsAsked, 0);
  EXPECT_EQ(log.Texts(kInfo),
            std::vector<std::u16string>{
                u"GetHostName: from CLIENTNAME (Terminal Server): 'THINCLIENT7'"});
}

TEST_F(HostNameTest, TheClientNameCountsOnlyOnATerminalServer) {
  test::ScopedEnvironment client("CLIENTNAME", "THINCLIENT7");
  ScopedHostFacts facts({.computerDnsName = Answer(u"pc1.sales.local")});
  for (const int32_t terminalServer : {0, 1}) {
    SCOPED_TRACE(terminalServer);
    ScopedTerminalServer terminal(terminalServer);
    Buffer out;
    HostInfo::GetHostName(out.w(), 64);
    // Without a terminal server, CLIENTNAME is ignored and the DNS name is used.
    EXPECT_EQ(out.str(), terminalServer ? u"THINCLIENT7" : u"pc1.sales.local");
  }
  // An empty CLIENTNAME counts as absent even on a terminal server, so DNS answers.
  test::ScopedEnvironment emptyClient("CLIENTNAME", "");
  ScopedTerminalServer terminal(1);
  Buffer out;
  HostInfo::GetHostName(out.w(), 64);
  EXPECT_EQ(out.str(), u"pc1.sales.local");
}

TEST_F(HostNameTest, WithNoSourceTheNameIsUnknown) {
  ScopedHostFacts facts({.computerDnsName = Fail(1234)});
  struct Case {
    uint32_t capacity;
    const char16_t* name;
  };
  // With no source left, the fallback name is cut to the capacity: 8 leaves 7 characters,
  // "Unknown". The member still answers its buffer, and the export kOk.
  for (const Case& c : {Case{64, u"Unknown.Hostname"}, Case{8, u"Unknown"}}) {
    SCOPED_TRACE(c.capacity);
    log.Clear();
    Buffer out;
    EXPECT_EQ(HostInfo::GetHostName(out.w(), c.capacity), out.w());
    EXPECT_EQ(out.str(), c.name);
    EXPECT_EQ(log.Texts(kError), (std::vector<std::u16string>{
                                     u"Unable to get host name via GetComputerName (GLE=1234)",
                                     u"Unknown hostname in GetHostName"}));
  }
  Buffer exported;
  EXPECT_EQ(LicenseClient_GetComputerName(exported.w(), 64), kOk);
  EXPECT_EQ(exported.str(), u"Unknown.Hostname");
}

TEST(HostInfoHostNameTest, TheComputersOwnNameIsItsDnsName) {
  Buffer member;
  // No facts are installed, so the real machine's sources are used. 262 leaves room for a long DNS
  // name.
  ASSERT_EQ(HostInfo::GetHostName(member.w(), 262), member.w());
  Buffer exported;
  ASSERT_EQ(LicenseClient_GetComputerName(exported.w(), 262), kOk);
  EXPECT_EQ(exported.str(), member.str());
  EXPECT_FALSE(member.str().empty());
  EXPECT_NE(member.str(), u"Unknown.Hostname");
#if !defined(_WIN32)
  // Linux: the canonical name keeps gethostname()'s first label.
  char host[257] = {};
  ASSERT_EQ(::gethostname(host, 256), 0);
  const std::u16string name = member.str();
  const std::u16string expected =
      Utf8ToUtf16(std::string(host).substr(0, std::string(host).find('.')));
  // Only the first label is compared, without case. The DNS name may carry a domain suffix and
  // different case.
  EXPECT_TRUE(EqualsNoCase(name.substr(0, name.find(u'.')), expected)) << Narrow(name);
#endif
}

// ---- Terminal server ----

TEST(HostInfoTerminalServerTest, TheQuestionIsAnsweredOnceWithItsMessages) {
  // -1 marks the question as not asked yet. After one call, m_runningTS holds 1 or 0.
  ScopedTerminalServer fresh(-1);
  test::CaptureLogger log;
  const bool first = HostInfo::IsRunningWindowsTerminalServer();
  EXPECT_EQ(HostInfo::m_runningTS, first ? 1 : 0);
#if defined(_WIN32)
  // Windows: the suite mask is asked; the test machines are not terminal servers.
  EXPECT_EQ(log.Texts(kInfo), (std::vector<std::u16string>{
                                  u"Checking for terminal server on 2K",
                                  u"Running terminal server on 2K = 0",
                              }));
#else
  // Linux is not an NT system.
  EXPECT_EQ(log.Texts(kInfo), std::vector<std::u16string>{u"Not NT so no terminal server"});
#endif
  EXPECT_FALSE(first);

  log.Clear();
  // A second call answers the stored value without logging. Setting the member to 1 by hand
  // changes the answer the same way, so the stored value is used whenever set.
  EXPECT_EQ(HostInfo::IsRunningWindowsTerminalServer(), first);
  EXPECT_TRUE(log.Messages().empty());
  HostInfo::m_runningTS = 1;
  EXPECT_TRUE(HostInfo::IsRunningWindowsTerminalServer());
  EXPECT_TRUE(log.Messages().empty());
}

// ---- Security identifiers ----

// An identifier in the Windows layout, aligned as the system's own.
struct TestSid {
  // Fields follow the identifier layout: revision, sub-authority count, a 6-byte authority, then
  // 32-bit sub-authorities. There is room for 16.
  uint8_t revision = 1;
  uint8_t count = 0;
  uint8_t authority[6] = {};
  uint32_t subAuthorities[16] = {};

  // The authority bytes are copied in order, and count follows the list's length.
  TestSid(std::initializer_list<uint8_t> a, std::initializer_list<uint32_t> subs) {
    std::copy(a.begin(), a.end(), authority);
    std::copy(subs.begin(), subs.end(), subAuthorities);
    count = static_cast<uint8_t>(subs.size());
  }
};

std::u16string SidText(const void* sid) {
  Buffer out;
  uint32_t size = 600;
  // The size given matches Buffer's 600 characters. "<null>" marks a refusal, so failed
  // comparisons show it.
  return HostInfo::GetTextualSid(sid, out.w(), &size) ? out.str() : u"<null>";
}

TEST(HostInfoTextualSidTest, TheAuthorityIsDecimalOrTwelveHexadecimalDigits) {
  struct Case {
    TestSid sid;
    const char16_t* text;
  };
  // When the first two authority bytes are zero, the other four are read big-endian as decimal:
  // 0x01020304 gives 16909060. Otherwise all six are printed as "0x" and 12 lowercase hex digits.
  // With no sub-authorities nothing follows the authority.
  const Case cases[] = {
      {{{0, 0, 0, 0, 0, 5}, {21, 1, 2, 3, 500}}, u"S-1-5-21-1-2-3-500"},
      {{{0, 0, 0, 0, 0, 22}, {1, 1000}}, u"S-1-22-1-1000"},
      {{{0, 0, 1, 2, 3, 4}, {4294967295u}}, u"S-1-16909060-4294967295"},  // big-endian
      {{{1, 2, 3, 4, 0xAB, 0x06}, {7}}, u"S-1-0x01020304ab06-7"},
      {{{0, 1, 0, 0, 0, 0}, {}}, u"S-1-0x000100000000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SidText(&c.sid), c.text);
  }
}

TEST(HostInfoTextualSidTest, TheSizeIsReportedWhenTheBufferIsMissingOrSmall) {
  const TestSid sid({0, 0, 0, 0, 0, 5}, {21, 1, 2, 3, 500});
  // 28 plus 12 per sub-authority: for five, 28 + 60 = 88.
  constexpr uint32_t kRequired = 28 + 12 * 5;
  uint32_t size = 0;
  // With no buffer, the needed size is reported and null is answered.
  EXPECT_EQ(HostInfo::GetTextualSid(&sid, nullptr, &size), nullptr);
  EXPECT_EQ(size, kRequired);

  Buffer small;
  size = kRequired - 1;
  // One short of 88 is refused, the size is set to 88, the buffer is emptied, and the platform's
  // last error is set.
  EXPECT_EQ(HostInfo::GetTextualSid(&sid, small.w(), &size), nullptr);
  EXPECT_EQ(size, kRequired);
  EXPECT_EQ(small.str(), u"");
#if defined(_WIN32)
  EXPECT_EQ(platform::LastSystemError(), 122u);  // ERROR_INSUFFICIENT_BUFFER
#else
  EXPECT_EQ(platform::LastSystemError(), static_cast<uint32_t>(ERANGE));
#endif

  Buffer exact;
  size = kRequired;
  // Exactly 88 is accepted.
  EXPECT_EQ(HostInfo::GetTextualSid(&sid, exact.w(), &size), exact.w());
  EXPECT_EQ(exact.str(), u"S-1-5-21-1-2-3-500");
}

TEST(HostInfoTextualSidTest, AnInvalidIdentifierIsRefused) {
  // Revision 2 and a count of 16 are refused, as is null. Each logs one Error and leaves the
  // buffer empty.
  TestSid revision2({0, 0, 0, 0, 0, 5}, {21});
  revision2.revision = 2;
  TestSid tooMany({0, 0, 0, 0, 0, 5}, {});
  tooMany.count = 16;
  for (const void* sid : {static_cast<const void*>(&revision2), static_cast<const void*>(&tooMany),
                          static_cast<const void*>(nullptr)}) {
    test::CaptureLogger log;
    Buffer out;
    uint32_t size = 600;
    EXPECT_EQ(HostInfo::GetTextualSid(sid, out.w(), &size), nullptr);
    EXPECT_EQ(out.str(), u"");
    EXPECT_EQ(log.Texts(kError),
              std::vector<std::u16string>{u"Trying to get text for invalid SID"});
  }
}

TEST(HostInfoAccountSidTest, AnAccountThatCannotBeFoundIsRefused) {
  test::CaptureLogger log;
  // sid starts non-null, pointing at the logger, so the test can see that a failed lookup resets
  // it to nullptr.
  void* sid = &log;
  EXPECT_EQ(HostInfo::SidFromAccount(&sid, nullptr), kFailure);
  EXPECT_EQ(log.Texts(kError),
            std::vector<std::u16string>{u"No account name when looking for SID"});

  sid = &log;
  // An account that does not exist fails with one Debug line that starts with the lookup's error
  // code prefix.
  EXPECT_EQ(HostInfo::SidFromAccount(&sid, W(u"NO-SUCH-DOMAIN\\no-such-user-4711")), kFailure);
  EXPECT_EQ(sid, nullptr);
  const std::vector<std::u16string> debug = log.Texts(kDebug);
  ASSERT_EQ(debug.size(), 1u);
  EXPECT_EQ(debug[0].rfind(u"LookupAccountName() failed. (GLE=", 0), 0u) << Narrow(debug[0]);
}

TEST(HostInfoAccountSidTest, TheCurrentAccountsIdentifierAsText) {
  Buffer account;
  ASSERT_NE(HostInfo::GetUserNameW(account.w(), 512), nullptr);
  void* sid = nullptr;
  // SidFromAccount allocates the identifier. It is read by SidText before FreeSid releases it.
  ASSERT_EQ(HostInfo::SidFromAccount(&sid, account.w()), kOk);
  const std::u16string text = SidText(sid);
  HostInfo::FreeSid(sid);

  Buffer out;
  // GetUserSIDString must give the same text as the chain GetUserNameW, SidFromAccount,
  // GetTextualSid.
  ASSERT_EQ(HostInfo::GetUserSIDString(out.w(), 256), out.w());
  EXPECT_EQ(out.str(), text);
#if defined(_WIN32)
  // Windows: an NT account.
  EXPECT_EQ(text.rfind(u"S-1-5-", 0), 0u) << Narrow(text);
#else
  // Linux: the Samba form of the effective user.
  EXPECT_EQ(text, u"S-1-22-1-" + Utf8ToUtf16(std::to_string(::geteuid())));
#endif
}

TEST(HostInfoAccountSidTest, TheTextMustFitWithOneSpareCharacter) {
  Buffer full;
  ASSERT_NE(HostInfo::GetUserSIDString(full.w(), 256), nullptr);
  const std::u16string text = full.str();
  const auto dashes = static_cast<uint32_t>(std::count(text.begin(), text.end(), u'-'));
  // The text "S-1-a-s1-...-sn" has n + 2 dashes, so n = dashes - 2. For "S-1-5-21-1-2-3-500", 7
  // dashes give 5 and 88.
  const uint32_t required = 28 + 12 * (dashes - 2);

  test::CaptureLogger log;
  Buffer tooSmall;
  // Unlike GetTextualSid, exactly the required size is refused. The logged length is required + 1,
  // and that capacity fits.
  EXPECT_EQ(HostInfo::GetUserSIDString(tooSmall.w(), required), nullptr);
  EXPECT_EQ(tooSmall.str(), u"");
  const std::u16string message =
      u"GetUserSID: SID is too long(" + Utf8ToUtf16(std::to_string(required + 1)) + u")";
  EXPECT_EQ(log.Texts(kError), std::vector<std::u16string>{message});
  Buffer fits;
  EXPECT_EQ(HostInfo::GetUserSIDString(fits.w(), required + 1), fits.w());
  EXPECT_EQ(fits.str(), text);
}

#if !defined(_WIN32)
TEST(HostInfoAccountSidTest, LinuxAccountsOfThisComputerHaveTheSambaForm) {
  Buffer account;
  ASSERT_NE(HostInfo::GetUserNameW(account.w(), 512), nullptr);
  // The domain part of the current account, used to build an account name on this computer.
  const std::u16string domain = account.str().substr(0, account.str().find(u'\\'));
  struct Case {
    std::u16string account;
    const char16_t* text;
  };
  const Case cases[] = {
      {u"root", u"S-1-22-1-0"},
      {domain + u"\\root", u"S-1-22-1-0"},
      {u"OTHER-" + domain + u"\\root", u"<none>"},
      {u"no-such-user-4711", u"<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.account));
    void* sid = nullptr;
    if (HostInfo::SidFromAccount(&sid, W(c.account)) != kOk) {
      EXPECT_STREQ(Narrow(c.text).c_str(), "<none>");
      continue;
    }
    EXPECT_EQ(SidText(sid), c.text);
    HostInfo::FreeSid(sid);
  }
}
#endif

// ---- OS version ----

TEST(HostInfoOsVersionTest, SixNumbersSeparatedByDots) {
  Buffer member;
  ASSERT_EQ(HostInfo::GetOSVersion(member.w(), 64), member.w());
  const std::string version = Narrow(member.str());
  std::smatch parts;
  ASSERT_TRUE(
      std::regex_match(version, parts, std::regex(R"((\d+)\.(\d+)\.(\d+)\.(\d+)\.(\d+)\.(\d+))")))
      << version;
  Buffer exported;
  ASSERT_EQ(LicenseClient_GetOSVersion(exported.w(), 64), kOk);
  EXPECT_EQ(exported.str(), member.str());

  Buffer cut;
  EXPECT_EQ(HostInfo::GetOSVersion(cut.w(), 4), cut.w());
  // Capacity 4 keeps the first 3 characters, and the member still answers its buffer.
  EXPECT_EQ(cut.str(), member.str().substr(0, 3));
#if defined(_WIN32)
  // Windows: an NT version with a workstation, domain-controller or server product type.
  EXPECT_GE(std::stoi(parts[1]), 5);
  // The third number, the product type, must lie between 1 and 3.
  EXPECT_GE(std::stoi(parts[3]), 1);
  EXPECT_LE(std::stoi(parts[3]), 3);
#else
  // Linux: the kernel release "a.b.c" as a.b, a workstation without suites, c as service pack.
  utsname system{};
  ASSERT_EQ(::uname(&system), 0);
  std::smatch release;
  const std::string kernel = system.release;
  // The third release component is optional, and when absent the fifth number must be "0".
  ASSERT_TRUE(std::regex_search(kernel, release, std::regex(R"(^(\d+)\.(\d+)(?:\.(\d+))?)")));
  EXPECT_EQ(parts[1].str(), release[1].str());
  EXPECT_EQ(parts[2].str(), release[2].str());
  EXPECT_EQ(parts[3].str(), "1");
  EXPECT_EQ(parts[4].str(), "0");
  EXPECT_EQ(parts[5].str(), release[3].matched ? release[3].str() : "0");
  EXPECT_EQ(parts[6].str(), "0");
#endif
}

// ---- Architecture ----

TEST(HostInfoArchitectureTest, TheTestMachinesAre64Bit) {
  // Both targets are tested on x86-64 machines (Windows under Wine on the same machine).
  EXPECT_EQ(HostInfo::GetHostArchitecture(), HostInfo::ARCHITECTURE_64BIT);
  // The member equals ARCHITECTURE_64BIT, and the export casts that member, so 1 is that value as
  // an integer.
  EXPECT_EQ(LicenseClient_GetComputerArchitecture(), 1);
}

// ---- Locales ----

TEST(HostInfoLocaleTest, LanguageAndCountryOfCommonLocales) {
  struct Case {
    uint32_t locale;
    const char16_t* language;
    const char16_t* country;
  };
  // Each locale's language and country are checked with capacity 16, well above the two letters
  // each needs.
  const Case cases[] = {
      {0x0409, u"en", u"US"}, {0x0809, u"en", u"GB"}, {0x0407, u"de", u"DE"},
      {0x0C07, u"de", u"AT"}, {0x040C, u"fr", u"FR"}, {0x0C0C, u"fr", u"CA"},
      {0x0C0A, u"es", u"ES"}, {0x080A, u"es", u"MX"}, {0x0410, u"it", u"IT"},
      {0x0411, u"ja", u"JP"}, {0x0804, u"zh", u"CN"}, {0x0404, u"zh", u"TW"},
      {0x0412, u"ko", u"KR"}, {0x0416, u"pt", u"BR"}, {0x0816, u"pt", u"PT"},
      {0x0413, u"nl", u"NL"}, {0x041D, u"sv", u"SE"}, {0x0419, u"ru", u"RU"},
      {0x0415, u"pl", u"PL"}, {0x041F, u"tr", u"TR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    Buffer language;
    Buffer country;
    EXPECT_EQ(HostInfo::GetHostLanguage(c.locale, language.w(), 16), language.w());
    EXPECT_EQ(HostInfo::GetHostCountry(c.locale, country.w(), 16), country.w());
    EXPECT_EQ(language.str(), c.language);
    EXPECT_EQ(country.str(), c.country);
  }
}

TEST(HostInfoLocaleTest, AnUnknownLocaleLeavesTheBufferAlone) {
  Buffer language;
  Buffer country;
  // An unknown locale still answers the buffer but writes nothing, so "stale" remains.
  EXPECT_EQ(HostInfo::GetHostLanguage(0x7777, language.w(), 16), language.w());
  EXPECT_EQ(HostInfo::GetHostCountry(0x7777, country.w(), 16), country.w());
  EXPECT_EQ(language.str(), u"stale");
  EXPECT_EQ(country.str(), u"stale");
}

TEST(HostInfoLocaleTest, NamesAreCutToTheCapacity) {
  Buffer out;
  // Capacity 2 keeps one character and the terminator, so "US" becomes "U".
  EXPECT_EQ(HostInfo::GetHostCountry(0x0409, out.w(), 2), out.w());
  EXPECT_EQ(out.str(), u"U");
  // A null buffer answers null.
  EXPECT_EQ(HostInfo::GetHostLanguage(0x0409, nullptr, 16), nullptr);
}

TEST(HostInfoLocaleTest, TheLocaleTableAgreesWithThePlatform) {
  // On Windows this holds the table against GetLocaleInfoW, which Linux answers from the table.
  for (const LocaleNames& locale : KnownLocales()) {
    SCOPED_TRACE(locale.id);
    EXPECT_EQ(platform::LocaleName(locale.id, platform::LocaleField::Language), locale.language);
    EXPECT_EQ(platform::LocaleName(locale.id, platform::LocaleField::Country), locale.country);
  }
}

TEST(LocaleIdFromNameTest, PosixAndTagNamesGiveTheirLocale) {
  struct Case {
    const char16_t* name;
    uint32_t locale;
  };
  // Names match without case and take "_" or "-" between language and country. Anything after "."
  // or "@" is dropped. A bare language, or a known language with an unknown country ("de_XX"),
  // gives that language's default, here de_DE's id. C, POSIX, empty, unknown or language-less
  // names give 0.
  const Case cases[] = {
      {u"de_DE.UTF-8", 0x0407},
      {u"en_GB", 0x0809},
      {u"en-US", 0x0409},
      {u"EN_us", 0x0409},
      {u"fr_CA@euro", 0x0C0C},
      {u"es_ES.ISO-8859-1", 0x0C0A},
      {u"zh_TW.Big5", 0x0404},
      {u"de_LU", 0x1007},
      {u"de", 0x0407},
      {u"zh", 0x0804},
      {u"pt", 0x0416},
      {u"de_XX", 0x0407},
      {u"C", 0},
      {u"C.UTF-8", 0},
      {u"POSIX", 0},
      {u"", 0},
      {u"xx_YY", 0},
      {u"_DE", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LocaleIdFromName(c.name), c.locale) << Narrow(c.name);
  }
}

#if !defined(_WIN32)
TEST(ThreadLocaleTest, LinuxTakesTheFirstSetLocaleVariable) {
  struct Case {
    const char* what;
    std::optional<std::string> all;
    std::optional<std::string> messages;
    std::optional<std::string> lang;
    uint32_t locale;
  };
  // LC_ALL, then LC_MESSAGES, then LANG; an empty value is skipped. The first set one decides even
  // when it maps to 0, as "C" does. A 0 result and no variable both fall back to 0x0409, the en_US
  // id above.
  const Case cases[] = {
      {"nothing set", std::nullopt, std::nullopt, std::nullopt, 0x0409},
      {"LANG", std::nullopt, std::nullopt, "de_DE.UTF-8", 0x0407},
      {"LC_MESSAGES before LANG", std::nullopt, "fr_FR.UTF-8", "de_DE.UTF-8", 0x040C},
      {"LC_ALL first", "ja_JP.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8", 0x0411},
      {"an empty one is not set", "", std::nullopt, "ko_KR.UTF-8", 0x0412},
      {"C decides, as English", "C", std::nullopt, "de_DE.UTF-8", 0x0409},
      {"unknown locale", std::nullopt, std::nullopt, "xx_YY.UTF-8", 0x0409},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // nullopt unsets the variable, and each is restored at the end of the iteration.
    test::ScopedEnvironment all("LC_ALL", c.all);
    test::ScopedEnvironment messages("LC_MESSAGES", c.messages);
    test::ScopedEnvironment lang("LANG", c.lang);
    EXPECT_EQ(platform::ThreadLocaleId(), c.locale);
  }
}
#endif

}  // namespace
}  // namespace korvex
