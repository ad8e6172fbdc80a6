/*
 * Tests the built-in local logger through log:: calls and the LicenseClient_ exports. It covers
 * which severities are written, the banner that opens each new destination, the fields and endings
 * of each line, and placement of the log by directory or by file path. It also covers the
 * fallbacks when a place cannot be used: output switched off, or one line sent to standard error.
 * Every test resets logging at SetUp and TearDown, and output is read back with the shared line
 * parser.
 */
#include "diagnostics/local_logger.h"

#include <gtest/gtest.h>

#include <tarnell/log_controls.h>

#include "base/text.h"
#include "diagnostics/built_in_logger.h"
#include "diagnostics/logging_testing.h"
#include "logging/current_logger.h"
#include "logging/log.h"
#include "logging/log_line_matcher.h"
#include "platform/process.h"
#include "support/limited_device.h"
#include "support/stand_in.h"
#include "support/temp_dir.h"
#include "support/version_text.h"

namespace korvex {
namespace {

using test::BannerVersion;
using test::LogLine;
using test::ParseLogLines;
using test::ReadFile;
using test::TempDir;

std::vector<LogLine> Parse(const std::string& output, const std::string& ending) {
  std::string error;
  std::vector<LogLine> lines = ParseLogLines(output, ending, &error);
  // A parse error fails the test, but the lines parsed so far are still returned to the caller.
  EXPECT_EQ("", error);
  return lines;
}

// Console text is read back through the runtime's text mode: lines end in a line feed.
constexpr const char* kConsoleEnding = "\n";

std::string ExpectedBanner() {
  char16_t name[261];
  platform::ProcessBaseName(name, 261, nullptr);
  std::string banner = "Licensing (";
  banner += BannerVersion();
  banner += ") as ";
  // Pointer size decides the architecture shown, which is what the banner is expected to show.
  banner += sizeof(void*) == 8 ? "x64" : "x86";
  banner += " called from ";
  banner += Utf16ToUtf8(name);
  return banner;
}

class LocalLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ResetLogging(); }
  void TearDown() override { testing::ResetLogging(); }

  std::string LogFile() { return ReadFile(dir.path() / "licmsg.log"); }

  TempDir dir;
};

TEST_F(LocalLoggerTest, AFreshLoggerWritesNothing) {
  ::testing::internal::CaptureStdout();
  for (int32_t severity = 0; severity >= -5; --severity) {
    log::Message(severity, u"not written %d", severity);
  }
  log::Error(u"nor this");
  EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
  // With nothing enabled, the most verbose severity is 1, one above Fatal's 0.
  EXPECT_EQ(1, GetMostVerboseSeverity());
}

TEST_F(LocalLoggerTest, AnEnabledSeverityGoesToStandardOutputAfterTheBanner) {
  // Enables Error (-1) alone; the Warning line below is dropped, leaving the banner and two Error
  // lines.
  LicenseClient_SetLoggerSeverity(-1, 1);
  ::testing::internal::CaptureStdout();
  // "%d%%" gives "93%", so "%%" reaches the output as a single percent sign.
  log::Error(u"disk %s is %d%% full", u"C:", 93);
  log::Warning(u"dropped");
  log::Error(u"again");
  const std::vector<LogLine> lines =
      Parse(::testing::internal::GetCapturedStdout(), kConsoleEnding);
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ("Version", lines[0].severity);
  EXPECT_EQ(ExpectedBanner(), lines[0].text);
  EXPECT_EQ("Error", lines[1].severity);
  EXPECT_EQ("disk C: is 93% full", lines[1].text);
  EXPECT_EQ("again", lines[2].text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(static_cast<long>(i + 1), lines[i].sequence);
    EXPECT_EQ(static_cast<long>(platform::CurrentProcessId()), lines[i].processId);
    EXPECT_EQ(platform::CurrentThreadId(), lines[i].threadId);
  }
}

