// The shadow copy after deliveries: it keeps exactly the lines not yet delivered, and what an
// interrupted trim left behind goes back into it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "transmitter_fixture.h"

namespace logrelay::test {
namespace {

TEST_F(TransmitterTest, TheShadowCopyKeepsOnlyWhatIsNotDelivered) {
  const std::string a = Line{}.V4();
  const std::string b = Line{.product = 12}.V4();
  // An append in flight: in the shadow copy already, not yet in the usage log.
  const std::string inFlight = Line{.start = 1797090000, .end = 1797090600}.V4();
  const fs::path logs = Directory();
  PutEntry(u"1", logs.u16string());
  korvex::test::WriteFile(logs / "license.log", FileText({a, b}));
  // A damaged line of the shadow copy was never sendable and leaves it.
  korvex::test::WriteFile(logs / "licbkup.log", FileText({a, "B4b|torn", b, inFlight}));

  EXPECT_EQ(ExitStatus::Delivered, Run().status);
  EXPECT_EQ(FileText({inFlight}), korvex::test::ReadFile(logs / "licbkup.log"));
  EXPECT_EQ(2, server.Counts().stored);

  // The usage log catches up; the next run delivers the line and the shadow copy empties.
  korvex::test::WriteFile(logs / "license.log", FileText({inFlight}));
  EXPECT_EQ(ExitStatus::Delivered, Run().status);
  EXPECT_EQ("", korvex::test::ReadFile(logs / "licbkup.log"));
  EXPECT_EQ(3, server.Counts().stored);
  EXPECT_EQ(0, server.Counts().duplicates);
}

TEST_F(TransmitterTest, WhatAnInterruptedTrimLeftGoesBackIntoTheShadowCopy) {
  auto at = [](int64_t start) { return Line{.start = start, .end = start + 60}.V4(); };
  const std::string delivered = at(1797000000);  // in the usage log and the shadow copy
  const std::string inFlight = at(1797001000);   // in the shadow copy only
  const std::string kept = at(1797002000);       // set aside by trim 1, which was then removed
  const std::string untrimmed = at(1797003000);  // in trim 2, whose spool was delivered
  const std::string spooled = at(1797004000);    // in spool 3 and its trim
  const std::string notYet = at(1797005000);     // in trim 3, not in its spool
  const fs::path logs = Directory();
  PutEntry(u"1", logs.u16string());
  korvex::test::WriteFile(logs / "license.log", FileText({delivered}));
  korvex::test::WriteFile(logs / "licbkup.log", FileText({delivered, inFlight, "garbage"}));
  // Trim 1 finished its keep file: what the trim file still holds is already judged.
  korvex::test::WriteFile(logs / "licbkup.0000000000000001-00000001.keep", FileText({kept}));
  korvex::test::WriteFile(logs / "licbkup.0000000000000001-00000001.trim",
                          FileText({at(1797009000)}));
  korvex::test::WriteFile(logs / "licbkup.0000000000000002-00000001.trim", FileText({untrimmed}));
  korvex::test::WriteFile(logs / "licbkup.0000000000000003-00000001.trim",
                          FileText({spooled, notYet}));
  korvex::test::WriteFile(logs / "license.0000000000000003-00000001.spool", FileText({spooled}));

  EXPECT_EQ(ExitStatus::Delivered, Run().status);

  // Only the spool and the usage log were sent; the shadow copy backs up the rest.
  EXPECT_EQ((std::vector<std::string>{Sha1(spooled), Sha1(delivered)}), SentIds(server));
  EXPECT_EQ(FileText({inFlight, kept, untrimmed, notYet}),
            korvex::test::ReadFile(logs / "licbkup.log"));
  std::vector<std::string> names;
  for (const auto& file : fs::directory_iterator(logs))
    names.push_back(file.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"licbkup.log", "logrelay.lock"}), names);
}

}  // namespace
}  // namespace logrelay::test
