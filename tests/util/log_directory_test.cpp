/*
 * Tests how GetLogDirectory picks the usage log's directory. A directory set through
 * SetLogDirectory is returned as it is. Otherwise the chain tries the common application-data
 * folder (only for a machine-wide store), the user's own folder, a user-named directory below the
 * temporary folder, and finally one below the platform's last-resort directory. It takes the first
 * folder where Tarnell/Licensing can be made, a test file can be created, and any existing log
 * file is writable. The fixture serves folders and the user name through replaced services,
 * records which folders are asked for, and resets the remembered choice around each test.
 */
#include "metering/log_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "config/reg_key.h"
#include "metering/log_directory_testing.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/services.h"
#include "support/capture_logger.h"
#include "support/registry_sandbox.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"
#include "util/path.h"

#if defined(_WIN32)
#include <windows.h>
// After <windows.h>:
#include <sddl.h>
#else
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace korvex {
namespace {

namespace fs = std::filesystem;
using platform::LogFolder;
using platform::RegistryRoot;
using test::CaptureLogger;
using test::TempDir;

constexpr int32_t kError = -1;
constexpr int32_t kInfo = -3;
// Holds one platform separator, for building expected paths.
const std::u16string kSeparator(1, platform::kPathSeparator);

// The directory the usage log gets below a prepared folder.
std::u16string Prepared(const std::u16string& folder) {
  // The result ends with a separator, so a file or user name is appended directly, as in
  // <folder>/Tarnell/Licensing/license.log.
  return folder + kSeparator + u"Tarnell" + kSeparator + u"Licensing" + kSeparator;
}

// A user name of its own for this process, so that a directory made below the last-resort
// directory of the platform belongs to this test run alone.
std::u16string ProcessUserName() {
  return u"korvex-test-" + Utf8ToUtf16(std::to_string(platform::CurrentProcessId()));
}

// How a folder of the chain looks to the directory choice.
enum class Folder {
  Usable,        // an empty directory
  Blocked,       // a regular file where the directory must be: no directory below it
  Missing,       // the platform gives no such folder
  ProbeBlocked,  // "Tarnell/Licensing" exist, but a directory holds the test file's name
};

class LogDirectoryTest : public ::testing::Test {
 protected:
  // Each test starts with no remembered choice and with the per-process user name.
  LogDirectoryTest() {
    testing::ResetLogDirectory();
    UseShortUserName(ProcessUserName());
  }
  // Undoes the choice and the replaced services, then removes the per-user directory a last-resort
  // case may have made. Errors are ignored since that directory usually does not exist.
  ~LogDirectoryTest() override {
    testing::ResetLogDirectory();
    services.reset();
    std::error_code ignored;
    fs::remove_all(fs::path(JoinPath(platform::kLastResortDirectory, ProcessUserName())), ignored);
  }

  // The folder of that name in the test's directory, set up as described.
  std::optional<std::u16string> MakeFolder(const std::string& name, Folder state) {
    // Missing returns no path at all, which UseFolders turns into a folder the platform cannot
    // give; every other state returns the path it prepared.
    const fs::path path = dir.path() / name;
    switch (state) {
      case Folder::Missing:
        return std::nullopt;
      case Folder::Blocked:
        test::WriteFile(path, "a file where a directory must be");
        break;
      case Folder::ProbeBlocked:
        fs::create_directories(path / "Tarnell" / "Licensing" / "test");
        break;
      case Folder::Usable:
        fs::create_directories(path);
        break;
    }
    return test::ToText(path);
  }

  // Serves the three folders to the directory choice and records which ones it asks for.
  void UseFolders(std::optional<std::u16string> common, std::optional<std::u16string> local,
                  std::optional<std::u16string> temporary) {
    // Returns false for a missing folder and leaves path untouched. Every call is appended to
    // probed in order, which the chain test compares with the folders it expects to be asked for.
    const auto source = [this, common, local, temporary](LogFolder folder, std::u16string& path) {
      probed.push_back(folder);
      const std::optional<std::u16string>& given = folder == LogFolder::CommonAppData  ? common
                                                   : folder == LogFolder::LocalAppData ? local
                                                                                       : temporary;
      if (given) path = *given;
      return given.has_value();
    };
    ChangeServices([&source](platform::Services& s) { s.logFolder = source; });
  }

  // The name the account's own temporary directory is named after.
  void UseShortUserName(std::u16string name) {
    ChangeServices(
        [name](platform::Services& s) { s.hostFacts.shortUserName = [name] { return name; }; });
  }

  // The test's services: the ones before the test changed by `edit` and by every change before.
  template <class Edit>
  void ChangeServices(Edit edit) {
    // Starts from the services now in force, which already hold this fixture's earlier changes, so
    // the changes add up. The old scope is dropped before the new one is installed, so only one is
    // active.
    platform::Services changed = platform::CurrentServices();
    edit(changed);
    services.reset();
    services.emplace(changed);
  }

  // Machine-wide unless the current user's root already holds the library's data.
  void ChooseStore(bool machineWide) {
    // The test expects a Server value under the current user's base key to make the store
    // per-user, and the assertion checks that RegKey::UseLocalMachine agrees.
    if (!machineWide) store.SetString(RegistryRoot::CurrentUser, kBaseKey, u"Server", u"x");
    ASSERT_EQ(machineWide, RegKey::UseLocalMachine());
  }

  test::RegistrySandbox store;
  TempDir dir;
  CaptureLogger logger;
  // Holds the folders asked of the services, in order.
  std::vector<LogFolder> probed;
  std::optional<platform::testing::ScopedServices> services;
};

TEST_F(LogDirectoryTest, AHostSetDirectoryIsReturnedUnchangedWithoutProbingAnyFolder) {
  UseFolders(MakeFolder("common", Folder::Usable), MakeFolder("local", Folder::Usable),
             MakeFolder("temp", Folder::Usable));
  const std::u16string host = dir.Text("host");
  SetLogDirectory(host.c_str());

  // A host directory is neither made nor checked: every folder stays empty and host is never
  // created.
  EXPECT_EQ(host, GetLogDirectory(u"license.log"));
  EXPECT_TRUE(probed.empty());
  for (const char* folder : {"common", "local", "temp"}) {
    EXPECT_TRUE(fs::is_empty(dir.path() / folder)) << folder;
  }
  EXPECT_FALSE(fs::exists(dir.path() / "host"));
  // Not even the store's root choice was asked for.
  EXPECT_EQ(u"<missing>", store.GetString(RegistryRoot::LocalMachine, kBaseKey, u"NoteTime"));
  EXPECT_TRUE(logger.Messages().empty());

  // A longer text keeps its first 260 characters.
  const std::u16string longer(300, u'd');
  SetLogDirectory(longer.c_str());
  // The file name may be null once the host has set the directory.
  EXPECT_EQ(longer.substr(0, 260), GetLogDirectory(nullptr));
}

TEST_F(LogDirectoryTest, TheChoiceIsMadeOnceAndReplacedOnlyByTheHost) {
  ChooseStore(false);
  const std::optional<std::u16string> local = MakeFolder("local", Folder::Usable);
  UseFolders(std::nullopt, local, std::nullopt);
  // With a per-user store and only the local folder available, the choice is
  // <local>/Tarnell/Licensing/.
  EXPECT_EQ(Prepared(*local), GetLogDirectory(u"license.log"));

  probed.clear();
  logger.Clear();
  UseFolders(std::nullopt, std::nullopt, std::nullopt);
  // With no folders available now, the earlier choice still comes back, with no probe and no
  // message, so it is kept from the first call.
  EXPECT_EQ(Prepared(*local), GetLogDirectory(u"license.log"));
  EXPECT_TRUE(probed.empty());
  EXPECT_TRUE(logger.Messages().empty());

  SetLogDirectory(dir.Text("host").c_str());
  // Only SetLogDirectory replaces a choice already made.
  EXPECT_EQ(dir.Text("host"), GetLogDirectory(u"license.log"));
}

struct ChainCase {
  const char* name;
  bool machineWide;
  Folder common;
  Folder local;
  Folder temporary;
  LogFolder chosen;  // Temporary with `lastResort`: the platform's last-resort directory
  bool lastResort;
};

class LogDirectoryChainTest : public LogDirectoryTest,
                              public ::testing::WithParamInterface<ChainCase> {};

TEST_P(LogDirectoryChainTest, TakesTheFirstFolderThatCanBePrepared) {
  const ChainCase& c = GetParam();
  ChooseStore(c.machineWide);
  const std::optional<std::u16string> common = MakeFolder("common", c.common);
  const std::optional<std::u16string> local = MakeFolder("local", c.local);
  const std::optional<std::u16string> temporary = MakeFolder("temp", c.temporary);
  UseFolders(common, local, temporary);

  const std::u16string chosen = GetLogDirectory(u"license.log");

  std::u16string expected;
  std::vector<LogFolder> asked;
  // Common is asked for only with a machine-wide store, local unless common was taken, and
  // temporary only when the choice falls through to it. For EveryFolderBlocked that is all three,
  // and the result is the last-resort directory joined with the process user name.
  if (c.machineWide) asked.push_back(LogFolder::CommonAppData);
  if (c.chosen != LogFolder::CommonAppData) asked.push_back(LogFolder::LocalAppData);
  if (c.chosen == LogFolder::Temporary) asked.push_back(LogFolder::Temporary);
  switch (c.chosen) {
    case LogFolder::CommonAppData:
      expected = Prepared(*common);
      break;
    case LogFolder::LocalAppData:
      expected = Prepared(*local);
      break;
    case LogFolder::Temporary:
      // Below the temporary folder, or below the last-resort directory when that fails, the
      // directory is named after the user.
      expected = JoinPath(c.lastResort ? platform::kLastResortDirectory : Prepared(*temporary),
                          ProcessUserName());
      break;
  }
  EXPECT_EQ(expected, chosen);
  EXPECT_EQ(asked, probed);
  EXPECT_TRUE(logger.Contains(kInfo, u"found log dir '" + expected + u"'"));
  // The chosen directory exists afterwards.
  EXPECT_TRUE(platform::QueryFileAttributes(chosen.c_str()).directory);

  // What each folder that was asked for reported; a folder never asked for is left alone.
  const struct {
    LogFolder folder;
    Folder state;
    const std::optional<std::u16string>& path;
    int32_t missingSeverity;
    const char16_t* missing;
  } folders[] = {
      {LogFolder::CommonAppData, c.common, common, kInfo, u"Could not open common appdata"},
      {LogFolder::LocalAppData, c.local, local, kInfo, u"Could not open user appdata"},
      {LogFolder::Temporary, c.temporary, temporary, kError, u"No temp directory found"},
  };
  // For every folder asked for, the expected message depends on its state. A missing folder logs
  // its own line, at Error only for the temporary one; a blocked one logs that Tarnell could not
  // be made; a probe-blocked one logs that the test file could not be created.
  for (const auto& f : folders) {
    const bool wasAsked = std::find(asked.begin(), asked.end(), f.folder) != asked.end();
    EXPECT_EQ(wasAsked && f.state == Folder::Missing, logger.Contains(f.missingSeverity, f.missing))
        << static_cast<int>(f.folder);
    if (!f.path) continue;
    EXPECT_EQ(wasAsked && f.state == Folder::Blocked,
              logger.Contains(kError, u"Unable to create dir " + *f.path + kSeparator + u"Tarnell"))
        << static_cast<int>(f.folder);
    EXPECT_EQ(wasAsked && f.state == Folder::ProbeBlocked,
              logger.Contains(kError, u"Unable to create test file " + Prepared(*f.path) + u"test"))
        << static_cast<int>(f.folder);
    // A usable folder that was not asked for is not touched at all.
    if (!wasAsked && f.state == Folder::Usable) {
      EXPECT_TRUE(fs::is_empty(fs::path(*f.path))) << static_cast<int>(f.folder);
    }
    // The test file never stays behind.
    if (f.state == Folder::Usable) {
      EXPECT_FALSE(fs::exists(fs::path(Prepared(*f.path) + u"test")));
    }
  }
}

// In PerUserStoreNeverAsksForTheCommonFolder only local is asked for and taken, though common is
// usable. In NoTemporaryDirectory local and temporary are both missing, so the last-resort
// directory is used.
INSTANTIATE_TEST_SUITE_P(
    Folders, LogDirectoryChainTest,
    ::testing::Values(ChainCase{"MachineWideStoreUsesTheCommonFolder", true, Folder::Usable,
                                Folder::Usable, Folder::Usable, LogFolder::CommonAppData, false},
                      ChainCase{"PerUserStoreNeverAsksForTheCommonFolder", false, Folder::Usable,
                                Folder::Usable, Folder::Usable, LogFolder::LocalAppData, false},
                      ChainCase{"CommonFolderBlockedByAFile", true, Folder::Blocked, Folder::Usable,
                                Folder::Usable, LogFolder::LocalAppData, false},
                      ChainCase{"CommonFolderTakesNoTestFile", true, Folder::ProbeBlocked,
                                Folder::Usable, Folder::Usable, LogFolder::LocalAppData, false},
                      ChainCase{"NoApplicationDataFolders", true, Folder::Missing, Folder::Missing,
                                Folder::Usable, LogFolder::Temporary, false},
                      ChainCase{"UserFolderBlockedByAFile", false, Folder::Usable, Folder::Blocked,
                                Folder::Usable, LogFolder::Temporary, false},
                      ChainCase{"EveryFolderBlocked", true, Folder::Blocked, Folder::Blocked,
                                Folder::Blocked, LogFolder::Temporary, true},
                      ChainCase{"NoTemporaryDirectory", false, Folder::Usable, Folder::Missing,
                                Folder::Missing, LogFolder::Temporary, true}),
    [](const ::testing::TestParamInfo<ChainCase>& param) { return param.param.name; });

TEST_F(LogDirectoryTest, AMissingLogFileNeverRefusesAFolder) {
  ChooseStore(true);
  const std::optional<std::u16string> common = MakeFolder("common", Folder::Usable);
  UseFolders(common, MakeFolder("local", Folder::Usable), std::nullopt);
  // With no log file yet the common folder is kept, and an Info line says no permission check was
  // made.
  EXPECT_EQ(Prepared(*common), GetLogDirectory(u"license.log"));
  EXPECT_TRUE(logger.Contains(
      kInfo, u"Not checking perms on non-existant file " + Prepared(*common) + u"license.log"));
}

TEST_F(LogDirectoryTest, WithoutAFileNameNoFileIsChecked) {
  ChooseStore(false);
  const std::optional<std::u16string> local = MakeFolder("local", Folder::Usable);
  UseFolders(std::nullopt, local, std::nullopt);
  // Passing null skips the file check, so no Info line mentions perms or file access.
  EXPECT_EQ(Prepared(*local), GetLogDirectory(nullptr));
  for (const std::u16string& text : logger.Texts(kInfo)) {
    EXPECT_EQ(std::u16string::npos, text.find(u"perms")) << Utf16ToUtf8(text);
    EXPECT_EQ(std::u16string::npos, text.find(u"Checked file access")) << Utf16ToUtf8(text);
  }
}

TEST_F(LogDirectoryTest, AnExistingLogFileTheAccountMayWriteKeepsTheFolder) {
  ChooseStore(true);
  const std::optional<std::u16string> common = MakeFolder("common", Folder::Usable);
  fs::create_directories(fs::path(Prepared(*common)));
  test::WriteFile(fs::path(Prepared(*common) + u"license.log"), "earlier lines\n");
  UseFolders(common, MakeFolder("local", Folder::Usable), std::nullopt);

  // (1) in the Info line marks a file the account may write, and the file's contents stay as they
  // were.
  EXPECT_EQ(Prepared(*common), GetLogDirectory(u"license.log"));
  EXPECT_TRUE(
      logger.Contains(kInfo, u"Checked file access (1) to " + Prepared(*common) + u"license.log"));
  EXPECT_EQ("earlier lines\n", test::ReadFile(fs::path(Prepared(*common) + u"license.log")));
}

TEST_F(LogDirectoryTest, TheWriteAccessCheckOfOneFile) {
  const std::u16string missing = dir.Text("missing.log");
  // A file that does not exist counts as writable.
  EXPECT_TRUE(CanWriteExistingFile(missing.c_str()));
  EXPECT_TRUE(logger.Contains(kInfo, u"Not checking perms on non-existant file " + missing));

  const std::u16string mine = dir.Text("mine.log");
  test::WriteFile(dir.path() / "mine.log", "x");
  EXPECT_TRUE(CanWriteExistingFile(mine.c_str()));
  EXPECT_TRUE(logger.Contains(kInfo, u"Checked file access (1) to " + mine));
}

#if defined(_WIN32)
TEST_F(LogDirectoryTest, WindowsAnExistingLogFileTheAccountCannotWriteRefusesTheFolder) {
  ChooseStore(true);
  const std::optional<std::u16string> common = MakeFolder("common", Folder::Usable);
  const std::optional<std::u16string> local = MakeFolder("local", Folder::Usable);
  fs::create_directories(fs::path(Prepared(*common)));
  const std::u16string log = Prepared(*common) + u"license.log";
  test::WriteFile(fs::path(log), "someone else's lines\n");
  // Everyone may do everything but write data, whatever the account's privileges.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"D:P(D;;0x2;;;WD)(A;;FA;;;WD)", SDDL_REVISION_1, &descriptor, nullptr));
  const BOOL set = ::SetFileSecurityW(reinterpret_cast<const wchar_t*>(log.c_str()),
                                      DACL_SECURITY_INFORMATION, descriptor);
  ::LocalFree(descriptor);
  ASSERT_TRUE(set);
  UseFolders(common, local, std::nullopt);

  // The check reports (0), and the choice moves on to the local folder.
  EXPECT_EQ(Prepared(*local), GetLogDirectory(u"license.log"));
  EXPECT_TRUE(logger.Contains(kInfo, u"Checked file access (0) to " + log));
}
#endif

#if !defined(_WIN32)
// Linux: runs the body as an account without privileges (in a child process when the tests run
// as root, who may write every file) and returns its exit code.
int RunUnprivileged(const std::function<int()>& body) {
  // Without root the body runs in this process.
  if (::geteuid() != 0) return body();
  const pid_t child = ::fork();
  // Whatever the child logs stays in its own memory, so the body reports its result only through
  // the exit code.
  if (child == 0) {
    const gid_t nobodyGroup = 65534;
    const uid_t nobody = 65534;
    // Supplementary groups and the group are dropped before the user, because after setuid to an
    // unprivileged account the process can no longer change them; 90 marks a failed drop.
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobodyGroup) != 0 || ::setuid(nobody) != 0) {
      ::_exit(90);
    }
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // 91 marks a child that did not exit normally, such as one killed by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 91;
}

TEST_F(LogDirectoryTest, LinuxAnExistingLogFileTheAccountCannotWriteRefusesTheFolder) {
  ChooseStore(true);
  const std::optional<std::u16string> common = MakeFolder("common", Folder::Usable);
  const std::optional<std::u16string> local = MakeFolder("local", Folder::Usable);
  const fs::path licensing(Prepared(*common));
  fs::create_directories(licensing);
  const fs::path log = licensing / "license.log";
  test::WriteFile(log, "someone else's lines\n");
  // Everybody may create files in the folders, nobody but the owner may write the log.
  for (const fs::path& path :
       {dir.path(), fs::path(*common), licensing.parent_path(), licensing, fs::path(*local)}) {
    fs::permissions(path, fs::perms::all);
  }
  // Mode 0444 gives no write bit to anyone, so the check answers no even for the owner.
  fs::permissions(log, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  UseFolders(common, local, std::nullopt);

  // The check runs as the unprivileged account, since root may write any file.
  const int code = RunUnprivileged([&] {
    const std::u16string chosen = GetLogDirectory(u"license.log");
    const bool refused =
        logger.Contains(kInfo, u"Checked file access (0) to " + Prepared(*common) + u"license.log");
    return chosen == Prepared(*local) && refused ? 0 : 1;
  });
  EXPECT_EQ(0, code);
}

TEST_F(LogDirectoryTest, LinuxTheChainFollowsTheEnvironmentsFolders) {
  ChooseStore(false);
  const std::optional<std::u16string> data = MakeFolder("data", Folder::Blocked);
  const std::optional<std::u16string> temporary = MakeFolder("temp", Folder::Usable);
  // No folder services are replaced here, so the real folders come from the environment.
  // XDG_DATA_HOME points at a file, so the local folder fails and TMPDIR's folder is taken with
  // the user-named directory below it.
  test::ScopedEnvironment dataHome("XDG_DATA_HOME", Utf16ToUtf8(*data));
  test::ScopedEnvironment tmpdir("TMPDIR", Utf16ToUtf8(*temporary));

  const std::u16string expected = Prepared(*temporary) + ProcessUserName();
  EXPECT_EQ(expected, GetLogDirectory(u"license.log"));
  EXPECT_TRUE(logger.Contains(kError, u"Unable to create dir " + *data + u"/Tarnell"));
  EXPECT_TRUE(platform::QueryFileAttributes(expected.c_str()).directory);
}

TEST_F(LogDirectoryTest, LinuxAFifoInPlaceOfTheTestFileRefusesTheFolderWithoutWaiting) {
  ChooseStore(true);
  const std::optional<std::u16string> common = MakeFolder("common", Folder::Usable);
  const std::optional<std::u16string> local = MakeFolder("local", Folder::Usable);
  fs::create_directories(fs::path(Prepared(*common)));
  // Puts a FIFO where the test file goes. Opening a FIFO for writing blocks until a reader
  // appears, so the test finishing at all shows the probe does not wait on it.
  ASSERT_EQ(0, ::mkfifo(Utf16ToUtf8(Prepared(*common) + u"test").c_str(), 0666));
  UseFolders(common, local, std::nullopt);

  EXPECT_EQ(Prepared(*local), GetLogDirectory(u"license.log"));
  EXPECT_TRUE(
      logger.Contains(kError, u"Unable to create test file " + Prepared(*common) + u"test"));
}

TEST_F(LogDirectoryTest, LinuxATemporaryUserDirectoryOfAnotherOwnerIsReplacedByAPrivateOne) {
  ChooseStore(false);
  const std::optional<std::u16string> temporary = MakeFolder("temp", Folder::Usable);
  fs::create_directories(fs::path(Prepared(*temporary)));
  // Whoever put a link there could read and redirect the usage log.
  const std::u16string taken = Prepared(*temporary) + ProcessUserName();
  fs::create_directory(dir.path() / "elsewhere");
  // The per-user name is already taken by a link to another directory.
  fs::create_directory_symlink(dir.path() / "elsewhere", fs::path(taken));
  UseFolders(std::nullopt, std::nullopt, temporary);

  const std::u16string chosen = GetLogDirectory(u"license.log");
  // The choice is the taken name plus a dot and six more characters, 7 in all. It must be a real
  // directory (lstat does not follow links) with mode 0700, and nothing may have been written
  // through the link.
  ASSERT_EQ(taken.size() + 7, chosen.size());
  EXPECT_EQ(taken + u".", chosen.substr(0, taken.size() + 1));
  struct stat st {};
  ASSERT_EQ(0, ::lstat(Utf16ToUtf8(chosen).c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(0700u, st.st_mode & 0777);
  EXPECT_TRUE(logger.Contains(kError, u"Unable to create dir " + taken));
  EXPECT_TRUE(fs::is_empty(dir.path() / "elsewhere"));
}
#endif

struct UserNameCase {
  const char16_t* name;
  const char16_t* directory;
};

class LogDirectoryUserNameTest : public LogDirectoryTest,
                                 public ::testing::WithParamInterface<UserNameCase> {};

TEST_P(LogDirectoryUserNameTest, ReservedCharactersBecomeUnderscores) {
  ChooseStore(false);
  UseShortUserName(GetParam().name);
  const std::optional<std::u16string> temporary = MakeFolder("temp", Folder::Usable);
  UseFolders(std::nullopt, std::nullopt, temporary);

  const std::u16string expected = Prepared(*temporary) + GetParam().directory;
  EXPECT_EQ(expected, GetLogDirectory(u"license.log"));
  EXPECT_TRUE(platform::QueryFileAttributes(expected.c_str()).directory);
}

// 'a.b&c' becomes 'a_b_c'. Each of the 15 characters of the second name is replaced, giving 15
// underscores. The third keeps its accented letter, space, hyphen, underscore and parentheses.
INSTANTIATE_TEST_SUITE_P(Names, LogDirectoryUserNameTest,
                         ::testing::Values(UserNameCase{u"a.b&c", u"a_b_c"},
                                           UserNameCase{u"\\/:*?<>|\"\t\n&=,.", u"_______________"},
                                           UserNameCase{u"Zo\u00eb-x_y (2)", u"Zo\u00eb-x_y (2)"}));

TEST_F(LogDirectoryTest, ALogPathLongerThanTheBufferIsReportedAndCut) {
  ChooseStore(false);
  const std::u16string name(300, u'u');
  UseShortUserName(name);
  const std::optional<std::u16string> temporary = MakeFolder("temp", Folder::Usable);
  UseFolders(std::nullopt, std::nullopt, temporary);

  // No system takes a 300-character name: the directory is not made, and used all the same.
  const std::u16string full = Prepared(*temporary) + name;
  // The returned text is cut to 260 characters, while the messages name the whole path.
  EXPECT_EQ(full.substr(0, 260), GetLogDirectory(u"license.log"));
  EXPECT_TRUE(logger.Contains(kError, u"Unable to create dir " + full));
  EXPECT_TRUE(logger.Contains(kInfo, u"found log dir '" + full + u"'"));
  EXPECT_TRUE(logger.Contains(kError, u"Log path name is too long '" + full + u"'"));
}

// The platform's own folders: each target answers from its own sources.
#if defined(_WIN32)
TEST(PlatformFoldersTest, WindowsShellFoldersAndTheTemporaryDirectory) {
  char16_t path[1024];
  ASSERT_TRUE(platform::CommonAppDataDirectory(path, 1024));
  EXPECT_TRUE(platform::QueryFileAttributes(path).directory);
  ASSERT_TRUE(platform::LocalAppDataDirectory(path, 1024));
  EXPECT_TRUE(platform::QueryFileAttributes(path).directory);
  // TemporaryDirectory ends in a separator, and a 3-character buffer is too small for it.
  ASSERT_TRUE(platform::TemporaryDirectory(path, 1024));
  EXPECT_TRUE(EndsWithSeparator(path));
  EXPECT_FALSE(platform::TemporaryDirectory(path, 3));
}
#else
struct LinuxFolderCase {
  const char* name;
  std::optional<std::string> xdgDataHome;
  std::optional<std::string> tmpdir;
  const char16_t* local;
  const char16_t* temporary;
};

class PlatformFoldersTest : public ::testing::TestWithParam<LinuxFolderCase> {};

TEST_P(PlatformFoldersTest, LinuxFoldersComeFromTheEnvironment) {
  const LinuxFolderCase& c = GetParam();
  // HOME is fixed so that the fallback for the local folder is known.
  test::ScopedEnvironment home("HOME", "/home/alice");
  test::ScopedEnvironment data("XDG_DATA_HOME", c.xdgDataHome);
  test::ScopedEnvironment tmp("TMPDIR", c.tmpdir);
  char16_t path[1024];
  ASSERT_TRUE(platform::CommonAppDataDirectory(path, 1024));
  // The common folder is /var/lib whatever the environment says.
  EXPECT_EQ(std::u16string(u"/var/lib"), path);
  ASSERT_TRUE(platform::LocalAppDataDirectory(path, 1024));
  EXPECT_EQ(std::u16string(c.local), path);
  ASSERT_TRUE(platform::TemporaryDirectory(path, 1024));
  EXPECT_EQ(std::u16string(c.temporary), path);
  // A folder that does not fit is not given at all.
  EXPECT_FALSE(platform::LocalAppDataDirectory(path, 5));
}

// Set values are used as they are, and unset or empty ones fall back to HOME/.local/share and
// /tmp. A relative XDG_DATA_HOME is ignored, while TMPDIR still applies.
INSTANTIATE_TEST_SUITE_P(
    Environment, PlatformFoldersTest,
    ::testing::Values(
        LinuxFolderCase{"Set", "/data/alice", "/scratch", u"/data/alice", u"/scratch"},
        LinuxFolderCase{"Unset", std::nullopt, std::nullopt, u"/home/alice/.local/share", u"/tmp"},
        LinuxFolderCase{"Empty", "", "", u"/home/alice/.local/share", u"/tmp"},
        LinuxFolderCase{"RelativeDataHome", "data", "/scratch", u"/home/alice/.local/share",
                        u"/scratch"}),
    [](const ::testing::TestParamInfo<LinuxFolderCase>& param) { return param.param.name; });
#endif

}  // namespace
}  // namespace korvex