TEST_F(LocalLoggerTest, LinesInTheFileCarryEveryFieldAndEndInCrLf) {
  // -5 is Trace, so all six severities are enabled.
  LicenseClient_SetLoggerSeverityLevel(-5);
  ASSERT_EQ(0, LicenseClient_SetErrorLogPath(ToPublic(dir.Text().c_str())));
  EXPECT_EQ("", LogFile());  // a directory placement writes no banner at once

  const char16_t* names[] = {u"Fatal", u"Error", u"Warning", u"Info", u"Debug", u"Trace"};
  for (int32_t severity = 0; severity >= -5; --severity) {
    log::Message(severity, u"message at %s", names[-severity]);
  }
  // The file layer's own messages while a line is written are dropped and take no number.
  const std::vector<LogLine> lines = Parse(LogFile(), "\r\n");
  // Seven lines: the banner with sequence 1, then one line per severity, which is why line i
  // carries sequence i + 2.
  ASSERT_EQ(7u, lines.size());
  EXPECT_EQ("Version", lines[0].severity);
  for (int i = 0; i < 6; ++i) {
    const LogLine& line = lines[static_cast<std::size_t>(i + 1)];
    EXPECT_EQ(Utf16ToUtf8(names[i]), line.severity);
    EXPECT_EQ("message at " + Utf16ToUtf8(names[i]), line.text);
    EXPECT_EQ(i + 2, line.sequence);
    EXPECT_EQ(platform::CurrentThreadId(), line.threadId);
  }
  EXPECT_EQ(-5, GetMostVerboseSeverity());
  char16_t path[261];
  ASSERT_NE(nullptr, GetDiagnosticLogPath(path, 261));
  EXPECT_EQ(dir.Text("licmsg.log"), path);
}

TEST_F(LocalLoggerTest, TheFormatHasFixedColumns) {
  LicenseClient_SetLoggerSeverity(-3, 1);
  ASSERT_EQ(0, LicenseClient_SetErrorLogPath(ToPublic(dir.Text().c_str())));
  log::Info(u"x");
  const std::string content = LogFile();
  // Skips the banner line, so the check starts at the line of the Info message.
  const std::size_t second = content.find("\r\n") + 2;
  const std::string line = content.substr(second);
  char expected[64];
  // The process id is right-aligned in 5 columns, then a colon, then sequence 2 right-aligned in
  // 4, then " [": 12 characters in all.
  std::snprintf(expected, sizeof expected, "%5u:   2 [", platform::CurrentProcessId());
  EXPECT_EQ(expected, line.substr(0, 12));
  // Two spaces after the closing bracket, then the severity, a colon and the text, ending in CR
  // LF.
  EXPECT_NE(std::string::npos, line.find("]  Info:x\r\n"));
}

TEST_F(LocalLoggerTest, PlacementOnAFilePathWritesTheBannerThereAtOnce) {
  // Fatal only; the first line goes to standard output, because no place has been set yet.
  LicenseClient_SetLoggerSeverity(0, 1);
  log::Fatal(u"to standard output");  // banner and line on standard output
  const std::u16string file = dir.Text("custom.txt");
  ASSERT_EQ(0, LicenseClient_SetErrorLogPath(ToPublic(file.c_str())));
  log::Fatal(u"to the file");
  const std::vector<LogLine> lines = Parse(ReadFile(dir.path() / "custom.txt"), "\r\n");
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("Version", lines[0].severity);
  EXPECT_EQ(ExpectedBanner(), lines[0].text);
  EXPECT_EQ("to the file", lines[1].text);
  EXPECT_EQ(lines[0].sequence + 1, lines[1].sequence);
  // A file path is used as given; no licmsg.log is created beside it.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "licmsg.log"));
}

