// Opens of a path that names something other than a regular file: refused at once, in every mode,
// without reading or writing it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/file.h"
#include "support/stand_in.h"
#include "support/temp_dir.h"

namespace korvex::platform {
namespace {

namespace fs = std::filesystem;
using test::StandIn;

constexpr OpenMode kModes[] = {OpenMode::Read, OpenMode::WriteTruncate, OpenMode::Append,
                               OpenMode::ReadWrite, OpenMode::AppendRead};

TEST(FileOpenTest, OnlyARegularFileIsOpened) {
  for (const StandIn kind : test::StandIns()) {
    for (const OpenMode mode : kModes) {
      SCOPED_TRACE(std::string(test::StandInName(kind)) + ", mode " +
                   std::to_string(static_cast<int>(mode)));
      const test::TempDir dir;
      const fs::path path = dir.path() / "license.log";
      ASSERT_TRUE(test::PutStandIn(path, kind));
      const std::u16string text = test::ToText(path);
      auto outcome = std::make_shared<FileError>();
      auto opened = std::make_shared<bool>(true);
      ASSERT_TRUE(test::ComesBack([text, mode, outcome, opened] {
        File file;
        *outcome = file.Open(text.c_str(), mode);
        *opened = file.IsOpen();
      }));
      EXPECT_EQ(FileErrorKind::NotRegular, outcome->kind);
      EXPECT_FALSE(*opened);
      EXPECT_TRUE(test::StandInUntouched(path, kind));
    }
  }
}

TEST(FileOpenTest, ARegularFileStillOpensInEveryMode) {
  const test::TempDir dir;
  const fs::path path = dir.path() / "license.log";
  test::WriteFile(path, "line\r\n");
  for (const OpenMode mode : kModes) {
    File file;
    ASSERT_EQ(FileErrorKind::None, file.Open(test::ToText(path).c_str(), mode).kind);
    if (mode == OpenMode::Append) {
      // Blocking as before: a write is taken whole.
      EXPECT_EQ(6u, file.Write("more\r\n", 6));
    }
  }
}

#if defined(_WIN32)
TEST(FileOpenTest, ADeviceNameIsRefused) {
  for (const char16_t* device : {u"NUL", u"\\\\.\\NUL"}) {
    for (const OpenMode mode : kModes) {
      File file;
      EXPECT_EQ(FileErrorKind::NotRegular, file.Open(device, mode).kind);
      EXPECT_FALSE(file.IsOpen());
    }
  }
}
#endif

}  // namespace
}  // namespace korvex::platform
