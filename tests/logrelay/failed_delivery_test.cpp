// A server that fails: the logs wait in their spool and shadow copy, the delivery time stays,
// the run ends with the right status after a bounded number of tries; a later run delivers
// everything once, also what a killed run left behind.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "transmitter_fixture.h"

namespace logrelay::test {
namespace {

using korvex::test::UsageFault;

// The names of the spools in the directory.
std::vector<std::string> Spools(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& file : fs::directory_iterator(directory)) {
    const std::string name = file.path().filename().string();
    if (name.starts_with("license.") && name.ends_with(".spool")) names.push_back(name);
  }
  return names;
}

TEST_F(TransmitterTest, AFailingServerLeavesEverythingForTheNextRun) {
  struct Case {
    const char* what;
    UsageFault fault;
    ExitStatus status;
    bool retried;
  };
  // A refusal is final for the run; what may pass is tried again within the budget. A reply
  // without a readable status is retried, and ends the run as a refusal.
  const std::vector<Case> cases = {
      {"Status 1", UsageFault::Status(1), ExitStatus::Refused, false},
      {"Status 2", UsageFault::Status(2), ExitStatus::Refused, false},
      {"busy", UsageFault::Status(3), ExitStatus::Unreachable, true},
      {"SOAP fault", UsageFault::SoapFault(), ExitStatus::Refused, false},
      {"HTTP 500", UsageFault::HttpStatus(500), ExitStatus::Refused, true},
      {"disconnect", UsageFault::Disconnect(), ExitStatus::Unreachable, true},
      {"not XML", UsageFault::NotXml(), ExitStatus::Refused, true},
      {"DTD", UsageFault::Dtd(), ExitStatus::Refused, true},
  };
  constexpr int32_t kRetrySeconds = 5;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    for (const bool once : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (once ? " --once" : ""));
      // Lines of their own, so that the server holds none of them from an earlier case.
      const int64_t start = 1797000000 + 100000 * int64_t(2 * i + (once ? 1 : 0));
      const std::vector<std::string> lines = {
          Line{.start = start, .end = start + 60}.V4(),
          Line{.start = start + 600, .end = start + 660}.V4(),
          Line{.product = 12, .start = start, .end = start + 60}.V4(),
      };
      const std::string name = "case" + std::to_string(2 * i + (once ? 1 : 0));
      const std::u16string entry = korvex::Utf8ToUtf16(name);
      const fs::path logs = Prepared(entry, name, lines);
      pauses.clear();
      server.SetDefaultFault(c.fault);
      const int stored = server.Counts().stored;
      const int requests = server.Counts().requests;

      Options options;
      options.directory = logs.u16string();
      options.once = once;
      options.retrySeconds = kRetrySeconds;
      const RunReport failed = Run(options);
      ExitStatus expected = c.status;
#if defined(_WIN32)
      // Wine's WinINet takes a connection closed before any reply for an empty reply, which
      // has no status to read; Windows reports the broken connection.
      if (c.fault.kind == UsageFault::Kind::Disconnect && failed.status == ExitStatus::Refused) {
        expected = ExitStatus::Refused;
      }
#endif
      EXPECT_EQ(expected, failed.status);
      // The first list's failure ends the directory's delivery.
      const int attempts = server.Counts().requests - requests;
      if (once || !c.retried) {
        EXPECT_TRUE(pauses.empty());
        EXPECT_EQ(1, attempts);
      } else {
        EXPECT_GT(PauseSum(), 0);
        EXPECT_LE(PauseSum(), kRetrySeconds * 1000);
        EXPECT_EQ(static_cast<int>(pauses.size()) + 1, attempts);
      }
      EXPECT_EQ(stored, server.Counts().stored);
      EXPECT_EQ(0, failed.counts.requests);
      // The usage log waits in its spool, the shadow copy as it was, the time unchanged.
      EXPECT_EQ(1u, Spools(logs).size());
      EXPECT_EQ(FileText(lines), korvex::test::ReadFile(logs / Spools(logs).at(0)));
      EXPECT_FALSE(fs::exists(logs / "license.log"));
      EXPECT_EQ(FileText(lines), korvex::test::ReadFile(logs / "licbkup.log"));
      EXPECT_EQ(u"1", EntryValue(entry, u"Time3"));

      server.SetDefaultFault(UsageFault::None());
      now += 60;
      const RunReport good = Run(options);
      EXPECT_EQ(ExitStatus::Delivered, good.status);
      EXPECT_EQ(3, good.counts.records);
      EXPECT_EQ(stored + 3, server.Counts().stored);
      EXPECT_EQ(0, server.Counts().duplicates);
      EXPECT_TRUE(Spools(logs).empty());
      EXPECT_EQ("", korvex::test::ReadFile(logs / "licbkup.log"));
      EXPECT_EQ(korvex::Utf8ToUtf16(std::to_string(now)), EntryValue(entry, u"Time3"));
    }
  }
}