TEST_F(LocalLoggerTest, ASecondPlacementTakesEffect) {
  LicenseClient_SetLoggerSeverity(-1, 1);
  ASSERT_EQ(0, LicenseClient_SetErrorLogPath(ToPublic(dir.Text().c_str())));
  log::Error(u"first place");
  std::filesystem::create_directory(dir.path() / "second");
  ASSERT_EQ(0, LicenseClient_SetErrorLogPath(ToPublic(dir.Text("second/other.log").c_str())));
  log::Error(u"second place");

  const std::vector<LogLine> first = Parse(LogFile(), "\r\n");
  ASSERT_EQ(2u, first.size());
  // The first place keeps only its banner and the first line.
  EXPECT_EQ("first place", first[1].text);
  const std::vector<LogLine> second = Parse(ReadFile(dir.path() / "second" / "other.log"), "\r\n");
  ASSERT_EQ(2u, second.size());
  // The new place gets a banner of its own before its first line.
  EXPECT_EQ("Version", second[0].severity);
  EXPECT_EQ("second place", second[1].text);
  char16_t path[261];
  ASSERT_NE(nullptr, GetDiagnosticLogPath(path, 261));
  // lexically_normal lets the separators in "second/other.log" compare equal to the ones the path
  // API builds.
  EXPECT_EQ((dir.path() / "second" / "other.log").lexically_normal(),
            std::filesystem::path(std::u16string(path)).lexically_normal());
}

TEST_F(LocalLoggerTest, ACutLineStillEndsWithALineFeed) {
  LicenseClient_SetLoggerSeverity(-1, 1);
  ASSERT_EQ(0, LicenseClient_SetErrorLogPath(ToPublic(dir.Text().c_str())));
  // 5000 characters are far beyond the line limit, so the line is cut.
  const std::u16string longText(5000, u'x');
  log::Error(u"%s", longText);
  const std::string content = LogFile();
  const std::size_t second = content.find("\r\n") + 2;
  const std::string line = content.substr(second);
  EXPECT_EQ(2047u + 1u, line.size());  // 2047 characters with the line feed, and its CR
  EXPECT_EQ("x\r\n", line.substr(line.size() - 3));

  // A format longer than the message buffer formats to an empty text, never past the buffer.
  const std::u16string longFormat(5000, u'f');
  // The format has no conversions and is passed with no arguments.
  GetLogger()->ErrorFormat(ToPublic(longFormat.c_str()));
  const std::vector<LogLine> lines = Parse(LogFile(), "\r\n");
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ("", lines[2].text);
}

TEST_F(LocalLoggerTest, AnUnwritableLocationSwitchesOutputOff) {
  test::WriteFile(dir.path() / "plain", "a file where a directory must be");
  LicenseClient_SetLoggerSeverity(-1, 1);
  const std::u16string inside = dir.Text("plain/sub/licmsg.log");
  // 0x8000 reports the failed placement. Afterwards no line goes to either stream, and no log path
  // is reported.
  EXPECT_EQ(0x8000, LicenseClient_SetErrorLogPath(ToPublic(inside.c_str())));
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  log::Error(u"nowhere");
  EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
  EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
  char16_t path[261];
  EXPECT_EQ(nullptr, GetDiagnosticLogPath(path, 261));
}

// Something other than a file where the diagnostic log would go is refused at placement, named in
// an Error line of the log as it was (here standard output), and never opened for writing.
TEST_F(LocalLoggerTest, SomethingOtherThanAFileInPlaceOfTheLogIsRefused) {
  for (const test::StandIn kind : test::StandIns()) {
    for (const bool byDirectory : {true, false}) {
      SCOPED_TRACE(std::string(test::StandInName(kind)) + (byDirectory ? ", by directory" : ""));
      testing::ResetLogging();
      const TempDir place;
      const std::filesystem::path log = place.path() / "licmsg.log";
      ASSERT_TRUE(test::PutStandIn(log, kind));
      LicenseClient_SetLoggerSeverity(-1, 1);
      const std::u16string where = byDirectory ? place.Text() : place.Text("licmsg.log");
      ::testing::internal::CaptureStdout();
      // The lambda shares ownership of the result, so the value stays valid however long the
      // lambda itself lives.
      auto placed = std::make_shared<int32_t>(-1);
      const bool back = test::ComesBack(
          [where, placed] { *placed = LicenseClient_SetErrorLogPath(ToPublic(where.c_str())); });
      const std::string output = ::testing::internal::GetCapturedStdout();
      ASSERT_TRUE(back);
      if (!byDirectory && kind == test::StandIn::Directory) {
        // A path that names a directory places the log inside it, as ever.
        EXPECT_EQ(0, *placed);
        continue;
      }
      EXPECT_EQ(0x8000, *placed);
      EXPECT_NE(std::string::npos,
                output.find("Error:Not a regular file, refused as the diagnostic log: '" +
                            Utf16ToUtf8(place.Text("licmsg.log")) + "'"))
          << output;
      EXPECT_TRUE(test::StandInUntouched(log, kind));
    }
  }
}

