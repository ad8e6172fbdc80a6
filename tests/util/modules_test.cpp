#include "util/modules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/text.h"
#include "platform/file.h"
#include "platform/process.h"
#include "support/capture_logger.h"
#include "support/temp_dir.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace korvex {
namespace {

namespace fs = std::filesystem;
using test::CaptureLogger;

constexpr int32_t kError = -1;
constexpr int32_t kInfo = -3;
constexpr int32_t kDebug = -4;
const std::u16string kSeparator(1, platform::kPathSeparator);

// The test program's own file, asked of the system directly.
fs::path ExecutablePath() {
#if defined(_WIN32)
  wchar_t path[MAX_PATH + 1];
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
  return fs::path(std::wstring(path, n));
#else
  return fs::read_symlink("/proc/self/exe");
#endif
}

class ModulesTest : public ::testing::Test {
 protected:
  CaptureLogger logger;
  const std::u16string executableDirectory = test::ToText(ExecutablePath().parent_path());
};

TEST_F(ModulesTest, TheHostExecutableDirectoryHasNoTrailingSeparator) {
  char16_t buffer[261];
  ASSERT_EQ(buffer, GetModuleDirectory(buffer, 261, nullptr));
  EXPECT_EQ(executableDirectory, buffer);
  EXPECT_TRUE(logger.Contains(kInfo, u"Module name '" + test::ToText(ExecutablePath()) + u"'"));
  EXPECT_TRUE(
      logger.Contains(kInfo, u"Module direcotry for Korvex is '" + executableDirectory + u"'"));

  // A smaller buffer takes the directory cut to its capacity.
  char16_t small[5];
  ASSERT_EQ(small, GetModuleDirectory(small, 5, nullptr));
  EXPECT_EQ(executableDirectory.substr(0, 4), small);
}

#if defined(_WIN32)
TEST_F(ModulesTest, WindowsTheLibraryModuleIsLookedUpByItsThreeNames) {
  // The test program links the library's code statically: no library module is loaded.
  EXPECT_EQ(nullptr, GetLibraryModule());
  EXPECT_EQ((std::vector<std::u16string>{
                u"Unable to find module handle for Tarnell.Korvex.dll",
                u"Unable to find module handle for Tarnell.Korvex.nogui.dll",
                u"Unable to find module handle for Tarnell.Quillan.COM.dll",
            }),
            logger.Texts(kInfo));
}
#else
TEST_F(ModulesTest, LinuxTheLibraryModuleIsTheOneHoldingItsCode) {
  // The test program links the library's code statically, so its module is the program.
  const platform::ModuleHandle library = GetLibraryModule();
  ASSERT_NE(nullptr, library);
  char16_t buffer[261];
  ASSERT_EQ(buffer, GetModuleDirectory(buffer, 261, library));
  EXPECT_EQ(executableDirectory, buffer);
  EXPECT_TRUE(logger.Texts(kError).empty());
}
#endif

// A file placed beside the test program for one test.
class BesideFile {
 public:
  explicit BesideFile(const std::string& name) : path_(ExecutablePath().parent_path() / name) {
    test::WriteFile(path_, "beside");
  }
  ~BesideFile() {
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  BesideFile(const BesideFile&) = delete;
  BesideFile& operator=(const BesideFile&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string UniqueFileName(const char* stem) {
  return stem + std::to_string(platform::CurrentProcessId()) + ".exe";
}

TEST_F(ModulesTest, FindBesideTakesTheHostExecutableDirectoryFirst) {
  const BesideFile file(UniqueFileName("korvex-beside-"));
  const std::u16string name = Utf8ToUtf16(file.path().filename().string());
  char16_t buffer[261];
  ASSERT_EQ(0, FindBesideProcessOrLibrary(buffer, 261, name.c_str()));
  EXPECT_EQ(test::ToText(file.path()), buffer);
  EXPECT_TRUE(logger.Contains(kDebug, u"Current process dir '" + executableDirectory + u"'"));
  // Found there, the library's module is never looked for.
  for (const test::CapturedMessage& m : logger.Messages()) {
    EXPECT_EQ(std::u16string::npos, m.text.find(u"module dir")) << Utf16ToUtf8(m.text);
    EXPECT_EQ(std::u16string::npos, m.text.find(u"module handle")) << Utf16ToUtf8(m.text);
  }
}

TEST_F(ModulesTest, FindBesideReportsAFileInNeitherDirectory) {
  const std::u16string name = Utf8ToUtf16(UniqueFileName("korvex-nowhere-"));
  const std::u16string tried = executableDirectory + kSeparator + name;
  char16_t buffer[261];
  EXPECT_EQ(0x8000, FindBesideProcessOrLibrary(buffer, 261, name.c_str()));
#if defined(_WIN32)
  // Windows: no library module is loaded in the test program.
  EXPECT_TRUE(logger.Contains(kDebug, u"No module dir: '" + tried + u"'"));
#else
  // Linux: the library's module is the test program, so its directory is tried again.
  EXPECT_TRUE(logger.Contains(kDebug, u"Current module dir '" + executableDirectory + u"'"));
  EXPECT_TRUE(logger.Contains(kDebug, u"Could not find module dir '" + tried + u"'"));
#endif
}

TEST_F(ModulesTest, FindBesideNeverTakesAPathCutToTheCapacity) {
  const BesideFile file(UniqueFileName("korvex-cut-"));
  const std::u16string name = Utf8ToUtf16(file.path().filename().string());
  // Room for the path without its last character, which would name another file.
  const std::size_t capacity = test::ToText(file.path()).size();
  std::vector<char16_t> buffer(capacity);
  EXPECT_EQ(0x8000, FindBesideProcessOrLibrary(buffer.data(), capacity, name.c_str()));

  // A directory of that name is not a file either.
  const fs::path directory = ExecutablePath().parent_path() / UniqueFileName("korvex-dir-");
  fs::create_directory(directory);
  char16_t path[261];
  EXPECT_EQ(0x8000, FindBesideProcessOrLibrary(path, 261,
                                               Utf8ToUtf16(directory.filename().string()).c_str()));
  fs::remove(directory);
}

}  // namespace
}  // namespace korvex
