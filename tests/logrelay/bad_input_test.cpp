// Lines that cannot be sent are put aside, byte for byte, and counted; files and settings that
// cannot be used end the run with a clear status and a log line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "config/connection_settings.h"
#include "metering/log_delivery.h"
#include "transmitter_fixture.h"

namespace logrelay::test {
namespace {

// These are the severity values the transmitter uses for errors and warnings in the captured log.
constexpr int32_t kError = -1;
constexpr int32_t kWarning = -2;

// True when any captured text at that severity contains part anywhere in it.
bool Logged(korvex::test::CaptureLogger& logger, int32_t severity, const std::u16string& part) {
  for (const std::u16string& text : logger.Texts(severity)) {
    if (text.find(part) != std::u16string::npos) return true;
  }
  return false;
}

TEST_F(TransmitterTest, LinesThatCannotBeSentArePutAsideAsTheyWere) {
  const std::string good = Line{}.V4();
  // A distinct start time keeps this line from being a duplicate of good. Only the inserted NUL
  // makes it unsendable.
  std::string withNul = Line{.start = 1797060000}.V4();
  withNul.insert(withNul.find("PC1") + 3, 1, '\0');
  std::string overLong = Line{.start = 1797061000}.V4();
  // 9000 extra bytes push the line past 8 KB.
  overLong.insert(overLong.find("PC1") + 3, 9000, 'x');
  const std::string torn = good.substr(0, good.size() / 2);
  struct Bad {
    const char* what;
    std::string bytes;
  };
  // The "bad tags" row keeps the middle of a good line but swaps its first and last three bytes.
  // The "not UTF-8" row puts 0xFF 0xFE, which never occur in UTF-8, at the fourth and fifth bytes.
  const std::vector<Bad> bad = {
      {"garbage", "hello, world"},
      {"torn", torn},
      {"a NUL inside", withNul},
      {"over 8 KB", overLong},
      {"bad tags", "B4b" + good.substr(3, good.size() - 6) + "B3b"},
      {"an invalid record", Line{.start = 1797080000, .end = 1797070000}.V4()},
      {"not UTF-8", "B4b\xff\xfe" + good.substr(5)},
  };
  std::string log = good + "\r\n\r\n";  // a blank line is no line at all
  std::string rejected;
  for (const Bad& line : bad) {
    log += line.bytes + "\r\n";
    // The rejected file must hold each bad line byte for byte, followed by CRLF.
    rejected += line.bytes + "\r\n";
  }
  const std::string last = Line{.product = 12}.V4();
  log += last + "\n";  // a line feed alone ends a line too
  // A megabyte without a line feed ends the file.
  const std::string tail(1 << 20, 'z');
  log += tail;
  // The unterminated megabyte is rejected as one line and gets a CRLF in the rejected file.
  rejected += tail + "\r\n";
  const fs::path logs = Directory();
  PutEntry(u"1", logs.u16string());
  korvex::test::WriteFile(logs / "license.log", log);

  const RunReport report = Run();
  EXPECT_EQ(ExitStatus::Delivered, report.status);
  // The seven bad lines plus the tail make 8, which matches the "8 lines of '" warning.
  EXPECT_EQ(static_cast<int64_t>(bad.size()) + 1, report.rejected);
  EXPECT_EQ(2, report.counts.records);
  EXPECT_EQ((std::vector<std::string>{Sha1(last), Sha1(good)}), SentIds(server));
  const std::string kept = korvex::test::ReadFile(logs / "license.rejected");
  EXPECT_EQ(rejected.size(), kept.size());
  // The comparison is a bool so that a failure does not print the megabyte-long strings.
  EXPECT_TRUE(kept == rejected);
  EXPECT_TRUE(Logged(logger, kWarning, u"8 lines of '"));
  // Nothing of them stays to be backed up or sent again.
  EXPECT_EQ("", korvex::test::ReadFile(logs / "license.log"));
  // A second run finds nothing new. It neither sends again nor appends to the rejected file.
  const RunReport again = Run();
  EXPECT_EQ(0, again.rejected);
  EXPECT_EQ(2u, SentIds(server).size());
  EXPECT_TRUE(korvex::test::ReadFile(logs / "license.rejected") == rejected);
}

TEST_F(TransmitterTest, AUsageLogThatIsADirectoryIsReported) {
  const fs::path logs = Directory();
  PutEntry(u"1", logs.u16string());
  // A directory stands where the usage log should be. It must be reported and left as it is.
  fs::create_directory(logs / "license.log");
  const fs::path fine = Prepared(u"2", "fine", {Line{}.V4()});

  EXPECT_EQ(ExitStatus::LocalFiles, Run().status);
  EXPECT_TRUE(Logged(logger, kError, (logs / "license.log").u16string()));
  EXPECT_TRUE(fs::is_directory(logs / "license.log"));
  EXPECT_EQ(u"1", EntryValue(u"1", u"Time3"));
  // The other directory is delivered all the same.
  EXPECT_EQ(1, server.Counts().stored);
  // 1797160000 is the fixture's current time, written only for the entry that was delivered.
  EXPECT_EQ(u"1797160000", EntryValue(u"2", u"Time3"));
}

TEST_F(TransmitterTest, UnusableDirectoryEntriesAreReportedAndTheOthersDelivered) {
  const fs::path notThere = dir.path() / "gone";
  const fs::path aFile = dir.path() / "a file";
  korvex::test::WriteFile(aFile, Line{}.V4() + "\r\n");
  PutEntry(u"1", notThere.u16string());
  PutEntry(u"2", aFile.u16string());
  Prepared(u"3", "fine", {Line{}.V4()});
  // An entry without a directory names nothing to deliver.
  store.SetString(root, std::u16string(korvex::kLastSentKey) + u"\\4", u"Time3", u"1");

  EXPECT_EQ(ExitStatus::LocalFiles, Run().status);
  for (const fs::path& path : {notThere, aFile}) {
    EXPECT_TRUE(
        Logged(logger, kError,
               u"Usage-log directory '" + path.u16string() + u"' is missing or not a directory"));
  }
  EXPECT_TRUE(Logged(logger, kError, u"Unable to get path from key returned "));
  EXPECT_EQ(u"1", EntryValue(u"1", u"Time3"));
  EXPECT_EQ(u"1", EntryValue(u"2", u"Time3"));
  EXPECT_EQ(u"1797160000", EntryValue(u"3", u"Time3"));
  EXPECT_EQ(1, server.Counts().stored);
  // The missing directory is reported, not created.
  EXPECT_FALSE(fs::exists(notThere));

  // Nothing registered at all: nothing to do.
  korvex::test::RegistrySandbox::Remove(root, korvex::kLastSentKey);
  logger.Clear();
  EXPECT_EQ(ExitStatus::Delivered, Run().status);
  EXPECT_TRUE(logger.Contains(-3, u"No usage-log directory is registered: nothing to deliver"));
}

TEST_F(TransmitterTest, AServerNameWithABadPortReachesNothing) {
  struct Case {
    const char* what;
    // A line whose server is "0" uses the configured server. Otherwise the line names its own
    // server.
    std::u16string configured;  // the "0" of the line
    std::string named;          // the line's own server
  };
  const std::vector<Case> cases = {
      {"configured, beyond 65535", u"127.0.0.1:70000", "0"},
      {"configured, not a number", u"127.0.0.1:http", "0"},
      {"in the line, empty", server.Address(), "127.0.0.1:"},
      {"in the line, negative", server.Address(), "127.0.0.1:-80"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    ASSERT_EQ(0, korvex::WriteServer(c.configured.c_str(), false, 0));
    const std::string name = "case" + std::to_string(i);
    const fs::path logs =
        Prepared(korvex::Utf8ToUtf16(std::to_string(i + 1)), name, {Line{.server = c.named}.V4()});
    Options options;
    options.directory = logs.u16string();
    options.once = true;
    logger.Clear();
    const RunReport report = Run(options);
    EXPECT_EQ(ExitStatus::Unreachable, report.status);
    EXPECT_TRUE(Logged(logger, kError, u"stays for the next run"));
    // No request reaches the server, and the shadow copy keeps the line for the next run.
    EXPECT_EQ(0, server.Counts().requests);
    EXPECT_EQ(FileText({Line{.server = c.named}.V4()}),
              korvex::test::ReadFile(logs / "licbkup.log"));
  }
}

}  // namespace
}  // namespace logrelay::test
