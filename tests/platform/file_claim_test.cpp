// Claiming a file by renaming it, renaming over a file, listing a directory and the lock file,
// through the platform interface alone, so that the same cases run on Linux and under Wine.
#include "platform/file_claim.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/file.h"
#include "support/temp_dir.h"

namespace korvex::platform {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

const char* Name(ClaimResult result) {
  switch (result) {
    case ClaimResult::Claimed:
      return "Claimed";
    case ClaimResult::Missing:
      return "Missing";
    case ClaimResult::Busy:
      return "Busy";
    case ClaimResult::Failed:
      return "Failed";
  }
  return "?";
}

std::string Content(const fs::path& path) {
  return fs::exists(path) ? ReadFile(path) : "<none>";
}

TEST(ClaimFileTest, RenamesOnlyAFileThatExistsAndNeverOverwrites) {
  struct Case {
    const char* name;
    bool source;
    bool target;
    ClaimResult result;
  };
  const Case cases[] = {
      {"claimed", true, false, ClaimResult::Claimed},
      {"missing", false, false, ClaimResult::Missing},
      {"missing, target there", false, true, ClaimResult::Missing},
      {"target there", true, true, ClaimResult::Failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    const fs::path from = dir.path() / "license.log";
    const fs::path to = dir.path() / "spool-1.log";
    if (c.source) WriteFile(from, "line one\r\n");
    if (c.target) WriteFile(to, "spooled before\r\n");

    const ClaimOutcome outcome =
        ClaimFile(dir.Text("license.log").c_str(), dir.Text("spool-1.log").c_str());
    EXPECT_STREQ(Name(c.result), Name(outcome.result)) << "error " << outcome.error;
    const bool claimed = c.result == ClaimResult::Claimed;
    EXPECT_EQ(claimed, outcome.error == 0);
    EXPECT_EQ(c.source && !claimed ? "line one\r\n" : "<none>", Content(from));
    EXPECT_EQ(claimed ? "line one\r\n" : c.target ? "spooled before\r\n" : "<none>", Content(to));
  }
}

// A writer that opened the file before the claim and appends after it: Windows refuses the
// claim while the file is open; POSIX renames it, and the writer learns that the name has moved
// on before it writes.
TEST(ClaimFileTest, AWriterThatOpenedTheFileBeforeTheClaimSeesIt) {
  const TempDir dir;
  const std::u16string path = dir.Text("license.log");
  File writer;
  ASSERT_EQ(FileErrorKind::None, writer.Open(path.c_str(), OpenMode::Append).kind);
  EXPECT_TRUE(writer.NamedBy(path.c_str()));

  const ClaimOutcome outcome = ClaimFile(path.c_str(), dir.Text("spool-1.log").c_str());
#if defined(_WIN32)
  EXPECT_STREQ("Busy", Name(outcome.result));
  EXPECT_TRUE(fs::exists(dir.path() / "license.log"));
  EXPECT_FALSE(fs::exists(dir.path() / "spool-1.log"));
  writer.Close();
  EXPECT_STREQ("Claimed", Name(ClaimFile(path.c_str(), dir.Text("spool-1.log").c_str()).result));
#else
  EXPECT_STREQ("Claimed", Name(outcome.result));
  EXPECT_FALSE(writer.NamedBy(path.c_str()));  // gone
  WriteFile(dir.path() / "license.log", "");
  EXPECT_FALSE(writer.NamedBy(path.c_str()));  // another file
  EXPECT_TRUE(writer.NamedBy(dir.Text("spool-1.log").c_str()));
#endif
}

// A writer inside its append (the append lock held) when the claim starts: its line ends up in
// the claimed file, and nothing of the file is left under the old name (POSIX); Windows refuses
// the claim while the file is open. The claim may run before, while or after the writer writes;
// the outcome is the same.
TEST(ClaimFileTest, AClaimWaitsForAWriterInsideItsAppend) {
  const TempDir dir;
  const std::u16string path = dir.Text("license.log");
  const std::string line = "B4b1|written under the lock|B4b\r\n";
  File writer;
  ASSERT_EQ(FileErrorKind::None, writer.Open(path.c_str(), OpenMode::Append).kind);
  ClaimOutcome outcome;
  std::thread claim;
  {
    const File::AppendLock lock(writer);
    EXPECT_TRUE(lock.Held());
    claim =
        std::thread([&] { outcome = ClaimFile(path.c_str(), dir.Text("spool-1.log").c_str()); });
    // No ASSERT while the claim's thread runs: it must be joined.
    EXPECT_TRUE(writer.NamedBy(path.c_str()));
    EXPECT_EQ(line.size(), writer.Write(line.data(), line.size()));
  }
  claim.join();
  writer.Close();
#if defined(_WIN32)
  EXPECT_STREQ("Busy", Name(outcome.result));
  EXPECT_EQ(line, ReadFile(dir.path() / "license.log"));
#else
  EXPECT_STREQ("Claimed", Name(outcome.result));
  EXPECT_EQ(line, ReadFile(dir.path() / "spool-1.log"));
  EXPECT_FALSE(fs::exists(dir.path() / "license.log"));
#endif
}

TEST(RenameReplacingTest, ReplacesOrCreatesTheTargetInOneStep) {
  const TempDir dir;
  for (const bool targetThere : {false, true}) {
    SCOPED_TRACE(targetThere ? "target there" : "no target");
    WriteFile(dir.path() / "state.new", "new\r\n");
    if (targetThere) WriteFile(dir.path() / "state", "old\r\n");
    int error = -1;
    EXPECT_TRUE(RenameReplacing(dir.Text("state.new").c_str(), dir.Text("state").c_str(), &error));
    EXPECT_EQ(-1, error);
    EXPECT_EQ("new\r\n", ReadFile(dir.path() / "state"));
    EXPECT_FALSE(fs::exists(dir.path() / "state.new"));
    fs::remove(dir.path() / "state");
  }
  int error = 0;
  EXPECT_FALSE(RenameReplacing(dir.Text("missing").c_str(), dir.Text("state").c_str(), &error));
  EXPECT_NE(0, error);
  EXPECT_FALSE(fs::exists(dir.path() / "state"));
}

TEST(ListFileNamesTest, NamesTheRegularFilesSorted) {
  const TempDir dir;
  for (const fs::path& name : {fs::path(u8"b.log"), fs::path(u8"a.log"), fs::path(u8"C.log"),
                               fs::path(u8"\u00e9t\u00e9.log")})
    WriteFile(dir.path() / name, "x");
  fs::create_directory(dir.path() / "a-directory");
  const std::vector<std::u16string> expected = {u"C.log", u"a.log", u"b.log", u"\u00e9t\u00e9.log"};
  EXPECT_EQ(expected, ListFileNames(dir.Text().c_str()));
  // With a separator at the end too.
  EXPECT_EQ(expected, ListFileNames((dir.Text() + kPathSeparator).c_str()));
  EXPECT_TRUE(ListFileNames(dir.Text("missing").c_str()).empty());
  EXPECT_TRUE(ListFileNames(dir.Text("b.log").c_str()).empty());
}

TEST(LockFileTest, OneHolderAtATimeAndTheFileStays) {
  const TempDir dir;
  const std::u16string path = dir.Text("logrelay.lock");
  LockFile second;
  {
    LockFile first;
    ASSERT_EQ(LockFile::Result::Acquired, first.TryAcquire(path.c_str()));
    EXPECT_TRUE(first.Held());
    EXPECT_EQ(LockFile::Result::HeldElsewhere, second.TryAcquire(path.c_str()));
    EXPECT_FALSE(second.Held());
    EXPECT_NE(0, second.LastError());
  }
  EXPECT_TRUE(fs::exists(dir.path() / "logrelay.lock"));
  EXPECT_EQ(LockFile::Result::Acquired, second.TryAcquire(path.c_str()));
  second.Release();
  EXPECT_FALSE(second.Held());
  EXPECT_TRUE(fs::exists(dir.path() / "logrelay.lock"));

  LockFile nowhere;
  EXPECT_EQ(LockFile::Result::Failed, nowhere.TryAcquire(dir.Text("missing/x.lock").c_str()));
  EXPECT_NE(0, nowhere.LastError());
}

}  // namespace
}  // namespace korvex::platform