TEST_F(LocalLoggerTest, APathTooLongForTheLogFileSwitchesOutputOff) {
  LicenseClient_SetLoggerSeverity(-1, 1);
  // A 270-character name makes the path too long for the log file.
  const std::u16string longPath = dir.Text() + u"/" + std::u16string(270, u'n');
  EXPECT_EQ(0x8000, LicenseClient_SetErrorLogPath(ToPublic(longPath.c_str())));
  ::testing::internal::CaptureStdout();
  log::Error(u"nowhere");
  EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
}

TEST_F(LocalLoggerTest, AFileThatCannotBeOpenedSendsTheLineToStandardError) {
  LicenseClient_SetLoggerSeverity(-1, 1);
  ASSERT_EQ(0, LicenseClient_SetErrorLogPath(ToPublic(dir.Text().c_str())));
  log::Error(u"first");
  std::filesystem::rename(dir.path() / "licmsg.log", dir.path() / "kept.log");
  // A directory now stands where the file was, so opening the log fails.
  std::filesystem::create_directory(dir.path() / "licmsg.log");

  ::testing::internal::CaptureStderr();
  log::Error(u"second");
  const std::vector<LogLine> fallback = Parse(::testing::internal::GetCapturedStderr(), "\n");
  ASSERT_EQ(1u, fallback.size());
  EXPECT_EQ("second", fallback[0].text);
  // Sequence 3 follows the banner (1) and "first" (2); the fallback line still takes its number.
  EXPECT_EQ(3, fallback[0].sequence);

  std::filesystem::remove(dir.path() / "licmsg.log");
  log::Error(u"third");
  const std::vector<LogLine> lines = Parse(LogFile(), "\r\n");
  // The recreated file holds only "third", with no new banner before it.
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(4, lines[0].sequence);  // the line on standard error left a gap
}

// The file layer reports a failed write through the logger that is writing: the report is
// dropped rather than written into the line being written, and the line goes to standard error.
TEST_F(LocalLoggerTest, AFullDeviceSendsTheLineToStandardErrorAndLeavesNoPartOfIt) {
  LicenseClient_SetLoggerSeverityLevel(-5);
  ASSERT_EQ(0, LicenseClient_SetErrorLogPath(ToPublic(dir.Text().c_str())));
  log::Error(u"first");
  const std::string before = LogFile();

  ::testing::internal::CaptureStderr();
  {
    // The limit lasts only for this block, so writes after it succeed again.
    test::LimitedDevice device(10);
    log::Error(u"second");
  }
  const std::vector<LogLine> fallback = Parse(::testing::internal::GetCapturedStderr(), "\n");
  ASSERT_EQ(1u, fallback.size());
  EXPECT_EQ("second", fallback[0].text);
  // The file is byte for byte as before: no part of "second" was left in it.
  EXPECT_EQ(before, LogFile());

  log::Error(u"third");
  const std::vector<LogLine> lines = Parse(LogFile(), "\r\n");
  ASSERT_EQ(3u, lines.size());  // the banner, "first", "third"
  EXPECT_EQ("third", lines[2].text);
}

}  // namespace
}  // namespace korvex
