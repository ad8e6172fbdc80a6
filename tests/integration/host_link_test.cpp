// A host written against the public headers only and linked to the shared library, as a
// customer's program would be: the exports, the logger slots and the line format across the
// library boundary.
#include <tarnell/korvex.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "logging/log_line_matcher.h"
#include "support/version_text.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

// Reinterprets the string's own UTF-16 buffer, so the pointer lives only as long as the string. A
// temporary such as W(u"...") or W(dir.u16string()) is therefore usable only within the call it is
// passed to. The cast relies on LC_WCHAR having the layout of char16_t.
const LC_WCHAR* W(const std::u16string& text) {
  return reinterpret_cast<const LC_WCHAR*>(text.c_str());
}

fs::path MakeTempDir() {
  // Names the directory after the current steady_clock tick, so calls made at different ticks get
  // separate directories; create_directories does not fail on a directory that already exists.
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  fs::path dir = fs::temp_directory_path() / ("korvex-host-" + std::to_string(stamp));
  fs::create_directories(dir);
  return dir;
}

std::string ReadAll(const fs::path& path) {
  // Binary mode keeps the CR LF endings that ParseLogLines checks for. A missing file leaves the
  // stream failed, and the result is an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Records which slot the library called, so that the slot order is checked across the boundary.
class SlotRecorder final : public NativeLogging::ILogger {
 public:
  // Slot names in the order the library called them, so a test can check both which slot was used
  // and how many times.
  std::vector<std::string> calls;
  // The format text of the last Debug or DebugFormat call; the other slots record only their name.
  std::u16string lastFormat;
  // The first variadic argument of the last DebugFormat call, read as an int.
  int lastNumber = 0;

  // The comma operator records the call and then returns true, so the library sees every severity
  // enabled and is free to call any output slot.
  bool IsSeverityEnabled(int32_t) override { return Record("IsSeverityEnabled"), true; }
  void Message(const void*, int32_t, const LC_WCHAR*) override { Record("Message/category"); }
  void Message(int32_t, const LC_WCHAR*) override { Record("Message"); }
  void MessageFormat(const void*, int32_t, const LC_WCHAR*, ...) override {
    Record("MessageFormat/category");
  }
  void MessageFormat(int32_t, const LC_WCHAR*, ...) override { Record("MessageFormat"); }
  void MessageFormatList(const void*, int32_t, const LC_WCHAR*, va_list) override {
    Record("MessageFormatList/category");
  }
  void MessageFormatList(int32_t, const LC_WCHAR*, va_list) override {
    Record("MessageFormatList");
  }
  void Fatal(const LC_WCHAR*) override { Record("Fatal"); }
  void FatalFormat(const LC_WCHAR*, ...) override { Record("FatalFormat"); }
  void Error(const LC_WCHAR*) override { Record("Error"); }
  void ErrorFormat(const LC_WCHAR*, ...) override { Record("ErrorFormat"); }
  void Warning(const LC_WCHAR*) override { Record("Warning"); }
  void WarningFormat(const LC_WCHAR*, ...) override { Record("WarningFormat"); }
  void Info(const LC_WCHAR*) override { Record("Info"); }
  void InfoFormat(const LC_WCHAR*, ...) override { Record("InfoFormat"); }
  void Debug(const LC_WCHAR* text) override {
    Record("Debug");
    lastFormat = reinterpret_cast<const char16_t*>(text);
  }
  void DebugFormat(const LC_WCHAR* format, ...) override {
    Record("DebugFormat");
    lastFormat = reinterpret_cast<const char16_t*>(format);
    va_list args;
    va_start(args, format);
    // Only the first variadic argument is read, and only as an int. This matches the single "%d"
    // that the refused-level report in CheckHostLogger carries.
    lastNumber = va_arg(args, int);
    va_end(args);
  }
  void Trace(const LC_WCHAR*) override { Record("Trace"); }
  void TraceFormat(const LC_WCHAR*, ...) override { Record("TraceFormat"); }

 private:
  void Record(const char* name) { calls.emplace_back(name); }
};

// The built-in logger first, then a host logger in its place: one test, so that no test order
// can put the host logger in first.
void CheckBuiltInLogger() {
  const fs::path dir = MakeTempDir();
  NativeLogging::ILogger* logger = LicenseClient_GetLogger();
  ASSERT_NE(nullptr, logger);
  // Before any output level is set, the built-in logger has even Error disabled.
  EXPECT_FALSE(logger->IsSeverityEnabled(NativeLogging::SeverityError));
  // Warning is severity -2, so Fatal (0), Error (-1) and Warning stay enabled, while the Info line
  // below is dropped.
  ASSERT_EQ(LC_OK, LicenseClient_SetLoggerOutputLevel(NativeLogging::SeverityWarning));
  // The path is a directory, so the log is written to licmsg.log inside it.
  ASSERT_EQ(LC_OK, LicenseClient_SetErrorLogPath(W(dir.u16string())));

  // %s takes a wide argument and %S a narrow one, giving "host has 3 items, narrow" across the
  // library boundary.
  logger->ErrorFormat(W(u"%s has %d items, %S"), W(u"host"), 3, "narrow");
  logger->Warning(W(u"plain warning"));
  logger->Info(W(u"not enabled"));
  // %I64d reads a 64-bit argument: 1 << 40 = 1099511627776, a value that a 32-bit read would get
  // wrong. The category pointer may be null.
  logger->MessageFormat(nullptr, NativeLogging::SeverityFatal, W(u"category %I64d"),
                        static_cast<int64_t>(1) << 40);

  std::string error;
  const auto lines = korvex::test::ParseLogLines(ReadAll(dir / "licmsg.log"), "\r\n", &error);
  ASSERT_EQ("", error);
  // Four lines: the Version banner written before the first line, then the Error, Warning and
  // Fatal lines; the Info line is not written.
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ("Version", lines[0].severity);
  std::string banner = "Licensing (";
  banner += korvex::test::BannerVersion();
  // ") as x" matches both x64 and x86, so the check holds on either build.
  banner += ") as x";
  EXPECT_EQ(0u, lines[0].text.find(banner)) << lines[0].text;
  EXPECT_NE(std::string::npos, lines[0].text.find(" called from host_link_tests"));
  EXPECT_EQ("Error", lines[1].severity);
  EXPECT_EQ("host has 3 items, narrow", lines[1].text);
  EXPECT_EQ("Warning", lines[2].severity);
  EXPECT_EQ("plain warning", lines[2].text);
  EXPECT_EQ("Fatal", lines[3].severity);
  EXPECT_EQ("category 1099511627776", lines[3].text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Sequence numbers start at 1 with the banner and rise by one per line.
    EXPECT_EQ(static_cast<long>(i + 1), lines[i].sequence);
  }
  // The error_code overload keeps cleanup from throwing if the directory cannot be removed.
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

void CheckHostLogger() {
  // Static, so the recorder stays alive even when an ASSERT below returns before the logger is
  // taken back and the library still holds a pointer to it.
  static SlotRecorder recorder;
  ASSERT_EQ(LC_OK, LicenseClient_SetLogger(&recorder));
  EXPECT_EQ(static_cast<NativeLogging::ILogger*>(&recorder), LicenseClient_GetLogger());

  // Level 4 is refused, and the refusal is reported through the current logger, which is now the
  // host's: exactly one DebugFormat call, carrying the level as its argument.
  EXPECT_EQ(LC_E_BAD_ARGUMENT, LicenseClient_SetLoggerOutputLevel(4));
  ASSERT_EQ(std::vector<std::string>{"DebugFormat"}, recorder.calls);
  EXPECT_EQ(u"LicenseClient_SetLoggerOutputLevel: level %d refused", recorder.lastFormat);
  EXPECT_EQ(4, recorder.lastNumber);

  recorder.calls.clear();
  // The call succeeds without touching the host logger; recorder.calls is cleared first so that
  // this is what the check sees.
  EXPECT_EQ(LC_OK, LicenseClient_SetErrorLogPath(nullptr));  // nothing to place for a host
  EXPECT_TRUE(recorder.calls.empty());

  // The host takes its logger back before destroying it: the built-in logger returns as it was,
  // and a second null finds no host logger to take back.
  ASSERT_EQ(LC_OK, LicenseClient_SetLogger(nullptr));
  NativeLogging::ILogger* builtIn = LicenseClient_GetLogger();
  EXPECT_NE(static_cast<NativeLogging::ILogger*>(&recorder), builtIn);
  // Warning is still enabled because of the output level set in CheckBuiltInLogger; the built-in
  // logger kept its state while the host logger was in place.
  EXPECT_TRUE(builtIn->IsSeverityEnabled(NativeLogging::SeverityWarning));
  EXPECT_EQ(LC_E_BAD_ARGUMENT, LicenseClient_SetLogger(nullptr));
  EXPECT_TRUE(recorder.calls.empty());
}

TEST(HostLink, BuiltInLoggerThenAHostLogger) {
  CheckBuiltInLogger();
  // If an ASSERT stopped CheckBuiltInLogger, the host-logger check is skipped rather than run
  // against a logger left half set up.
  if (::testing::Test::HasFatalFailure()) return;
  CheckHostLogger();
}

}  // namespace

namespace {

TEST(HostLink, SettingsRoundTripThroughTheExports) {
  ASSERT_EQ(LC_OK, LicenseClient_SetServerName(W(u"metering.example.com:8443")));
  LC_WCHAR server[64];
  ASSERT_EQ(LC_OK, LicenseClient_GetServerName(server, 64, 0, nullptr, nullptr));
  EXPECT_EQ(u"metering.example.com:8443", std::u16string(reinterpret_cast<char16_t*>(server)));
  // "metering.example.com:8443" has 25 characters, so it needs 26 with the terminator; a buffer of
  // 25 is refused.
  EXPECT_EQ(LC_E_BUFFER_TOO_SMALL, LicenseClient_GetServerName(server, 25, 0, nullptr, nullptr));
  // A null server name is refused.
  EXPECT_EQ(LC_E_BAD_ARGUMENT, LicenseClient_SetServerName(nullptr));

  ASSERT_EQ(LC_OK, LicenseClient_SetSSL(1, 0));
  int32_t ssl = 0;
  ASSERT_EQ(LC_OK, LicenseClient_GetSSL(&ssl, 0));
  EXPECT_EQ(1, ssl);

  const int32_t use = 1;
  // use = 1 together with an address; the arguments left null are not supplied.
  ASSERT_EQ(LC_OK, LicenseClient_SetProxyInformation(&use, W(u"proxy:3128"), nullptr, nullptr,
                                                     nullptr, 0));
  // Without the installer's token key no token is accepted.
  LC_WCHAR name[64];
  EXPECT_EQ(LC_E_BAD_ARGUMENT, LicenseClient_GetProxyInformation(name, 64, nullptr, nullptr, 0,
                                                                 nullptr, 0, W(u"0123456789ab")));
}

#if !defined(_WIN32)

// The root is chosen once per process, when the library is loaded: each case is a process of its
// own, this test program run again in the child mode below.
std::string Self() {
  char path[4096];
  // readlink does not add a terminator and returns -1 on failure. The length is therefore passed
  // explicitly, and a failure yields an empty path.
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return std::string(path, n > 0 ? static_cast<std::size_t>(n) : 0);
}

int RunChild(const fs::path& user, const fs::path& machine, const std::string& server) {
  // The two QD_LMREGISTRY_* variables point the child's user and machine stores at the given
  // files. Every value is single-quoted for the shell, so no argument may contain a quote. The
  // filter runs only HostLinkChild tests, and the child's output is discarded.
  const std::string command = "QD_LMREGISTRY_USER='" + user.string() + "' QD_LMREGISTRY_MACHINE='" +
                              machine.string() + "' KORVEX_CHILD_SERVER='" + server + "' '" +
                              Self() + "' --gtest_filter=HostLinkChild.* >/dev/null 2>&1";
  // The status is 0 only when the child exits with 0, that is, when its test passed.
  return std::system(command.c_str());
}

TEST(HostLinkChild, SetsTheServer) {
  const char* server = std::getenv("KORVEX_CHILD_SERVER");
  // In an ordinary run the variable is unset, so this test skips instead of failing.
  if (!server) GTEST_SKIP() << "runs as a child of HostLink.TheRootIsChosenWhenTheLibraryLoads";
  // Widens each byte to a char16_t, which is correct only for ASCII values such as "one".
  const std::u16string text(server, server + std::strlen(server));
  // Setting the server writes into whichever store the library chose when it loaded, which is what
  // the parent then looks for on disk.
  ASSERT_EQ(LC_OK, LicenseClient_SetServerName(W(text)));
}

TEST(HostLink, TheRootIsChosenWhenTheLibraryLoads) {
  const fs::path dir = MakeTempDir();
  // A plain file where a directory is needed, so dir/plain/machine.sqlite can never be created.
  std::ofstream(dir / "plain") << "a file where a directory must be";
  const fs::path user = dir / "user.sqlite";
  const fs::path machine = dir / "machine.sqlite";

  // The machine store cannot be written: the user's is chosen.
  ASSERT_EQ(0, RunChild(user, dir / "plain" / "machine.sqlite", "one"));
  EXPECT_TRUE(fs::exists(user));

  // Now the machine store could be written, but the user already has data: still the user's.
  ASSERT_EQ(0, RunChild(user, machine, "two"));
  // The second child also writes to the user store, so the machine store is never created.
  EXPECT_FALSE(fs::exists(machine));

  // Nothing under the user and a writable machine store: the machine's.
  const fs::path freshUser = dir / "fresh-user.sqlite";
  ASSERT_EQ(0, RunChild(freshUser, machine, "three"));
  EXPECT_TRUE(fs::exists(machine));
  EXPECT_FALSE(fs::exists(freshUser));

  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

#endif

}  // namespace

namespace {

using Tarnell::PlexonServer::Client::HostInfo;

std::u16string Str(const LC_WCHAR* text) {
  // A null result shows as "(null)", so a failed call is told apart from an empty text in the
  // failure message.
  return text ? std::u16string(reinterpret_cast<const char16_t*>(text)) : u"(null)";
}

TEST(HostLink, HostIdentifiersAreHashesOfNormalisedNames) {
  // The same characters on every platform: SHA-1 17 times over the normalised name, in Base64.
  LC_WCHAR a[64], b[64];
  EXPECT_EQ(u"FbJUCWNakDNowyB+5KvS/cHVP70=",
            Str(HostInfo::GetHostSID(W(u"PC1.Sales.Local"), a, 64)));
  // The test expects "pc1" and "PC1.Sales.Local" to normalise to the same name and so give the
  // same identifier.
  EXPECT_EQ(Str(a), Str(HostInfo::GetHostSID(W(u"pc1"), b, 64)));
  EXPECT_EQ(u"jRYFRSdcc1hzJYfoX62zjFqlQ50=", Str(HostInfo::GetUserSID(W(u"CORP\\Alice"), a, 64)));
  // Likewise, "CORP\\Alice" and "alice" are expected to give the same user identifier.
  EXPECT_EQ(Str(a), Str(HostInfo::GetUserSID(W(u"alice"), b, 64)));
  // A buffer of 42 is accepted and gets the same text as GetHostSID.
  EXPECT_EQ(LC_OK, LicenseClient_GetComputerSID(W(u"pc1"), a, 42));
  EXPECT_EQ(u"FbJUCWNakDNowyB+5KvS/cHVP70=", Str(a));
  // Too small for the hash: the wrapper answers as it always has, 0 with an empty text.
  EXPECT_EQ(LC_OK, LicenseClient_GetComputerSID(W(u"pc1"), a, 41));
  EXPECT_EQ(u"", Str(a));
  // A null output buffer is refused rather than answered with an empty text.
  EXPECT_EQ(LC_E_BAD_ARGUMENT, LicenseClient_GetComputerUserSID(W(u"alice"), nullptr, 42));

  // The flat exports answer as the class does.
  LC_WCHAR name[300], flat[300];
  ASSERT_NE(nullptr, HostInfo::GetHostName(name, 300));
  ASSERT_EQ(LC_OK, LicenseClient_GetComputerName(flat, 300));
  EXPECT_EQ(Str(name), Str(flat));
  // The architecture enum is compared through int32_t, the type the flat export returns.
  EXPECT_EQ(static_cast<int32_t>(HostInfo::GetHostArchitecture()),
            LicenseClient_GetComputerArchitecture());
}

TEST(HostLink, ClientAttributesRenderInOrdinalKeyOrder) {
  ClientAttributesStruct* attributes = nullptr;
  ASSERT_EQ(LC_OK, LicenseClient_InitClientAttributesStruct(&attributes));
  EXPECT_EQ(LC_OK, LicenseClient_AddClientAttribute2(attributes, W(u"alpha"), W(u"1"), W(u"")));
  // The third argument is appended after a comma, giving "Zeta=2,m"; an empty one adds nothing, as
  // "alpha=1" shows.
  EXPECT_EQ(LC_OK, LicenseClient_AddClientAttribute2(attributes, W(u"Zeta"), W(u"2"), W(u"m")));
  // A second "alpha" does not replace the first: the rendered text still shows alpha=1.
  EXPECT_EQ(LC_OK, LicenseClient_AddClientAttribute2(attributes, W(u"alpha"), W(u"x"), W(u"")));
  LC_WCHAR text[256];
  ASSERT_EQ(LC_OK, LicenseClient_GetClientAttributesString(attributes, text, 256));
  const std::u16string rendered = Str(text);
  EXPECT_EQ(0u, rendered.find(u"osver="));
  // Ordinal order compares code units, so "Zeta" ('Z' is 0x5A) comes before "alpha" ('a' is 0x61).
  // The osver and arch entries come before the added ones.
  EXPECT_NE(std::u16string::npos, rendered.find(u";arch=0;Zeta=2,m;alpha=1"));
  // A buffer of 255 is refused where 256 succeeded.
  EXPECT_EQ(LC_E_BAD_ARGUMENT, LicenseClient_GetClientAttributesString(attributes, text, 255));
  LicenseClient_FreeClientAttributesStruct(&attributes);
  // The free call also sets the caller's pointer to null.
  EXPECT_EQ(nullptr, attributes);
}

// The lines of a file once it has at least `count` of them (the library completes Desktop and
// Server runs on threads of its own), waiting at most 30 seconds.
std::vector<std::string> WaitForLines(const fs::path& file, std::size_t count) {
  std::vector<std::string> lines;
  // 3000 tries, 10 ms apart, give the 30 s limit. If the limit is reached, whatever was read last
  // is returned, so the caller's size check reports the shortfall.
  for (int i = 0; i < 3000; ++i) {
    lines.clear();
    std::ifstream in(file, std::ios::binary);
    // The file is reread from the start on each try. getline removes the LF but leaves any CR,
    // because the stream is binary.
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    if (lines.size() >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return lines;
}

TEST(HostLink, ProductRunsOfEveryKindReachTheUsageLogAndTheRecentRuns) {
  const fs::path dir = MakeTempDir();
  const std::u16string directory = dir.u16string();
  ASSERT_EQ(LC_OK, LicenseClient_SetLicenseLogFilePath(W(directory)));

  EXPECT_EQ(LC_RUN_ACCEPTED,
            LicenseClient_StartDesktopLicense(7001, W(u"8.11.7"), 30, W(u"studio")));
  EXPECT_EQ(LC_RUN_ACCEPTED, LicenseClient_StartClientLicense(
                                 7002, W(u"2.0"), 30, W(u"CLIENT9"), W(u"S-1-5-21-4-5-6"),
                                 W(u"CORP\\bob"), W(u"S-1-5-21-4-5-6-1001"), W(u"SITE"), W(u"")));
  EXPECT_EQ(LC_RUN_ACCEPTED,
            LicenseClient_StartServerLicense(7003, W(u"3.1"), 30, W(u"CORP\\eve"),
                                             W(u"S-1-5-21-4-5-6-1002"), nullptr, W(u"farm")));
  // This run is refused, so it adds no line; only three lines are expected below.
  EXPECT_EQ(LC_RUN_REFUSED, LicenseClient_StartDesktopLicense(7004, W(u"8.x"), 30, W(u"")));

  const std::vector<std::string> lines = WaitForLines(dir / "license.log", 3);
  ASSERT_EQ(3u, lines.size());
  // Each accepted run must start exactly one line, and the prefix carries its product id and
  // version. rfind(expected, 0) == 0 is a starts-with test.
  for (const char* expected : {"B4b7001|8.11.7|", "B4b7002|2.0|SITE|", "B4b7003|3.1|"}) {
    EXPECT_EQ(1,
              std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.rfind(expected, 0) == 0; }))
        << expected;
  }
  EXPECT_EQ(3u, WaitForLines(dir / "licbkup.log", 3).size());

  LicenseClientProductRunList* runs = nullptr;
  ASSERT_EQ(LC_OK, LicenseClient_GetLastProductsRun(60, &runs));
  ASSERT_NE(nullptr, runs);
  ASSERT_EQ(3, runs->count);
  EXPECT_EQ(7001, runs->runs[0].productId);
  // The feature "studio" comes back in upper case, while the version keeps the text it was given.
  EXPECT_EQ(u"STUDIO", Str(runs->runs[0].featureString));
  EXPECT_EQ(u"8.11.7", Str(runs->runs[0].version));
  LicenseClient_FreeProductRunList(&runs);
  EXPECT_EQ(nullptr, runs);

  LC_WCHAR version[16];
  EXPECT_EQ(LC_E_NOT_FOUND, LicenseClient_GetVersion(version, 16, 7001, nullptr));
  std::error_code ignored;
  // Adds owner permissions to the backup log before cleanup, so remove_all is not stopped by the
  // file's permissions.
  fs::permissions(dir / "licbkup.log", fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(dir, ignored);
}

}  // namespace
