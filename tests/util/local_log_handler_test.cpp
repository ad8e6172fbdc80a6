/*
 * Tests LocalLogHandler, which writes lines to license.log in a chosen directory, opening the file
 * and closing it again around every AppendText and writing UTF-8 with \r\n line ends.
 * RecordingHandler makes the open and close hooks and the verbosity visible, and CaptureLogger
 * collects what the handler reports at each severity. ScopedServices installs RecordPause, so the
 * pauses between retries are recorded instead of waited out. The cases cover joining and cutting
 * paths, failures to open, refusals of things that are not regular files, the ten-try retry,
 * concurrent writers, and lines the device takes only in part.
 */
#include "util/local_log_handler.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "platform/file.h"
#include "platform/services.h"
#include "support/capture_logger.h"
#include "support/limited_device.h"
#include "support/stand_in.h"
#include "support/temp_dir.h"

namespace korvex {
namespace {

using test::CaptureLogger;
using test::ReadFile;
using test::TempDir;

// These are the severity numbers the handler passes to the logger, as matched by
// CaptureLogger::Contains and Texts.
constexpr int32_t kWarning = -2;
constexpr int32_t kInfo = -3;
constexpr int32_t kDebug = -4;
constexpr int32_t kError = -1;

// A handler whose hooks are observable and whose verbosity is chosen by the test.
class RecordingHandler : public LocalLogHandler {
 public:
  // The handler is verbose by default, so its messages name the full path; false makes them say
  // 'backup' instead.
  explicit RecordingHandler(bool verbose = true) : verbose_(verbose) {}
  void BeforeOpen(const char16_t* path) override {
    calls.push_back(u"before " + std::u16string(path));
  }
  void AfterClose(const char16_t* path) override {
    calls.push_back(u"after " + std::u16string(path));
  }
  bool IsVerbose() override { return verbose_; }
  // Holds each open and close in call order, with the path the hook was given; a single append
  // leaves exactly two entries.
  std::vector<std::u16string> calls;