TEST_F(TransmitterTest, RetriesOfARunShareOneBudget) {
  // Two directories, every request busy: the second directory gets what the first left.
  const fs::path first = Prepared(u"1", "first", {Line{}.V4()});
  const fs::path second = Prepared(u"2", "second", {Line{.product = 5}.V4()});
  server.SetDefaultFault(UsageFault::Status(3));
  Options options;
  options.retrySeconds = 20;
  const RunReport report = Run(options);
  EXPECT_EQ(ExitStatus::Unreachable, report.status);
  EXPECT_EQ(20000, PauseSum());
  for (const uint32_t pause : pauses)
    EXPECT_GT(pause, 0u);
  // Each directory was tried; each waits in its spool.
  EXPECT_EQ(1u, Spools(first).size());
  EXPECT_EQ(1u, Spools(second).size());
  EXPECT_EQ(static_cast<int>(pauses.size()) + 2, server.Counts().requests);
}

TEST_F(TransmitterTest, TheDeliveryTimeAdvancesOnlyForWhatWasDelivered) {
  const fs::path refused = Prepared(u"1", "refused", {Line{}.V4()});
  const fs::path delivered = Prepared(u"2", "delivered", {Line{.product = 5}.V4()});
  const fs::path empty = Directory("empty");
  korvex::test::WriteFile(empty / "license.log", "");
  PutEntry(u"3", empty.u16string(), u"1700000000");
  server.QueueFaults({UsageFault::Status(2)});

  EXPECT_EQ(ExitStatus::Refused, Run().status);
  EXPECT_EQ(u"1", EntryValue(u"1", u"Time3"));
  EXPECT_EQ(u"1797160000", EntryValue(u"2", u"Time3"));
  // Nothing to deliver is delivered.
  EXPECT_EQ(u"1797160000", EntryValue(u"3", u"Time3"));
  EXPECT_EQ("", korvex::test::ReadFile(empty / "license.log"));

  now = kNow + 3600;
  EXPECT_EQ(ExitStatus::Delivered, Run().status);
  for (const char16_t* name : {u"1", u"2", u"3"})
    EXPECT_EQ(u"1797163600", EntryValue(name, u"Time3")) << korvex::Utf16ToUtf8(name);
  EXPECT_EQ(2, server.Counts().stored);
}

TEST_F(TransmitterTest, AKilledRunsSpoolGoesFirstAndNothingIsStoredTwice) {
  // A run was killed after its spool's first list (product 12) was acknowledged; the library
  // has logged on since, to both files.
  const std::vector<std::string> first = {
      Line{.product = 12}.V4(), Line{.product = 12, .start = 1797070000, .end = 1797070600}.V4()};
  const std::vector<std::string> second = {Line{}.V4(),
                                           Line{.start = 1797070000, .end = 1797070600}.V4()};
  const std::string later = Line{.start = 1797090000, .end = 1797090600}.V4();
  {
    const fs::path earlier = Directory("earlier");
    korvex::test::WriteFile(earlier / "license.log", FileText(first));
    ASSERT_EQ(ExitStatus::Delivered, RunOnce(earlier).status);
    ASSERT_EQ(2, server.Counts().stored);
  }
  const fs::path logs = Directory();
  PutEntry(u"1", logs.u16string());
  std::vector<std::string> spooled = first;
  spooled.insert(spooled.end(), second.begin(), second.end());
  korvex::test::WriteFile(logs / "license.0000000000000001-00000001.spool", FileText(spooled));
  korvex::test::WriteFile(logs / "license.log", FileText({later}));
  std::vector<std::string> shadow = spooled;
  shadow.push_back(later);
  korvex::test::WriteFile(logs / "licbkup.log", FileText(shadow));

  // The reply to the second list is lost after the server stored it; the resend finds it held.
  server.QueueFaults({UsageFault::None(), UsageFault::StoreThenDisconnect()});
  const RunReport report = Run();
  EXPECT_EQ(ExitStatus::Delivered, report.status);
  EXPECT_EQ(4, report.counts.duplicates);
  EXPECT_EQ(5, report.counts.records);
  EXPECT_EQ(std::vector<uint32_t>{500}, pauses);

  std::set<std::string> all;
  for (const std::string& line : shadow)
    all.insert(Sha1(line));
  EXPECT_EQ(all, server.Records());
  const korvex::test::UsageCounts counts = server.Counts();
  EXPECT_EQ(5, counts.stored);
  EXPECT_EQ(4, counts.duplicates);
  // The spool before the log: the later line came last.
  const std::vector<std::string> sent = SentIds(server);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(Sha1(later), sent.back());
  EXPECT_EQ(2 + 2 + 2 + 2 + 1, static_cast<int>(sent.size()));
  EXPECT_TRUE(Spools(logs).empty());
  EXPECT_EQ("", korvex::test::ReadFile(logs / "licbkup.log"));
  EXPECT_EQ(u"1797160000", EntryValue(u"1", u"Time3"));
}

}  // namespace
}  // namespace logrelay::test