 private:
  bool verbose_;
};

// Holds every pause the handler asks for, in milliseconds. It is global because a plain function
// is installed in the services, so the tests that check it clear it first.
std::vector<uint32_t> g_pauses;
void RecordPause(uint32_t milliseconds) {
  g_pauses.push_back(milliseconds);
}

// Each test gets a fresh temporary directory and a logger that captures the handler's messages.
class LocalLogHandlerTest : public ::testing::Test {
 protected:
  TempDir dir;
  CaptureLogger logger;
};

TEST_F(LocalLogHandlerTest, AppendingCreatesTheFileAndWritesUtf8WithCrLf) {
  LocalLogHandler handler;
  handler.SetDirectory(dir.Text().c_str());
  // A return of 0 means the append succeeded. The line mixes two-, three- and four-byte UTF-8
  // characters and ends in \n, which is written as \r\n.
  ASSERT_EQ(0, handler.AppendText(u"caf\u00e9 \u20ac \U0001F600\n", false));
  const std::string expected = "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\r\n";
  EXPECT_EQ(expected, ReadFile(dir.path() / "license.log"));
  EXPECT_EQ(static_cast<int32_t>(expected.size()), handler.Size());

  ASSERT_EQ(0, handler.AppendText(u"second\n", false));
  EXPECT_EQ(expected + "second\r\n", ReadFile(dir.path() / "license.log"));
  // The second line adds 8 bytes, "second" plus \r\n, and Size keeps track of the file's length.
  EXPECT_EQ(static_cast<int32_t>(expected.size() + 8), handler.Size());
  // Closing the file after the append is reported at Debug.
  EXPECT_TRUE(logger.Contains(kDebug, u"log file closed"));
}

TEST_F(LocalLogHandlerTest, FullPathJoinsDirectoryAndNameOnceAndHooksSeeIt) {
  RecordingHandler handler;
  handler.SetDirectory(dir.Text().c_str());
  const std::u16string expected = dir.Text("license.log");
  // SetDirectory stores the directory ending in a separator, so the full path is that text plus
  // license.log, and it reports the path at Info.
  EXPECT_EQ(expected, handler.GetFullPath());
  EXPECT_TRUE(logger.Contains(kInfo, u"log file '" + expected + u"'"));

  // A directory that already ends with a separator gets no second one.
  RecordingHandler separated;
  separated.SetDirectory(handler.GetDirectory());
  EXPECT_EQ(std::u16string(handler.GetDirectory()), separated.GetDirectory());
  EXPECT_EQ(expected, separated.GetFullPath());

  ASSERT_EQ(0, handler.AppendText(u"x\n", false));
  // The hooks run once each around the append, open before close, and both get the full path.
  EXPECT_EQ((std::vector<std::u16string>{u"before " + expected, u"after " + expected}),
            handler.calls);
  EXPECT_TRUE(logger.Contains(kDebug, u"log file opened '" + expected + u"'"));
}

TEST_F(LocalLogHandlerTest, OpenReportsWhyAFileCannotBeOpened) {
  LocalLogHandler missing;
  missing.SetDirectory(dir.Text().c_str());
  // A missing file opened for reading gives 5 and a Debug line naming the reason and the path.
  EXPECT_EQ(5, missing.Open(OpenKind::Read));
  EXPECT_TRUE(
      logger.Contains(kDebug, u"File Not Found opening '" + dir.Text("license.log") + u"'"));

  // A directory where the file should be: refused alike on both platforms.
  std::filesystem::create_directory(dir.path() / "license.log");
  LocalLogHandler directory;
  directory.SetDirectory(dir.Text().c_str());
  // Appending onto a directory gives 1, marks the handler Refused and logs at Error rather than
  // Debug.
  EXPECT_EQ(1, directory.Open(OpenKind::Append));
  EXPECT_TRUE(directory.Refused());
  EXPECT_TRUE(
      logger.Contains(kError, u"Not a regular file, refused: '" + dir.Text("license.log") + u"'"));
}

TEST_F(LocalLogHandlerTest, RetriesTenTimesThenGivesUp) {
  g_pauses.clear();
  // Pauses are recorded instead of taken, so the ten retries run without delay.
  const platform::testing::ScopedServices recorded(
      [](platform::Services& s) { s.pause = &RecordPause; });
  // A directory that is missing: the file cannot be created in it, at no attempt.
  LocalLogHandler handler;
  handler.SetDirectory(dir.Text("missing").c_str());
  // 0x8000 is what AppendText returns when the line could not be written; the other failing cases
  // expect it too.
  EXPECT_EQ(0x8000, handler.AppendText(u"lost?\n", false));

  std::vector<std::u16string> expected;
  for (int i = 0; i < 10; ++i)
    expected.push_back(u"unable to open log file try " + Utf8ToUtf16(std::to_string(i)));
  // After the Info lines for tries 0 to 9, one final line names the path.
  expected.push_back(u"unable to open log file for 3 '" + std::u16string(handler.GetFullPath()) +
                     u"'");
  std::vector<std::u16string> infos;
  for (const std::u16string& text : logger.Texts(kInfo)) {
    if (text.rfind(u"unable to open", 0) == 0) infos.push_back(text);
  }
  EXPECT_EQ(expected, infos);
  // The test expects ten pauses of 150 ms each, 1500 ms in all, one for each failed try.
  EXPECT_EQ(std::vector<uint32_t>(10, 150), g_pauses);
}

// What stands in place of the file is refused at the first attempt, in every open kind, with an
// Error line naming it, and is neither read nor written; the call comes back.
TEST_F(LocalLogHandlerTest, SomethingOtherThanAFileIsRefusedAtOnce) {
  const platform::testing::ScopedServices recorded(
      [](platform::Services& s) { s.pause = &RecordPause; });
  for (const test::StandIn kind : test::StandIns()) {
    SCOPED_TRACE(test::StandInName(kind));
    const TempDir place;
    ASSERT_TRUE(test::PutStandIn(place.path() / "license.log", kind));
    const std::u16string expected =
        u"Not a regular file, refused: '" + place.Text("license.log") + u"'";
    for (const OpenKind open : {OpenKind::Read, OpenKind::WriteCommit, OpenKind::Append,
                                OpenKind::ReadUpdate, OpenKind::AppendRead}) {
      logger.Clear();
      const std::u16string directory = place.Text();
      // The lambda holds only copies and a shared_ptr, so it uses no local of the loop; -1 marks a
      // result that was never set.
      auto opened = std::make_shared<int32_t>(-1);
      ASSERT_TRUE(test::ComesBack([directory, open, opened] {
        LocalLogHandler handler;
        handler.SetDirectory(directory.c_str());
        *opened = handler.Open(open);
      }));
      // Every open kind gives 1, the same code a directory gets.
      EXPECT_EQ(1, *opened);
      EXPECT_TRUE(logger.Contains(kError, expected));
    }
    logger.Clear();
    g_pauses.clear();
    const std::u16string directory = place.Text();
    auto appended = std::make_shared<int32_t>(-1);
    ASSERT_TRUE(test::ComesBack([directory, appended] {
      LocalLogHandler handler;
      handler.SetDirectory(directory.c_str());
      *appended = handler.AppendText(u"never written\n", false);
    }));
    EXPECT_EQ(0x8000, *appended);
    EXPECT_TRUE(logger.Contains(kError, expected));
    EXPECT_TRUE(g_pauses.empty());
    EXPECT_TRUE(test::StandInUntouched(place.path() / "license.log", kind));
  }
}

TEST_F(LocalLogHandlerTest, AQuietHandlerSaysBackupInsteadOfThePath) {
  // With IsVerbose false the handler calls the file 'backup', and no captured message may contain
  // the directory's name.
  RecordingHandler handler(false);
  handler.SetDirectory(dir.Text("missing").c_str());
  EXPECT_EQ(5, handler.Open(OpenKind::Read));
  EXPECT_TRUE(logger.Contains(kDebug, u"File Not Found opening 'backup'"));
  for (const test::CapturedMessage& m : logger.Messages()) {
    EXPECT_EQ(std::u16string::npos, m.text.find(u"missing")) << Utf16ToUtf8(m.text);
  }
}

TEST_F(LocalLogHandlerTest, APathOfTooManyCharactersIsCutAndReported) {
  LocalLogHandler handler;
  const std::u16string directory(300, u'd');
  handler.SetDirectory(directory.c_str());
  // A 300-character directory makes a full path over the limit. The path is cut to 260 characters
  // and exactly one Error line reports it.
  const std::u16string full = handler.GetFullPath();
  EXPECT_EQ(260u, full.size());
  ASSERT_EQ(1u, logger.Texts(kError).size());
  EXPECT_EQ(0u, logger.Texts(kError)[0].rfind(u"File name is too long '", 0));
}

// Writers in several threads never interleave inside a line, however long it is.
TEST_F(LocalLogHandlerTest, ConcurrentAppendsKeepEveryLineWhole) {
  constexpr int kThreads = 8;
  constexpr int kLines = 40;
  constexpr std::size_t kLength = 6000;  // longer than any runtime stream buffer
  // Eight threads each append 40 lines of 6000 characters, each line through a new handler. The
  // file should then hold 320 lines of 6002 bytes with \r\n, 1920640 bytes in all.
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::u16string line = std::u16string(kLength, static_cast<char16_t>(u'a' + t)) + u"\n";
      for (int i = 0; i < kLines; ++i) {
        LocalLogHandler handler;
        handler.SetDirectory(dir.Text().c_str());
        ASSERT_EQ(0, handler.AppendText(line.c_str(), false));
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();

  const std::string content = ReadFile(dir.path() / "license.log");
  std::vector<int> counts(kThreads, 0);
  std::size_t start = 0;
  // Walks the file line by line. Each line must be 6000 copies of one letter, and that letter
  // tells which thread wrote it, so a mixed or cut line fails.
  while (start < content.size()) {
    const std::size_t end = content.find("\r\n", start);
    ASSERT_NE(std::string::npos, end);
    const std::string line = content.substr(start, end - start);
    ASSERT_EQ(kLength, line.size());
    ASSERT_EQ(std::string::npos, line.find_first_not_of(line[0]));
    ++counts[line[0] - 'a'];
    start = end + 2;
  }
  // Every one of each thread's 40 lines is present.
  EXPECT_EQ(std::vector<int>(kThreads, kLines), counts);
}

// Gives the decimal text of a count, for building expected messages.
std::u16string Number(std::size_t value) {
  return Utf8ToUtf16(std::to_string(value));
}

// A line the device takes only in part is never left for the next line to run into.
TEST_F(LocalLogHandlerTest, AWriteTheDeviceDoesNotTakeWholeFailsAndLeavesNoPartOfTheLine) {
  // The line is 50 characters plus \n, so bytes, its UTF-8 form ending in \r\n, is 52 bytes long.
  const std::u16string line = u"B4b1001|a line the device is short of room for|B4b\n";
  const std::string bytes = Utf16ToUtf8(line.substr(0, line.size() - 1)) + "\r\n";
  const std::string first = "first\r\n";
  const std::string other = "B4b2002|another writer's line|B4b\r\n";
  // Says what the handler does after a failed write: nothing, cutting the piece back off, or
  // leaving it because another line follows.
  enum class Then { Nothing, CutBack, Followed };
  struct Case {
    const char* name;
    // room and perWrite are handed to LimitedDevice; the cases use room as the total bytes taken
    // and perWrite as the bytes taken per write, with SIZE_MAX meaning no limit.
    std::size_t room;
    std::size_t perWrite;
    bool otherWriter;  // another writer appends between the library's two writes
    bool verbose;
    bool whole;
    std::size_t written;
    Then then;
    std::string left;  // what the file holds between "first" and "next"
  };
  // In "cut short" the device takes 10 of the 52 bytes, the error says 10 of 52, and the piece is
  // removed. In "taken in pieces" the 52 bytes go through 7 at a time, in 8 writes, and the line
  // arrives whole.
  const Case cases[] = {
      {"refused", 0, SIZE_MAX, false, true, false, 0, Then::Nothing, ""},
      {"cut short", 10, SIZE_MAX, false, true, false, 10, Then::CutBack, ""},
      {"cut short, quiet", 10, SIZE_MAX, false, false, false, 10, Then::CutBack, ""},
      {"taken in pieces", SIZE_MAX, 7, false, true, true, bytes.size(), Then::Nothing, bytes},
      {"another writer follows", 10, SIZE_MAX, true, true, false, 10, Then::Followed,
       bytes.substr(0, 10) + other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path path = dir.path() / "license.log";
    test::WriteFile(path, first);
    logger.Clear();
    RecordingHandler handler(c.verbose);
    handler.SetDirectory(dir.Text().c_str());
    // A quiet handler's messages say 'backup' instead of the path.
    const std::u16string named = c.verbose ? dir.Text("license.log") : u"backup";
    {
      test::LimitedDevice device(c.room, c.perWrite);
      if (c.otherWriter) {
        // The other writer appends through its own platform::File just before the device first
        // refuses, so its line lands right after the handler's 10 bytes.
        device.BeforeFirstRefusal([&] {
          platform::File writer;
          ASSERT_EQ(platform::FileErrorKind::None,
                    writer.Open(test::ToText(path).c_str(), platform::OpenMode::Append).kind);
          ASSERT_EQ(other.size(), writer.Write(other.data(), other.size()));
        });
      }
      EXPECT_EQ(c.whole ? 0 : 0x8000, handler.AppendText(line.c_str(), false));
      EXPECT_EQ(first + c.left, ReadFile(path));
    }

    // A failed write logs one Error line giving the disk-full error number, the bytes written and
    // the line's byte count; a whole line logs no error.
    const std::vector<std::u16string> errors = logger.Texts(kError);
    if (c.whole) {
      EXPECT_TRUE(errors.empty());
    } else {
      ASSERT_EQ(1u, errors.size());
      EXPECT_EQ(u"unable to write log file (error " + Number(platform::kDiskFullError) + u", " +
                    Number(c.written) + u" of " + Number(bytes.size()) + u" bytes written) for '" +
                    named + u"'",
                errors[0]);
    }
    // Info reports a piece that was cut back off; Warning reports one that had to stay because
    // another writer's line follows it.
    EXPECT_EQ(c.then == Then::CutBack,
              logger.Contains(kInfo, u"partial line removed from '" + named + u"'"));
    EXPECT_EQ(c.then == Then::Followed,
              logger.Contains(kWarning, u"partial line left in '" + named +
                                            u"': another writer's line follows it"));
    // The handler was closed as after every append, and the next line is whole.
    EXPECT_EQ(2u, handler.calls.size());
    // The next append starts right after whatever was left, and Size matches the file.
    ASSERT_EQ(0, handler.AppendText(u"next\n", false));
    EXPECT_EQ(first + c.left + "next\r\n", ReadFile(path));
    EXPECT_EQ(static_cast<int32_t>(ReadFile(path).size()), handler.Size());
  }
}

// A piece of a line that another writer could not cut back (its bytes end without a line feed)
// is ended before the next line: under the append lock the last byte is never part of a line
// still being written.
TEST_F(LocalLogHandlerTest, APieceLeftAtTheEndIsEndedFirst) {
  const std::string piece = "B4b1001|8.11.7|SI";
  test::WriteFile(dir.path() / "license.log", piece);
  LocalLogHandler handler;
  handler.SetDirectory(dir.Text().c_str());
  ASSERT_EQ(0, handler.AppendText(u"whole\n", false));
  // The piece gets \r\n before the new line: 17 + 2 + 7 = 26 bytes.
  const std::string expected = piece + "\r\nwhole\r\n";
  EXPECT_EQ(expected, ReadFile(dir.path() / "license.log"));
  EXPECT_EQ(static_cast<int32_t>(expected.size()), handler.Size());
}

}  // namespace
}  // namespace korvex
